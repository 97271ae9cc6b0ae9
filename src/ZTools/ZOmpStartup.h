#pragma once
// OpenMP run-time settings for the whole process: worker threads sleep right
// after a parallel region instead of spinning (passive wait policy), and loops
// with a run-time schedule use guided scheduling with chunk 10.
//
// libgomp reads its wait policy from OMP_WAIT_POLICY once, when it is loaded,
// before any code of ours runs. A program gets the passive policy by putting
// VOX_OMP_PASSIVE_AT_LOAD in one of its own source files: it sets the variable
// (unless the user set it) from the program's pre-initialisation array, which
// runs before any shared library is initialised.
#include <cstdlib>

namespace ZOmpStartup {
// The schedule, and OMP_WAIT_POLICY for programs this process starts.
void applyRunTimeSettings();
} // namespace ZOmpStartup

#define VOX_OMP_PASSIVE_AT_LOAD                                                                              \
    extern "C" {                                                                                             \
    static void voxOmpPassiveAtLoad(int, char **, char **) { setenv("OMP_WAIT_POLICY", "passive", 0); }      \
    __attribute__((section(".preinit_array"), used)) static void (*voxOmpPassiveEntry)(int, char **, char **) \
        = voxOmpPassiveAtLoad;                                                                               \
    }
