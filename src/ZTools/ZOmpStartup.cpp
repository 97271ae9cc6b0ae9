#include "ZTools/ZOmpStartup.h"

#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <omp.h>
#include <sys/auxv.h>
#include <unistd.h>

namespace ZOmpStartup {

void applyRunTimeSettings()
{
    setenv("OMP_WAIT_POLICY", "passive", 0);
    omp_set_schedule(omp_sched_guided, 10);
}

bool runsItsOwnFile()
{
    // The file the kernel started and the program's own path, both resolved:
    // under the dynamic loader the first is the loader, the second the program.
    char running[PATH_MAX], own[PATH_MAX];
    const auto name = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
    return name && ::realpath("/proc/self/exe", running) && ::realpath(name, own)
        && std::strcmp(running, own) == 0;
}

void restartWithPassiveWait(char **argv)
{
    // Set by the user, or already restarted: nothing to do.
    if (!argv || std::getenv("OMP_WAIT_POLICY"))
        return;
    // Started by another program (the dynamic loader, say), which would take
    // the arguments for something else: no restart.
    if (!runsItsOwnFile())
        return;
    // Without the variable the restarted program would restart again.
    if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0)
        return;
    ::execv("/proc/self/exe", argv);
    // The restart failed: carry on with the run time's default policy.
}

} // namespace ZOmpStartup
