// The key-strength rule of this flavour: within each key piece (one per AES
// key) only the last 7 bytes, 56 bits, may be non-zero.
#pragma once

#include <cstdint>

#include "zq_result.h"

namespace zq {

// ZQ_E_INVALID_ARG for a null key, 0 pieces or length 0; ZQ_E_OVERFLOW for a
// piece of 7 bytes or fewer; ZQ_E_NO_MATCH for a non-zero byte before the
// last 7 of any piece.
ZQ_RESULT CheckKeyStrength(uint32_t pieces, uint32_t length, const void* key);
// The same argument checks; then zeroes the first (piece size - 7) bytes of
// every piece. Bytes beyond pieces * piece size are left alone.
ZQ_RESULT LimitKeyStrength(uint32_t pieces, uint32_t length, void* key);

}  // namespace zq
