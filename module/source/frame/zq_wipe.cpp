// The wipe goes through a volatile function pointer, so the compiler cannot
// prove the store dead and drop it, whatever happens to the memory afterwards.
#include "zq_wipe.h"

#include <cstdint>
#include <cstring>

namespace {
void* (*const volatile g_memset)(void*, int, size_t) = std::memset;
}  // namespace

void ZQ_wipe(void* p, size_t length) {
    if (p != nullptr && length != 0) g_memset(p, 0, length);
}
