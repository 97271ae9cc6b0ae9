#pragma once
// Allocation failures on demand: a death test's child lowers its own
// address-space limit to what it already maps plus `headroom` bytes, so the
// next larger allocations fail for real. Sanitizers reserve far more address
// space than such a limit leaves: their runs skip these tests.
#include <cstdio>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/resource.h>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VOX_ADDRESS_LIMIT_OR_SKIP() GTEST_SKIP() << "a sanitizer reserves more address space than the limit leaves"
#else
#define VOX_ADDRESS_LIMIT_OR_SKIP() GTEST_FLAG_SET(death_test_style, "threadsafe")
#endif

namespace VoxTest {

// In the child only; ends it with code 2 when the limit cannot be set.
// Threads that start later (on a loaded machine some start after the
// limit) share the allocator's existing arenas instead of reserving 64 MB
// each, which could otherwise use up the headroom before the test's own
// allocations.
inline void limitAddressSpace(unsigned long long headroom)
{
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
#endif
    long pages = 0, resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f || std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
        std::_Exit(2);
    std::fclose(f);
    struct rlimit lim;
    lim.rlim_cur = lim.rlim_max = rlim_t(pages) * 4096 + rlim_t(headroom);
    if (setrlimit(RLIMIT_AS, &lim) != 0)
        std::_Exit(2);
}

} // namespace VoxTest
