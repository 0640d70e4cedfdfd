// The RSA family's slots. Key blob build and parse are stateless and do not
// depend on the RSA switch; the key-context slots (40 to 47) pass the RSA
// switch after the module checks and never skip the error-state check, not
// even destroy.
//
// The context (64-bit build, 32-bit build in brackets):
//   0 headTag 'ACCH'   4 headSize 40 (32)   8 algorithm 1   12 nominalBits
//   16 defaultPadding  20 totalSize 204 (124)   24 object pointer
//   32 (28) foot pointer   40 (32) key region of 160 (88) bytes
//   200 (120) footTag 'ACCF'
// The key region holds the key record (zq_rsa_key.h), copied in and out
// with memcpy, so a context works at any address.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "zq_asym_slots.h"

#include <cstddef>
#include <cstring>

#include "zq_context.h"
#include "zq_guard.h"
#include "zq_layout.h"
#include "zq_ossl_rsa_lib.h"

static_assert(sizeof(RsaKeyComponents) == zq::layout::kRsaKeyComponentsSize, "RsaKeyComponents");
static_assert(offsetof(RsaKeyComponents, publicExponent) == 4, "first component pair");
static_assert(offsetof(RsaKeyComponents, coefficient) == 4 + 7 * sizeof(RsaKeyComponent), "last component pair");

namespace {

using zq::LoadField;
using zq::StoreField;

static_assert(sizeof(RsaKeyComponent) == (ZQ_WORD64 ? 12 : 8), "component pair");

uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr RsaKeyComponent RsaKeyComponents::*kPairs[zq::rsa::kComponentCount] = {
    &RsaKeyComponents::publicExponent, &RsaKeyComponents::privateExponent, &RsaKeyComponents::modulus,
    &RsaKeyComponents::prime1,         &RsaKeyComponents::prime2,          &RsaKeyComponents::exponent1,
    &RsaKeyComponents::exponent2,      &RsaKeyComponents::coefficient};

RsaKeyComponent* Pair(RsaKeyComponents* c, uint32_t i) { return &(c->*kPairs[i]); }
const RsaKeyComponent* Pair(const RsaKeyComponents* c, uint32_t i) { return &(c->*kPairs[i]); }

}  // namespace

extern "C" {

ZQ_RESULT CryptoRsaBlobBuild(const RsaKeyComponents* components, CryptoBuffer out, uint32_t* requiredSize) noexcept {
    const ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    if (components == nullptr) return ZQ_E_INVALID_ARG;
    if (requiredSize == nullptr && (out.data == nullptr || out.size == 0)) return ZQ_E_INVALID_ARG;
    uint64_t total = zq::rsa::kBlobHeaderSize;
    for (uint32_t i = 0; i < zq::rsa::kComponentCount; ++i) total += Pair(components, i)->length;
    if (requiredSize != nullptr) *requiredSize = static_cast<uint32_t>(total);
    if (out.data == nullptr || uint64_t{out.size} < total) return ZQ_E_BUFFER_TOO_SMALL;
    auto* b = static_cast<uint8_t*>(out.data);
    StoreLe32(b + 0, zq::rsa::kBlobPreambleSize);
    StoreLe32(b + 4, zq::rsa::kBlobType);
    StoreLe32(b + 8, zq::rsa::kBlobVersion);
    StoreLe32(b + 12, static_cast<uint32_t>(total - zq::rsa::kBlobPreambleSize));
    StoreLe32(b + 16, ZQ_RSA_BLOB_MAGIC);
    StoreLe32(b + 20, components->bitLength);
    uint32_t cursor = zq::rsa::kBlobHeaderSize;
    for (uint32_t i = 0; i < zq::rsa::kComponentCount; ++i) {
        const RsaKeyComponent* p = Pair(components, i);
        StoreLe32(b + 24 + 4 * i, p->length);
        if (p->length == 0) continue;
        if (p->data == nullptr) return ZQ_E_INVALID_ARG;
        std::memcpy(b + cursor, p->data, p->length);
        cursor += p->length;
    }
    return ZQ_S_OK;
}

ZQ_RESULT CryptoRsaBlobParse(CryptoBuffer blob, RsaKeyComponents* components) noexcept {
    const ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    if (blob.data == nullptr || blob.size < zq::rsa::kBlobHeaderSize || components == nullptr)
        return ZQ_E_INVALID_ARG;
    const auto* b = static_cast<const uint8_t*>(blob.data);
    if (LoadLe32(b + 0) != zq::rsa::kBlobPreambleSize) return ZQ_E_INVALID_ARG;
    if (LoadLe32(b + 8) != zq::rsa::kBlobVersion) return ZQ_E_INVALID_ARG;
    if (LoadLe32(b + 4) != zq::rsa::kBlobType) return ZQ_E_INVALID_ARG;
    if (LoadLe32(b + 12) > blob.size - zq::rsa::kBlobPreambleSize) return ZQ_E_INVALID_ARG;
    if (LoadLe32(b + 16) != ZQ_RSA_BLOB_MAGIC) return ZQ_E_INVALID_ARG;
    std::memset(components, 0, sizeof *components);
    components->bitLength = LoadLe32(b + 20);
    uint64_t cursor = zq::rsa::kBlobHeaderSize;
    for (uint32_t i = 0; i < zq::rsa::kComponentCount; ++i) {
        const uint32_t length = LoadLe32(b + 24 + 4 * i);
        if (length == 0) continue;
        if (cursor + length > blob.size) return ZQ_E_INVALID_ARG;
        RsaKeyComponent* p = Pair(components, i);
        p->data = b + cursor;
        p->length = length;
        cursor += length;
    }
    return ZQ_S_OK;
}

}  // extern "C"
