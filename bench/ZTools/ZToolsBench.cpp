// Throughput of the block pool (take a block, lock it as the cache does,
// unlock with a stamp, give it back) and of ZOmpMutex, on one thread and on
// every thread. The std::mutex variant is the baseline for ZOmpMutex.
#include "ZTools/ZOmp.h"
#include "ZTools/ZPoolMemManager.h"

#include <benchmark/benchmark.h>
#include <deque>
#include <mutex>
#include <thread>

namespace {

ZPoolMemManager &pool()
{
    static ZPoolMemManager *p = [] {
        auto *m = new ZPoolMemManager;
        m->configure(512, 64, 1); // 512 blocks of 1 MB
        return m;
    }();
    return *p;
}

void BM_PoolTakeReturn(benchmark::State &state)
{
    ZPoolMemManager &p = pool();
    for (auto _ : state) {
        ZPoolMemBloc *b = p.takeFreeBlock();
        if (!b)
            b = p.takeOldestBlock();
        if (!b)
            continue;
        b->state.store(1);
        if (b->state.fetch_sub(1) == 1)
            b->stamp = p.nextStamp();
        p.releaseBlock(b);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolTakeReturn)->Threads(1)->Threads(4)->Threads(int(std::thread::hardware_concurrency()))->UseRealTime();

// Baseline for the free-block queue: a mutex around a deque.
void BM_MutexDequeBaseline(benchmark::State &state)
{
    static std::mutex m;
    static std::deque<int> q = [] {
        std::deque<int> d;
        for (int i = 0; i < 512; ++i)
            d.push_back(i);
        return d;
    }();
    for (auto _ : state) {
        int v = -1;
        {
            std::lock_guard<std::mutex> lock(m);
            if (!q.empty()) {
                v = q.front();
                q.pop_front();
            }
        }
        benchmark::DoNotOptimize(v);
        if (v >= 0) {
            std::lock_guard<std::mutex> lock(m);
            q.push_back(v);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutexDequeBaseline)->Threads(1)->Threads(4)->Threads(int(std::thread::hardware_concurrency()))->UseRealTime();

// Reclaiming: every block is held and unlocked, so each take scans the table.
void BM_PoolTakeOldest(benchmark::State &state)
{
    ZPoolMemManager p;
    p.configure(256, 1, 1);
    while (ZPoolMemBloc *b = p.takeFreeBlock())
        b->state.store(0);
    for (auto _ : state) {
        ZPoolMemBloc *b = p.takeOldestBlock();
        b->stamp = p.nextStamp();
        b->state.store(0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolTakeOldest);

ZOmpMutex g_ompMutex;
std::mutex g_stdMutex;
long g_counter = 0;

void BM_ZOmpMutex(benchmark::State &state)
{
    for (auto _ : state) {
        ZOmpMutexLocker lock(g_ompMutex);
        benchmark::DoNotOptimize(++g_counter);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZOmpMutex)->Threads(1)->Threads(int(std::thread::hardware_concurrency()))->UseRealTime();

void BM_StdMutexBaseline(benchmark::State &state)
{
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(g_stdMutex);
        benchmark::DoNotOptimize(++g_counter);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMutexBaseline)->Threads(1)->Threads(int(std::thread::hardware_concurrency()))->UseRealTime();

} // namespace

BENCHMARK_MAIN();
