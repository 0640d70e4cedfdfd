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

int ZQ_ct_equal(const void* a, const void* b, size_t length) {
    const auto* x = static_cast<const volatile uint8_t*>(a);
    const auto* y = static_cast<const volatile uint8_t*>(b);
    uint8_t diff = 0;
    for (size_t i = 0; i < length; ++i) diff = static_cast<uint8_t>(diff | (x[i] ^ y[i]));
    return diff == 0;
}
