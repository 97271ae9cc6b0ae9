// Linked into the test programs of the thread-sanitizer build only. Qt's
// mutexes and the OpenMP runtime's locks, parallel regions and barriers work
// inside uninstrumented libraries, so the sanitizer would see the accesses
// they order but not the ordering, and report races that are none. These
// definitions stand in for the libraries' exported functions, call the real
// ones and tell the sanitizer what they did.
#if defined(__SANITIZE_THREAD__)
#include <QMutex>

#include <dlfcn.h>
#include <omp.h>
#include <sanitizer/tsan_interface.h>

namespace {

template <typename F> F real(const char *name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

} // namespace

void QBasicMutex::lockInternal() noexcept
{
    static const auto next = real<void (*)(QBasicMutex *)>("_ZN11QBasicMutex12lockInternalEv");
    next(this);
    __tsan_acquire(this);
}

bool QBasicMutex::lockInternal(int timeout) noexcept
{
    static const auto next = real<bool (*)(QBasicMutex *, int)>("_ZN11QBasicMutex12lockInternalEi");
    const bool locked = next(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QBasicMutex::unlockInternal() noexcept
{
    static const auto next = real<void (*)(QBasicMutex *)>("_ZN11QBasicMutex14unlockInternalEv");
    __tsan_release(this);
    next(this);
}

void QMutex::lock() noexcept
{
    static const auto next = real<void (*)(QMutex *)>("_ZN6QMutex4lockEv");
    next(this);
    __tsan_acquire(this);
}

bool QMutex::tryLock(int timeout) noexcept
{
    static const auto next = real<bool (*)(QMutex *, int)>("_ZN6QMutex7tryLockEi");
    const bool locked = next(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const auto next = real<void (*)(QMutex *)>("_ZN6QMutex6unlockEv");
    __tsan_release(this);
    next(this);
}

// OpenMP parallel regions: what the starting thread did happens before every
// member's work, and every member's work before what follows the region.
namespace {
struct RegionBody
{
    void (*fn)(void *);
    void *data;
};

void runRegionBody(void *p)
{
    auto *body = static_cast<RegionBody *>(p);
    __tsan_acquire(body);
    body->fn(body->data);
    __tsan_release(body);
}

char barrierToken;
} // namespace

extern "C" void GOMP_parallel(void (*fn)(void *), void *data, unsigned threads, unsigned flags)
{
    static const auto next = real<void (*)(void (*)(void *), void *, unsigned, unsigned)>("GOMP_parallel");
    RegionBody body{fn, data};
    __tsan_release(&body);
    next(runRegionBody, &body, threads, flags);
    __tsan_acquire(&body);
}

// The combined parallel loops (schedule(dynamic) and the like): the same
// ordering, around the runtime's own loop start.
#define VOX_TSAN_PARALLEL_LOOP(name)                                                                                   \
    extern "C" void name(void (*fn)(void *), void *data, unsigned threads, long start, long end, long incr,            \
                         long chunk, unsigned flags)                                                                   \
    {                                                                                                                  \
        static const auto next =                                                                                       \
            real<void (*)(void (*)(void *), void *, unsigned, long, long, long, long, unsigned)>(#name);               \
        RegionBody body{fn, data};                                                                                     \
        __tsan_release(&body);                                                                                         \
        next(runRegionBody, &body, threads, start, end, incr, chunk, flags);                                           \
        __tsan_acquire(&body);                                                                                         \
    }
VOX_TSAN_PARALLEL_LOOP(GOMP_parallel_loop_static)
VOX_TSAN_PARALLEL_LOOP(GOMP_parallel_loop_dynamic)
VOX_TSAN_PARALLEL_LOOP(GOMP_parallel_loop_guided)
VOX_TSAN_PARALLEL_LOOP(GOMP_parallel_loop_nonmonotonic_dynamic)
VOX_TSAN_PARALLEL_LOOP(GOMP_parallel_loop_nonmonotonic_guided)
#undef VOX_TSAN_PARALLEL_LOOP

// A barrier: everything before it on any member happens before everything
// after it on every member.
extern "C" void GOMP_barrier()
{
    static const auto next = real<void (*)()>("GOMP_barrier");
    __tsan_release(&barrierToken);
    next();
    __tsan_acquire(&barrierToken);
}

// The OpenMP locks (the tiled cache's block and object locks).
void omp_set_lock(omp_lock_t *lock) __GOMP_NOTHROW
{
    static const auto next = real<void (*)(omp_lock_t *)>("omp_set_lock");
    next(lock);
    __tsan_acquire(lock);
}

int omp_test_lock(omp_lock_t *lock) __GOMP_NOTHROW
{
    static const auto next = real<int (*)(omp_lock_t *)>("omp_test_lock");
    const int locked = next(lock);
    if (locked)
        __tsan_acquire(lock);
    return locked;
}

void omp_unset_lock(omp_lock_t *lock) __GOMP_NOTHROW
{
    static const auto next = real<void (*)(omp_lock_t *)>("omp_unset_lock");
    __tsan_release(lock);
    next(lock);
}

void omp_set_nest_lock(omp_nest_lock_t *lock) __GOMP_NOTHROW
{
    static const auto next = real<void (*)(omp_nest_lock_t *)>("omp_set_nest_lock");
    next(lock);
    __tsan_acquire(lock);
}

void omp_unset_nest_lock(omp_nest_lock_t *lock) __GOMP_NOTHROW
{
    static const auto next = real<void (*)(omp_nest_lock_t *)>("omp_unset_nest_lock");
    __tsan_release(lock);
    next(lock);
}
#endif
