// Constant-time equality through volatile reads, so the compiler cannot turn
// the loop into an early-exit comparison.
#include "zq_ct_compare.h"

int ZQ_ct_equal(const void* a, const void* b, size_t length) {
    const auto* x = static_cast<const volatile uint8_t*>(a);
    const auto* y = static_cast<const volatile uint8_t*>(b);
    uint8_t diff = 0;
    for (size_t i = 0; i < length; ++i) diff = static_cast<uint8_t>(diff | (x[i] ^ y[i]));
    return diff == 0;
}
