#pragma once
// The most blocks of the process-wide pool held while an object of this class
// lives, sampled every 200 microseconds on a thread of its own.
#include "ZTools/ZPoolMemManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace VoxBench {

class HeldBlocks
{
public:
    HeldBlocks()
        : m_thread([this] {
              const ZPoolMemManager &pool = *ZPoolMemManager::instance();
              while (!m_stop.load()) {
                  // The count is read while other threads take and give
                  // blocks: a reading outside the table's size is dropped.
                  const int64_t free = pool.freeBlockCount();
                  if (free >= 0 && free <= pool.blockCount())
                      m_peak = std::max(m_peak.load(), int64_t(pool.blockCount()) - free);
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          })
    {
    }
    HeldBlocks(const HeldBlocks &) = delete;
    HeldBlocks &operator=(const HeldBlocks &) = delete;
    // Stops sampling; the peak in MB.
    double stopMB()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return double(m_peak.load()) * ZPoolMemManager::instance()->blockBytes() / double(1 << 20);
    }
    ~HeldBlocks() { stopMB(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_peak{0};
    std::thread m_thread;
};

} // namespace VoxBench
