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
#include "zq_wipe.h"
#include "zq_state_blob.h"
#include "zq_ossl_rsa_lib.h"
#include "zq_rsa_operations.h"

static_assert(sizeof(RsaKeyComponents) == zq::layout::kRsaKeyComponentsSize, "RsaKeyComponents");
static_assert(offsetof(RsaKeyComponents, publicExponent) == 4, "first component pair");
// The eight pairs must lie back to back right after one 4-byte field, with no padding between
// them. With 12-byte pairs the last one starts at 4 + 7 * 12 = 88, with 8-byte pairs at 4 + 7 * 8
// = 60. Callers fill this record themselves, so a shift here would change the interface.
static_assert(offsetof(RsaKeyComponents, coefficient) == 4 + 7 * sizeof(RsaKeyComponent), "last component pair");

namespace {

using zq::LoadField;
using zq::StoreField;

// A pair is a pointer and a 32-bit length without tail padding. Natural alignment would make it 16
// bytes in a 64-bit build, so the packing has to stay.
static_assert(sizeof(RsaKeyComponent) == (ZQ_WORD64 ? 12 : 8), "component pair");

// Reads byte by byte, so the result depends neither on the alignment of p nor on the byte order of
// the host. The bytes 00 02 00 00 give 0x200, that is 512.
uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The order of this table is the order of the blob: entry i has its length word at 24 + 4 * i, and
// the data follow in the same sequence. Build and parse both walk it by index, so reordering it
// changes the format. With a 4-byte public exponent and a 64-byte private exponent, the data start
// at 56 and 60 and the modulus at 124.
constexpr RsaKeyComponent RsaKeyComponents::*kPairs[zq::rsa::kComponentCount] = {
    &RsaKeyComponents::publicExponent, &RsaKeyComponents::privateExponent, &RsaKeyComponents::modulus,
    &RsaKeyComponents::prime1,         &RsaKeyComponents::prime2,          &RsaKeyComponents::exponent1,
    &RsaKeyComponents::exponent2,      &RsaKeyComponents::coefficient};

RsaKeyComponent* Pair(RsaKeyComponents* c, uint32_t i) { return &(c->*kPairs[i]); }
const RsaKeyComponent* Pair(const RsaKeyComponents* c, uint32_t i) { return &(c->*kPairs[i]); }

// ---- The asymmetric key context ------------------------------------------

constexpr uint32_t kHeadTag = 0x41434348u;  // 'ACCH'
constexpr uint32_t kFootTag = 0x41434346u;  // 'ACCF'
constexpr uint32_t kHeadSize = zq::layout::kAsymHeadSize;
constexpr uint32_t kAlgorithmOffset = 8;
constexpr uint32_t kNominalBitsOffset = 12;
constexpr uint32_t kDefaultPaddingOffset = 16;
constexpr uint32_t kTotalOffset = 20;
constexpr uint32_t kObjectOffset = 24;
constexpr uint32_t kFootPointerOffset = kObjectOffset + sizeof(void*);
constexpr uint32_t kKeyRegionOffset = kFootPointerOffset + sizeof(void*);
constexpr uint32_t kContextSize = zq::layout::kAsymContextSize;
constexpr uint32_t kFootOffset = kContextSize - zq::layout::kFootTagSize;
static_assert(kKeyRegionOffset == kHeadSize && kKeyRegionOffset == zq::layout::kAsymKeyRegionOffset,
              "asymmetric head record");
static_assert(kFootPointerOffset == zq::layout::kAsymFootPointerOffset, "foot pointer");
static_assert(kFootOffset == zq::layout::kAsymFootTagOffset, "foot tag");
static_assert(kFootOffset - kKeyRegionOffset == zq::layout::kAsymKeyRegionSize, "key region");
// The record may be smaller than the region. The bytes behind it then keep the zeros written at
// creation.
static_assert(sizeof(zq::rsa::RsaKey) <= zq::layout::kAsymKeyRegionSize, "key record fits the key region");

// The shared frame helpers find the total size, the object pointer and the foot pointer through
// these offsets. The algorithm, nominal bits and default padding are unknown to them, so this file
// stores and checks those itself.
constexpr zq::ContextFamily kAsymFamily = {kHeadTag, kFootTag, kHeadSize, kTotalOffset, kObjectOffset,
                                           kFootPointerOffset};

// Asymmetric state blobs: kind "AS", version 1, big-endian header words.
constexpr zq::blob::StateBlobKind kAsymStateKind = {{'A', 'S'}, 1, true};

// Copies the bytes of the record only, into an aligned local that the RSA operations can use. The
// copy stands for the same key as the context, so a slot that merely uses the key must not release
// it; of the context slots, destroy alone does.
zq::rsa::RsaKey LoadKey(const void* object) {
    zq::rsa::RsaKey key;
    std::memcpy(&key, object, sizeof key);
    return key;
}

// Module checks, the RSA switch, then the frame and the algorithm.
ZQ_RESULT Enter(const void* ctx, zq::rsa::RsaKey* key) {
    // The guard comes first, so a refused call returns before the context memory is read.
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotRsa);
    if (zq::Failed(r)) return r;
    r = zq::ContextValidate(kAsymFamily, ctx);
    if (zq::Failed(r)) return r;
    // Checked before the key region is read, since only an RSA context holds an RsaKey there.
    if (LoadField<uint32_t>(ctx, kAlgorithmOffset) != ZQ_ALG_RSA) return ZQ_E_INVALID_ARG;
    // A null key asks for the checks alone. Destroy uses that and loads the record itself.
    if (key != nullptr) *key = LoadKey(zq::ContextObject(kAsymFamily, ctx));
    return ZQ_S_OK;
}

// Zero selects the default stored at creation. If that default is zero too, zero is passed on to
// the operation.
uint32_t ResolvePadding(const void* ctx, uint32_t padding) {
    return padding != 0 ? padding : LoadField<uint32_t>(ctx, kDefaultPaddingOffset);
}

// CryptoAsymCreate after the prologue; the import slot continues here too.
ZQ_RESULT CreateContext(uint32_t algorithm, uint32_t defaultPadding, const void* keyBlob, uint32_t keyBlobLength,
                        void* buffer, uint32_t* size, ZqAsymContext** out) {
    if (size == nullptr || keyBlob == nullptr || keyBlobLength == 0 || algorithm != ZQ_ALG_RSA)
        return ZQ_E_INVALID_ARG;
    // The size check precedes the test of out, so a call that fails on size gets that answer even
    // with a null out.
    ZQ_RESULT r = zq::ContextCheckSize(kContextSize, buffer, size);
    if (zq::Failed(r)) return r;
    if (out == nullptr) return ZQ_E_INVALID_ARG;
    zq::ContextZero(buffer, kContextSize);
    uint8_t* region = static_cast<uint8_t*>(buffer) + kKeyRegionOffset;
    zq::rsa::RsaKey key;
    // The record is constructed before the blob is loaded into it, so the failure path below can
    // release it however far the loading came.
    r = zq::rsa::KeyConstruct(&key);
    if (zq::Failed(r)) return r;
    uint32_t nominalBits = 0;
    r = zq::rsa::LoadKeyBlob(keyBlob, keyBlobLength, &key, &nominalBits);
    if (zq::Failed(r)) {
        // The region was never written: the buffer stays all zero.
        zq::rsa::KeyRelease(&key);
        return r;
    }
    // The context takes over the key here. The local is wiped but not released, because the record
    // in the region now stands for the same key and releasing it would pull that key from under
    // the context.
    std::memcpy(region, &key, sizeof key);
    ZQ_wipe(&key, sizeof key);
    zq::ContextSeal(kAsymFamily, buffer, kContextSize, region);
    StoreField<uint32_t>(buffer, kAlgorithmOffset, ZQ_ALG_RSA);
    StoreField<uint32_t>(buffer, kNominalBitsOffset, nominalBits);
    StoreField<uint32_t>(buffer, kDefaultPaddingOffset, defaultPadding);
    // Publishing comes last, so the caller receives a handle only after the frame, the key and the
    // three head fields are in place.
    return zq::ContextPublish(buffer, kContextSize, size, out);
}

}  // namespace

extern "C" {

ZQ_RESULT CryptoAsymCreate(uint32_t algorithm, uint32_t defaultPadding, const void* keyBlob, uint32_t keyBlobLength,
                           void* buffer, uint32_t* size, ZqAsymContext** out) noexcept {
    const ZQ_RESULT r = zq::SlotGuard(zq::kSlotRsa);
    if (zq::Failed(r)) return r;
    return CreateContext(algorithm, defaultPadding, keyBlob, keyBlobLength, buffer, size, out);
}

ZQ_RESULT CryptoAsymImportState(const void* blob, uint32_t blobLength, void* buffer, uint32_t* size,
                                ZqAsymContext** out) noexcept {
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotRsa);
    if (zq::Failed(r)) return r;
    if (blob == nullptr || blobLength < zq::blob::kFrameSize) return ZQ_E_INVALID_ARG;
    zq::blob::StateBlobHeader h;
    // The frame is checked before the header words or the body are used.
    r = zq::blob::StateBlobCheck(kAsymStateKind, blob, blobLength, &h);
    if (zq::Failed(r)) return r;
    // The nominal bits come from the body's own bitLength, not from word 2.
    const uint8_t* body = static_cast<const uint8_t*>(blob) + zq::blob::kBodyOffset;
    // Words 0 and 2 are the algorithm and the default padding, in the order CryptoAsymExportState
    // writes them. CreateContext refuses an algorithm other than RSA and an empty payload, so
    // neither is tested here.
    return CreateContext(h.descriptor[0], h.descriptor[2], body, h.payloadLength, buffer, size, out);
}

ZQ_RESULT CryptoAsymDestroy(ZqAsymContext* ctx) noexcept {
    const ZQ_RESULT r = Enter(ctx, nullptr);
    if (zq::Failed(r)) return r;
    void* object = zq::ContextObject(kAsymFamily, ctx);
    if (object != nullptr) {
        zq::rsa::RsaKey key = LoadKey(object);
        // Release must precede the wipe: it works from the record, which the wipe erases. It acts
        // on the aligned local, so clearing the context's own bytes is left to ContextWipe.
        zq::rsa::KeyRelease(&key);
    }
    zq::ContextWipe(kAsymFamily, ctx);
    return ZQ_S_OK;
}

ZQ_RESULT CryptoAsymExportKey(ZqAsymContext* ctx, uint32_t exportType, void* out, uint32_t* size) noexcept {
    zq::rsa::RsaKey key;
    const ZQ_RESULT r = Enter(ctx, &key);
    if (zq::Failed(r)) return r;
    if (size == nullptr || !zq::rsa::ExportTypeValid(exportType)) return ZQ_E_INVALID_ARG;
    const zq::rsa::ComponentView view = zq::rsa::ViewOf(key);
    const uint32_t needed = zq::rsa::KeyBlobSize(view, exportType);
    // A null out or a short buffer is answered with the needed size and nothing is written to out.
    // Callers can therefore ask first and call again with a buffer of that size.
    if (out == nullptr || *size < needed) {
        *size = needed;
        return ZQ_E_BUFFER_TOO_SMALL;
    }
    // The blob carries the nominal size stored at creation, which can be larger than the modulus
    // itself.
    return zq::rsa::WriteKeyBlob(view, LoadField<uint32_t>(ctx, kNominalBitsOffset), exportType, out, size);
}

ZQ_RESULT CryptoAsymExportState(ZqAsymContext* ctx, uint32_t exportType, void* out, uint32_t* size) noexcept {
    zq::rsa::RsaKey key;
    ZQ_RESULT r = Enter(ctx, &key);
    if (zq::Failed(r)) return r;
    if (size == nullptr || !zq::rsa::ExportTypeValid(exportType)) return ZQ_E_INVALID_ARG;
    const zq::rsa::ComponentView view = zq::rsa::ViewOf(key);
    const uint32_t payload = zq::rsa::KeyBlobSize(view, exportType);
    // The frame's bytes are added to those of the key blob, so the size reported here exceeds the
    // one CryptoAsymExportKey reports for the same export type by kFrameSize.
    const uint32_t total = payload + zq::blob::kFrameSize;
    if (out == nullptr || *size < total) {
        *size = total;
        return ZQ_E_BUFFER_TOO_SMALL;
    }
    uint8_t* b = static_cast<uint8_t*>(out);
    // Goes in as the room available for the body, which is exactly the size computed above.
    uint32_t written = payload;
    const uint32_t nominalBits = LoadField<uint32_t>(ctx, kNominalBitsOffset);
    r = zq::rsa::WriteKeyBlob(view, nominalBits, exportType, b + zq::blob::kBodyOffset, &written);
    if (zq::Failed(r)) return r;
    // The word order is fixed by the import slot, which reads word 0 as the algorithm and word 2
    // as the default padding.
    const uint32_t descriptor[3] = {ZQ_ALG_RSA, nominalBits, LoadField<uint32_t>(ctx, kDefaultPaddingOffset)};
    // Sealed only after the body has been written, so a failed body write returns without a sealed
    // frame.
    zq::blob::StateBlobSeal(kAsymStateKind, b, descriptor, payload);
    *size = total;
    return ZQ_S_OK;
}

ZQ_RESULT CryptoAsymEncrypt(ZqAsymContext* ctx, uint32_t padding, const void* in, uint32_t inLength,
                            const void* random, uint32_t* randomLength, void* out, uint32_t* outLength) noexcept {
    zq::rsa::RsaKey key;
    const ZQ_RESULT r = Enter(ctx, &key);
    if (zq::Failed(r)) return r;
    // randomLength is required even when the caller supplies no random bytes; it then points to
    // zero.
    if (outLength == nullptr || inLength == 0 || randomLength == nullptr) return ZQ_E_INVALID_ARG;
    if (in == static_cast<const void*>(out)) return ZQ_E_INVALID_ARG;
    if (*randomLength != 0 && random == nullptr) return ZQ_E_INVALID_ARG;
    // A null out is not refused at this point and is left to Encrypt, but in must be given even
    // then.
    if (in == nullptr) return ZQ_E_INVALID_ARG;
    return zq::rsa::Encrypt(key, ResolvePadding(ctx, padding), static_cast<const uint8_t*>(in), inLength,
                            static_cast<const uint8_t*>(random), randomLength, static_cast<uint8_t*>(out),
                            outLength);
}

ZQ_RESULT CryptoAsymDecrypt(ZqAsymContext* ctx, uint32_t padding, const void* in, uint32_t inLength, void* out,
                            uint32_t* outLength) noexcept {
    zq::rsa::RsaKey key;
    const ZQ_RESULT r = Enter(ctx, &key);
    if (zq::Failed(r)) return r;
    // Equal pointers are refused, which also catches in and out both being null.
    if (outLength == nullptr || inLength == 0 || in == static_cast<const void*>(out)) return ZQ_E_INVALID_ARG;
    if (in == nullptr) return ZQ_E_INVALID_ARG;
    return zq::rsa::Decrypt(key, ResolvePadding(ctx, padding), static_cast<const uint8_t*>(in), inLength,
                            static_cast<uint8_t*>(out), outLength);
}

ZQ_RESULT CryptoAsymGetInfo(ZqAsymContext* ctx, uint32_t padding, uint32_t kind, uint32_t* value) noexcept {
    zq::rsa::RsaKey key;
    const ZQ_RESULT r = Enter(ctx, &key);
    if (zq::Failed(r)) return r;
    if (value == nullptr) return ZQ_E_INVALID_ARG;
    // The modulus length serves as a check on the stored key; the answers below come from the
    // context head. It counts whole bytes, so 64 bytes are compared as 512 bits whatever the
    // leading bits are.
    const uint32_t k = zq::rsa::ModulusBytes(key);
    if (k == 0) return ZQ_E_UNEXPECTED;
    if (k * 8 > zq::rsa::kMaxModulusBits) return ZQ_E_INVALID_STATE;
    const uint32_t nominalBits = LoadField<uint32_t>(ctx, kNominalBitsOffset);
    switch (kind) {
        case ZQ_ASYM_INFO_MAX_INPUT: return zq::rsa::MaxInput(nominalBits, padding, value);
        case ZQ_ASYM_INFO_KEY_BITS: *value = nominalBits; return ZQ_S_OK;
        case ZQ_ASYM_INFO_KIND3: *value = 4; return ZQ_S_OK;
        case ZQ_ASYM_INFO_DEFAULT_PADDING: *value = LoadField<uint32_t>(ctx, kDefaultPaddingOffset); return ZQ_S_OK;
        default: return ZQ_E_INVALID_ARG;
    }
}

ZQ_RESULT CryptoRsaBlobBuild(const RsaKeyComponents* components, CryptoBuffer out, uint32_t* requiredSize) noexcept {
    const ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    if (components == nullptr) return ZQ_E_INVALID_ARG;
    // The call needs somewhere to put a result: a size field, a usable buffer, or both.
    if (requiredSize == nullptr && (out.data == nullptr || out.size == 0)) return ZQ_E_INVALID_ARG;
    // Summed in 64 bits because eight 32-bit lengths could wrap a 32-bit total, and a wrapped
    // total would pass the buffer check below.
    uint64_t total = zq::rsa::kBlobHeaderSize;
    for (uint32_t i = 0; i < zq::rsa::kComponentCount; ++i) total += Pair(components, i)->length;
    if (requiredSize != nullptr) *requiredSize = static_cast<uint32_t>(total);
    if (out.data == nullptr || uint64_t{out.size} < total) return ZQ_E_BUFFER_TOO_SMALL;
    auto* b = static_cast<uint8_t*>(out.data);
    StoreLe32(b + 0, zq::rsa::kBlobPreambleSize);
    StoreLe32(b + 4, zq::rsa::kBlobType);
    StoreLe32(b + 8, zq::rsa::kBlobVersion);
    // Counts what follows the preamble, not the whole blob; parse compares it with the blob size
    // less the same preamble.
    StoreLe32(b + 12, static_cast<uint32_t>(total - zq::rsa::kBlobPreambleSize));
    StoreLe32(b + 16, ZQ_RSA_BLOB_MAGIC);
    StoreLe32(b + 20, components->bitLength);
    uint32_t cursor = zq::rsa::kBlobHeaderSize;
    for (uint32_t i = 0; i < zq::rsa::kComponentCount; ++i) {
        const RsaKeyComponent* p = Pair(components, i);
        StoreLe32(b + 24 + 4 * i, p->length);
        // An absent component still gets its zero length word, but takes no data bytes and may
        // have a null pointer.
        if (p->length == 0) continue;
        // By now the header and the earlier components are already in the buffer, so its content
        // is not usable after this return.
        if (p->data == nullptr) return ZQ_E_INVALID_ARG;
        std::memcpy(b + cursor, p->data, p->length);
        cursor += p->length;
    }
    return ZQ_S_OK;
}

ZQ_RESULT CryptoRsaBlobParse(CryptoBuffer blob, RsaKeyComponents* components) noexcept {
    const ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    // The size test has to come first: it covers every fixed header read below and keeps the
    // subtraction of the preamble from wrapping.
    if (blob.data == nullptr || blob.size < zq::rsa::kBlobHeaderSize || components == nullptr)
        return ZQ_E_INVALID_ARG;
    const auto* b = static_cast<const uint8_t*>(blob.data);
    if (LoadLe32(b + 0) != zq::rsa::kBlobPreambleSize) return ZQ_E_INVALID_ARG;
    if (LoadLe32(b + 8) != zq::rsa::kBlobVersion) return ZQ_E_INVALID_ARG;
    if (LoadLe32(b + 4) != zq::rsa::kBlobType) return ZQ_E_INVALID_ARG;
    if (LoadLe32(b + 12) > blob.size - zq::rsa::kBlobPreambleSize) return ZQ_E_INVALID_ARG;
    if (LoadLe32(b + 16) != ZQ_RSA_BLOB_MAGIC) return ZQ_E_INVALID_ARG;
    // Cleared only after the header has passed, so a bad header leaves the caller's record
    // untouched. Components of length zero keep the null pointer and zero length set here.
    std::memset(components, 0, sizeof *components);
    components->bitLength = LoadLe32(b + 20);
    // A 64-bit cursor keeps the bounds test exact. At cursor 56 a length of 0xFFFFFFFF gives
    // 0x100000037; in 32 bits it would wrap to 55 and pass.
    uint64_t cursor = zq::rsa::kBlobHeaderSize;
    for (uint32_t i = 0; i < zq::rsa::kComponentCount; ++i) {
        const uint32_t length = LoadLe32(b + 24 + 4 * i);
        if (length == 0) continue;
        // Pairs before the failing one are already filled in, so the record counts only when the
        // call succeeds.
        if (cursor + length > blob.size) return ZQ_E_INVALID_ARG;
        RsaKeyComponent* p = Pair(components, i);
        // The pair points into the blob and nothing is copied. The blob must stay in place and
        // unchanged for as long as the components are used.
        p->data = b + cursor;
        p->length = length;
        cursor += length;
    }
    return ZQ_S_OK;
}

}  // extern "C"
