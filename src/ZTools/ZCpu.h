#pragma once
// Processor features for the kernels that choose a vector form at run time.

namespace ZTools {

// The processor runs AVX2 instructions; asked once per process.
inline bool cpuHasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

// The processor runs AVX instructions.
inline bool cpuHasAvx()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return has;
}

// The processor runs fused multiply-add instructions.
inline bool cpuHasFma()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("fma") != 0;
    }();
    return has;
}

} // namespace ZTools
