#pragma once
// A bound on what follows the closing of the main window: while one of these
// lives, a thread waits; when it is not destroyed within the bound, the
// process ends at once with the exit code given, saying so on the standard
// error. A worker thread stuck in a call that never returns (a file system
// that stopped answering) then cannot keep a closed program alive, and with
// it the single-instance lock that refuses every later start. Whatever must
// be kept (the settings) is saved before one is made; the partial outputs
// still being written, and the single instance's lock and socket, are
// removed before the end.
#include <condition_variable>
#include <mutex>
#include <thread>

class ShutdownDeadline
{
public:
    ShutdownDeadline(int seconds, int exitCode);
    ~ShutdownDeadline();
    ShutdownDeadline(const ShutdownDeadline &) = delete;
    ShutdownDeadline &operator=(const ShutdownDeadline &) = delete;

    // The bound the program's end is given.
    static constexpr int kSeconds = 15;

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_thread; // last: it starts once the rest is made
};
