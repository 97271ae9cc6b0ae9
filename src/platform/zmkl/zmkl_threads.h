#pragma once
// Internal to the zmkl layer: running one kernel call on the calling thread.
//
// OpenBLAS (OpenMP build) spreads even small operations over the whole team,
// and the dense steps inside LAPACK and inside the sparse factorisation are
// small for the systems the program solves: waking the team then costs far
// more than the work, and on a busy machine many times more (a 200 x 9 full
// SVD takes 2 ms on one thread and hundreds of milliseconds with all of
// them). OpenBLAS reads the calling thread's OpenMP team size at each call,
// so for a small problem that team size is set to one for the call and put
// back afterwards; other threads are not affected.
#include <omp.h>

namespace zmkl {

class SingleThreadedCall
{
public:
    explicit SingleThreadedCall(bool active) : m_saved(active ? omp_get_max_threads() : 0)
    {
        if (m_saved > 1)
            omp_set_num_threads(1);
    }
    ~SingleThreadedCall()
    {
        if (m_saved > 1)
            omp_set_num_threads(m_saved);
    }
    SingleThreadedCall(const SingleThreadedCall &) = delete;
    SingleThreadedCall &operator=(const SingleThreadedCall &) = delete;

private:
    int m_saved;
};

} // namespace zmkl
