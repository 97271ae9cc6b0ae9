#pragma once
// What a thread wrote, handed to the thread that waited for its end.
// QThread::wait() orders the two already, but inside Qt, where the thread
// sanitizer cannot see it: the thread's last act publishes (a release store)
// and the waiter takes over after wait() (an acquire load), so the ordering
// stands in the program's own code as well.
#include <atomic>

class ZThreadHandOver
{
public:
    void publish() { ends.fetch_add(1, std::memory_order_release); }
    void takeOver() const { static_cast<void>(ends.load(std::memory_order_acquire)); }

private:
    std::atomic<unsigned> ends{0};
};
