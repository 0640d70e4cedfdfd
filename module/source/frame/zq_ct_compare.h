// Constant-time comparison: for keys, key schedules and the generators'
// continuous-test blocks, whose contents must not steer the time taken. No
// early exit; the result is the only thing that depends on the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Equality of two byte ranges of one length: 1 when equal, 0 otherwise.
int ZQ_ct_equal(const void* a, const void* b, size_t length);

namespace zq {

// The same for a length that is a multiple of 4, a word at a time: inline,
// for the generators' output test, which runs on every output block.
inline bool CtEqualWords(const uint8_t* a, const uint8_t* b, size_t length) {
    uint32_t diff = 0;
    for (size_t i = 0; i < length; i += 4) {
        uint32_t x, y;
        std::memcpy(&x, a + i, 4);
        std::memcpy(&y, b + i, 4);
        diff |= x ^ y;
    }
    return diff == 0;
}

}  // namespace zq
