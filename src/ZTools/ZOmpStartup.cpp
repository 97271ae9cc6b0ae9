#include "ZTools/ZOmpStartup.h"

#include <cstdlib>
#include <omp.h>

namespace ZOmpStartup {

void applyRunTimeSettings()
{
    setenv("OMP_WAIT_POLICY", "passive", 0);
    omp_set_schedule(omp_sched_guided, 10);
}

} // namespace ZOmpStartup
