#pragma once
// OpenMP tools shared by the image kernels: a non-recursive mutex over an
// OpenMP simple lock, its scoped locker, one scratch buffer per thread, and the
// trap that records the first exception of a parallel region and rethrows it
// after the region.
#include "ZTools/ZException.h"

#include <QString>
#include <exception>
#include <omp.h>

class ZOmpMutex
{
public:
    ZOmpMutex() { omp_init_lock(&m_lock); }
    ~ZOmpMutex() { omp_destroy_lock(&m_lock); }
    ZOmpMutex(const ZOmpMutex &) = delete;
    ZOmpMutex &operator=(const ZOmpMutex &) = delete;

    void lock() { omp_set_lock(&m_lock); }
    void unlock() { omp_unset_lock(&m_lock); }
    // Takes the lock when it is free; false, without waiting, when it is held.
    bool tryLock() { return omp_test_lock(&m_lock) != 0; }

private:
    omp_lock_t m_lock;
};

class ZOmpMutexLocker
{
public:
    explicit ZOmpMutexLocker(ZOmpMutex &m) : mutex(&m) { mutex->lock(); }
    ~ZOmpMutexLocker() { mutex->unlock(); }
    ZOmpMutexLocker(const ZOmpMutexLocker &) = delete;
    ZOmpMutexLocker &operator=(const ZOmpMutexLocker &) = delete;

    ZOmpMutex *mutex;
};

// One float buffer per OpenMP thread. The user sets `count` and `width`, calls
// Allocate outside the region and Release after it; inside the region a thread
// uses only buffers[omp_get_thread_num()].
struct ZOmpThreadBuffers
{
    float **buffers = nullptr;
    int width = 0;
    int count = 0;

    void Allocate();
    void Release();
};

// Records the first failure of a parallel region; later ones are dropped.
//   ZOmpExceptionTrap trap("ZICRenderLinear::run");
//   #pragma omp parallel for
//   for (int y = 0; y < h; ++y) trap.run([&] { work(y); });
//   trap.rethrow();
class ZOmpExceptionTrap
{
public:
    explicit ZOmpExceptionTrap(const char *where) : m_where(QLatin1String(where)) {}

    template <class F> void run(F &&work) noexcept
    {
        try {
            work();
        } catch (const ZException &e) {
            record(e.message(), e.location());
        } catch (const std::exception &e) {
            record(QString::fromLocal8Bit(e.what()), m_where);
        } catch (...) {
            record(QStringLiteral("Unknown exception"), m_where);
        }
    }

    bool failed()
    {
        ZOmpMutexLocker lock(m_mutex);
        return !m_message.isEmpty();
    }

    // Throws the recorded failure, if any, as a ZException.
    void rethrow()
    {
        if (!m_message.isEmpty())
            throw ZException(m_message, m_location);
    }

private:
    void record(const QString &message, const QString &location) noexcept
    {
        ZOmpMutexLocker lock(m_mutex);
        if (m_message.isEmpty()) {
            m_message = message.isEmpty() ? QStringLiteral("Unknown exception") : message;
            m_location = location;
        }
    }

    ZOmpMutex m_mutex;
    QString m_where;
    QString m_message;
    QString m_location;
};
