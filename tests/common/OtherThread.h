#pragma once
// Whether a call made on another thread gets through while this thread is
// where it is (in a signal's receiver, say): a lock this thread holds would
// keep it waiting. The other thread is joined when the check goes out of
// scope, after the lock it met has been released.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace VoxTest {

class OtherThreadCheck
{
public:
    ~OtherThreadCheck()
    {
        for (std::thread &t : threads)
            t.join();
    }
    // Runs `call` on a new thread; true when it returned within `seconds`.
    bool getsThrough(std::function<void()> call, int seconds = 20)
    {
        auto finished = std::make_shared<std::promise<void>>();
        std::future<void> done = finished->get_future();
        threads.emplace_back([call = std::move(call), finished] {
            call();
            finished->set_value();
        });
        return done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
    }
    // getsThrough, counted: `checked` calls, `blocked` of them held up.
    void check(std::function<void()> call)
    {
        ++checked;
        if (!getsThrough(std::move(call)))
            ++blocked;
    }
    int checked = 0;
    int blocked = 0;

private:
    std::vector<std::thread> threads;
};

} // namespace VoxTest
