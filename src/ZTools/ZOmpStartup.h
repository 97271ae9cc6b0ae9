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
// same arguments), so the run time reads it at load. The restart happens only
// when the process runs the program's own file: started through the dynamic
// loader (ld-linux-x86-64.so.2 PROGRAM ...), /proc/self/exe is the loader,
// which would take the first argument for the program to run. Nor does it
// happen when the variable cannot be set, which would restart for ever.
namespace ZOmpStartup {

// The schedule, and OMP_WAIT_POLICY for programs this process starts.
void applyRunTimeSettings();
// See above. Returns only when no restart was needed or the restart failed.
void restartWithPassiveWait(char **argv);
// True when /proc/self/exe and the program's path (AT_EXECFN) name one file.
bool runsItsOwnFile();

} // namespace ZOmpStartup
