#pragma once
// zipp byte copies of whole pixel blocks: a large block is copied in equal
// pieces by an OpenMP team, so a copy of a picture is not held to the speed
// of one core.
#include <cstddef>

namespace zipp {

// Copies n bytes (no overlap). With `threads` > 1 and a block of at least
// ParallelCopyBytes, the pieces are copied by a team of that size.
constexpr size_t ParallelCopyBytes = size_t(1) << 20;
void copyBytes(void *dst, const void *src, size_t n, int threads);

} // namespace zipp
