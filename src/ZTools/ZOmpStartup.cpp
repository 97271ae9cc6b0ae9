#include "ZTools/ZOmpStartup.h"

#include <cstdlib>
#include <omp.h>
#include <unistd.h>

namespace ZOmpStartup {

void applyRunTimeSettings()
{
    setenv("OMP_WAIT_POLICY", "passive", 0);
    omp_set_schedule(omp_sched_guided, 10);
}

void restartWithPassiveWait(char **argv)
{
    // Set by the user, or already restarted: nothing to do.
    if (!argv || std::getenv("OMP_WAIT_POLICY"))
        return;
    setenv("OMP_WAIT_POLICY", "passive", 1);
    ::execv("/proc/self/exe", argv);
    // The restart failed: carry on with the run time's default policy.
}

} // namespace ZOmpStartup
