// Helpers shared by the RSA and EC pieces of zqtool (see zqtool_asym.h).
#include <algorithm>
#include <cstring>

#include "zqtool_asym.h"

namespace zqtool {
namespace {

// Turns raw key numbers into key objects of the module and multiplies big-endian numbers, as
// needed to get an RSA modulus from its primes. Both key classes lay the numbers out in a blob,
// let the module build the key in a buffer they own, and destroy it in their destructor. A
// separate scope object turns RSA on and puts the setting back.
uint32_t Len(const Bytes& b) { return static_cast<uint32_t>(b.size()); }

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

RsaKeyContext::~RsaKeyContext() {
    if (ctx_ != nullptr) t_.CryptoAsymDestroy(ctx_);
}

// On failure, call names the module function whose code is returned. The components only point
// into parts, which must stay unchanged until the blob is built.
ZQ_RESULT RsaKeyContext::Create(const RsaParts& parts, uint32_t bits, uint32_t defaultPadding, const char*& call) {
    RsaKeyComponents c;
    std::memset(&c, 0, sizeof c);
    c.bitLength = bits;
    // The two arrays are paired by index, so their order must stay the same.
    const Bytes* in[8] = {&parts.e, &parts.d, &parts.n, &parts.p, &parts.q, &parts.dmp1, &parts.dmq1, &parts.iqmp};
    RsaKeyComponent* out[8] = {&c.publicExponent, &c.privateExponent, &c.modulus,   &c.prime1,
                               &c.prime2,         &c.exponent1,       &c.exponent2, &c.coefficient};
    for (int i = 0; i < 8; ++i) *out[i] = RsaKeyComponent{in[i]->empty() ? nullptr : in[i]->data(), Len(*in[i])};
    call = "CryptoRsaBlobBuild";
    uint32_t size = 0;
    // With no buffer this only asks for the blob's size; the second build fills it.
    ZQ_RESULT r = t_.CryptoRsaBlobBuild(&c, CryptoBuffer{nullptr, 0}, &size);
    if (r != ZQ_E_BUFFER_TOO_SMALL) return ZQ_SUCCEEDED(r) ? ZQ_E_UNEXPECTED : r;
    Bytes blob(size);
    r = t_.CryptoRsaBlobBuild(&c, CryptoBuffer{blob.data(), size}, nullptr);
    if (ZQ_FAILED(r)) return r;
    call = "CryptoAsymCreate";
    uint32_t ctxSize = 0;
    r = t_.CryptoAsymCreate(ZQ_ALG_RSA, defaultPadding, blob.data(), Len(blob), nullptr, &ctxSize, &ctx_);
    if (r == ZQ_E_BUFFER_TOO_SMALL) {
        buffer_.assign(ctxSize / 8 + 1, 0);
        r = t_.CryptoAsymCreate(ZQ_ALG_RSA, defaultPadding, blob.data(), Len(blob), buffer_.data(), &ctxSize, &ctx_);
    } else if (ZQ_SUCCEEDED(r)) {
        r = ZQ_E_UNEXPECTED;
    }
    // The blob can hold the private exponent and primes, so it is wiped whether or not the context
    // was created.
    std::fill(blob.begin(), blob.end(), 0);
    if (ZQ_FAILED(r)) ctx_ = nullptr;
    return r;
}

RsaEnabled::RsaEnabled(const CryptoExportTable& t) : t_(t) {
    result_ = t_.CryptoGetParameter(ZQ_PARAM_RSA_ENABLE, &old_);
    if (ZQ_SUCCEEDED(result_)) result_ = t_.CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1);
}
RsaEnabled::~RsaEnabled() {
    // Skipped if reading or setting failed, as there is then no change to undo.
    if (ZQ_SUCCEEDED(result_)) t_.CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, old_);
}

EcPrivateKey::~EcPrivateKey() {
    if (key_ != nullptr) t_.CryptoEcKeyDestroy(key_);
}

// The EC state blob: a 36-byte header, the 20-byte EcKeyBlobHeader, the key
// data and the foot, every word little-endian.
ZQ_RESULT EcPrivateKey::Load(uint32_t curveId, uint32_t fieldBits, const Bytes& scalar) {
    // 64 is 36 + 20 bytes of headers plus the 8-byte foot; a 48-byte scalar makes a 112-byte blob.
    const uint32_t dataLength = Len(scalar), total = dataLength + 64;
    Bytes blob(total, 0);
    std::memcpy(blob.data(), "VRZQASCH", 8);
    const uint32_t words[7] = {36, 1, total, ZQ_ALG_EC, fieldBits, 0, dataLength};
    // The seven words follow the 8-byte tag and end at 8 + 7 * 4 = 36, where the body starts.
    for (int i = 0; i < 7; ++i) PutLe32(&blob[8 + 4 * static_cast<size_t>(i)], words[i]);
    const uint32_t body[5] = {0x0045434Bu, curveId, 0, 0, dataLength};  // magic, curve, public, reserved, private
    for (int i = 0; i < 5; ++i) PutLe32(&blob[36 + 4 * static_cast<size_t>(i)], body[i]);
    std::copy(scalar.begin(), scalar.end(), blob.begin() + 56);
    std::memcpy(&blob[56 + dataLength], "VRZQASCF", 8);
    uint32_t size = sizeof buffer_;
    const ZQ_RESULT r = t_.CryptoEcImportState(blob.data(), total, buffer_, &size, &key_);
    std::fill(blob.begin(), blob.end(), 0);
    if (ZQ_FAILED(r)) key_ = nullptr;
    return r;
}

Bytes MultiplyBigEndian(const Bytes& a, const Bytes& b) {
    // Schoolbook on bytes, least significant first.
    std::vector<uint32_t> acc(a.size() + b.size() + 1, 0);
    for (size_t i = 0; i < a.size(); ++i) {
        const uint32_t x = a[a.size() - 1 - i];
        uint32_t carry = 0;
        size_t j = 0;
        for (; j < b.size(); ++j) {
            // Cannot overflow: at most 255 + 255 * 255 + 255 = 65535, so the carry stays within a
            // byte.
            const uint32_t v = acc[i + j] + x * b[b.size() - 1 - j] + carry;
            acc[i + j] = v & 0xFFu;
            carry = v >> 8;
        }
        // Stores the row's last carry: for 0xFF * 0xFF the loop leaves 0x01 and carry 0xFE, giving
        // 0xFE01.
        for (size_t k = i + j; carry != 0; ++k) {
            const uint32_t v = acc[k] + carry;
            acc[k] = v & 0xFFu;
            carry = v >> 8;
        }
    }
    Bytes out;
    // Skips leading zero bytes, so a zero product comes back empty.
    for (size_t i = acc.size(); i-- > 0;)
        if (!out.empty() || acc[i] != 0) out.push_back(static_cast<uint8_t>(acc[i]));
    return out;
}

}  // namespace zqtool
