// The platform layer of white-box tests: the heap, with a count of calls so
// a test can show that a path allocates nothing.
#pragma once

#include <cstddef>

namespace zqtest {
size_t PlatformAllocations();  // calls of alloc and realloc since the start
size_t PlatformReleases();     // calls of release with a block since the start
}  // namespace zqtest
