// The platform layer of white-box tests: the heap, with a count of calls so
// a test can show that a path allocates nothing, the blocks still live, and
// a watch on released blocks for bytes that should have been wiped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zqtest {
size_t PlatformAllocations();  // calls of alloc and realloc since the start
size_t PlatformLiveBlocks();   // blocks allocated and not yet released
// The next n allocations succeed, every later one fails; -1 lifts the limit.
void PlatformFailAllocationsAfter(long n);
// From now on, count released (or reallocated) blocks that still hold
// `pattern`; an empty pattern stops the watch. Resets the count.
void PlatformWatchReleases(const std::vector<uint8_t>& pattern);
size_t PlatformReleasesHoldingPattern();
size_t PlatformReleases();     // calls of release with a block since the start
}  // namespace zqtest
