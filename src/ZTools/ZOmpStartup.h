#pragma once
// OpenMP run-time settings for the whole process: worker threads sleep right
// after a parallel region instead of spinning (passive wait policy), and loops
// with a run-time schedule use guided scheduling with chunk 10.
//
// libgomp reads its wait policy from OMP_WAIT_POLICY once, when it is loaded,
// before any code of ours runs; setting the variable later changes nothing in
// the running process. A program therefore calls restartWithPassiveWait first
// thing in main: when the user has not chosen a policy it sets "passive" and
// starts the same program again in place (execv of /proc/self/exe with the
// same arguments), so the run time reads it at load.
namespace ZOmpStartup {

// The schedule, and OMP_WAIT_POLICY for programs this process starts.
void applyRunTimeSettings();
// See above. Returns only when no restart was needed or the restart failed.
void restartWithPassiveWait(char **argv);

} // namespace ZOmpStartup
