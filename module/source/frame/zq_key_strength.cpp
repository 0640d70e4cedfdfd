// The 56-bit key-strength rule, shared by key set-up, key generation and
// password-based derivation.
#include "zq_key_strength.h"

#include <cstring>

namespace zq {

namespace {
constexpr uint32_t kSecretBytes = 7;

ZQ_RESULT CheckShape(uint32_t pieces, uint32_t length, const void* key, uint32_t* pieceSize) {
    if (key == nullptr || pieces == 0 || length == 0) return ZQ_E_INVALID_ARG;
    *pieceSize = length / pieces;
    if (*pieceSize <= kSecretBytes) return ZQ_E_OVERFLOW;
    return ZQ_S_OK;
}
}  // namespace

ZQ_RESULT CheckKeyStrength(uint32_t pieces, uint32_t length, const void* key) {
    uint32_t pieceSize;
    const ZQ_RESULT r = CheckShape(pieces, length, key, &pieceSize);
    if (Failed(r)) return r;
    const auto* k = static_cast<const uint8_t*>(key);
    uint8_t seen = 0;  // no early exit: the key's contents do not steer the time taken
    for (uint32_t p = 0; p < pieces; ++p)
        for (uint32_t i = 0; i < pieceSize - kSecretBytes; ++i) seen = static_cast<uint8_t>(seen | k[p * pieceSize + i]);
    return seen == 0 ? ZQ_S_OK : ZQ_E_NO_MATCH;
}

ZQ_RESULT LimitKeyStrength(uint32_t pieces, uint32_t length, void* key) {
    uint32_t pieceSize;
    const ZQ_RESULT r = CheckShape(pieces, length, key, &pieceSize);
    if (Failed(r)) return r;
    auto* k = static_cast<uint8_t*>(key);
    for (uint32_t p = 0; p < pieces; ++p) std::memset(k + p * pieceSize, 0, pieceSize - kSecretBytes);
    return ZQ_S_OK;
}

}  // namespace zq
