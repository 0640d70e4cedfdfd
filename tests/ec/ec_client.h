// Helpers of the EC suites: EC state blobs built from their parts by the
// tests themselves (little-endian words, EcKeyBlobHeader), key objects at
// shifting caller addresses, and the system OpenSSL as the oracle.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zq_test_library.h"
#include "zq_vectors.h"

namespace ectest {

using zqtest::Bytes;

struct Curve {
    uint32_t id;
    int nid;
    uint32_t fieldBits;
    uint32_t fieldBytes;
    uint32_t publicLength;  // compressed octets
    const char* name;
};

inline const std::vector<Curve>& Curves() {
    static const std::vector<Curve> c = {{ZQ_EC_CURVE_SECP192K1, NID_secp192k1, 192, 24, 25, "secp192k1"},
                                         {ZQ_EC_CURVE_SECP224K1, NID_secp224k1, 224, 28, 29, "secp224k1"},
                                         {ZQ_EC_CURVE_SECP384R1, NID_secp384r1, 384, 48, 49, "secp384r1"}};
    return c;
}

inline const Curve& CurveById(uint32_t id) { return Curves().at(id - 1); }

inline void PutLe(Bytes& b, size_t off, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t GetLe(const Bytes& b, size_t off) {
    return uint32_t{b[off]} | uint32_t{b[off + 1]} << 8 | uint32_t{b[off + 2]} << 16 | uint32_t{b[off + 3]} << 24;
}

// The blob layout, written out field by field.
inline Bytes BuildBlob(const Curve& c, const Bytes& pub, const Bytes& priv) {
    const uint32_t data = static_cast<uint32_t>(pub.size() + priv.size());
    Bytes b(data + 64, 0);
    std::memcpy(b.data(), "VRZQASCH", 8);
    PutLe(b, 8, 36);
    PutLe(b, 12, 1);
    PutLe(b, 16, data + 64);
    PutLe(b, 20, 1);
    PutLe(b, 24, c.fieldBits);
    PutLe(b, 28, 0);
    PutLe(b, 32, data);
    PutLe(b, 36, 0x0045434B);
    PutLe(b, 40, c.id);
    PutLe(b, 44, static_cast<uint32_t>(pub.size()));
    PutLe(b, 48, 0);
    PutLe(b, 52, static_cast<uint32_t>(priv.size()));
    if (!pub.empty()) std::memcpy(b.data() + 56, pub.data(), pub.size());
    if (!priv.empty()) std::memcpy(b.data() + 56 + pub.size(), priv.data(), priv.size());
    std::memcpy(b.data() + 56 + data, "VRZQASCF", 8);
    return b;
}

inline Bytes Minimal(Bytes b) {
    size_t i = 0;
    while (i < b.size() && b[i] == 0) ++i;
    return Bytes(b.begin() + static_cast<long>(i), b.end());
}

inline Bytes PadLeft(const Bytes& b, size_t n) {
    Bytes out(n > b.size() ? n - b.size() : 0, 0);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A key object in a buffer of its own, at an address that moves by one byte
// for every object made, so every alignment is exercised.
class Key {
public:
    explicit Key(const CryptoExportTable& t) : t_(&t) {
        static unsigned shift = 0;
        offset_ = shift++ % 8;
        storage_.assign(offset_ + 32, 0xCC);
    }
    ~Key() { Destroy(); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    uint8_t* buffer() { return storage_.data() + offset_; }
    ZqEcKey* get() const { return key_; }

    ZQ_RESULT Import(const Bytes& blob) {
        Destroy();
        uint32_t size = 32;
        return t_->CryptoEcImportState(blob.data(), static_cast<uint32_t>(blob.size()), buffer(), &size, &key_);
    }
    ZQ_RESULT Generate(const ZqEcParams* params, ZqRngContext* rng) {
        Destroy();
        uint32_t size = 32;
        return t_->CryptoEcGenerateKey(params, rng, buffer(), &size, &key_);
    }
    ZQ_RESULT Public(Bytes& out) const { return Output(t_->CryptoEcGetPublicKey, out); }
    ZQ_RESULT Private(Bytes& out) const { return Output(t_->CryptoEcGetPrivateKey, out); }
    ZQ_RESULT Export(uint32_t type, Bytes& out) const {
        uint32_t size = 0;
        ZQ_RESULT r = t_->CryptoEcExportState(key_, type, nullptr, &size);
        if (r != ZQ_E_BUFFER_TOO_SMALL) return r;
        out.assign(size, 0);
        return t_->CryptoEcExportState(key_, type, out.data(), &size);
    }
    ZQ_RESULT Derive(const Bytes& peer, Bytes& secret) const {
        secret.assign(64, 0);
        uint32_t length = 64;
        ZQ_RESULT r = t_->CryptoEcDeriveSecret(key_, peer.data(), static_cast<uint32_t>(peer.size()), secret.data(),
                                               &length);
        uint32_t bits = 0;
        if (r >= 0 && t_->CryptoEcGetInfo(key_, ZQ_EC_INFO_FIELD_BITS, &bits) >= 0) secret.resize((bits + 7) / 8);
        return r;
    }
    void Destroy() {
        if (key_ != nullptr) t_->CryptoEcKeyDestroy(key_);
        key_ = nullptr;
    }

private:
    using OutputSlot = ZQ_RESULT(ZQ_CALL*)(const ZqEcKey*, void*, uint32_t*);
    ZQ_RESULT Output(OutputSlot slot, Bytes& out) const {
        uint32_t length = 0;
        ZQ_RESULT r = slot(key_, nullptr, &length);
        if (r != ZQ_E_BUFFER_TOO_SMALL) return r;
        out.assign(length, 0);
        return slot(key_, out.data(), &length);
    }
    const CryptoExportTable* t_;
    std::vector<uint8_t> storage_;
    size_t offset_ = 0;
    ZqEcKey* key_ = nullptr;
};

// ---- The system OpenSSL as the oracle --------------------------------------

// A key of the system OpenSSL from a private scalar (and the public point it
// gives); null on failure.
EVP_PKEY* OracleKey(int nid, const Bytes& priv);
// A key of the system OpenSSL holding only a public point.
EVP_PKEY* OraclePublicKey(int nid, const Bytes& octets);
// Public point octets of an oracle key, compressed or uncompressed.
Bytes OraclePoint(EVP_PKEY* key, bool compressed);
Bytes OraclePrivate(EVP_PKEY* key);
// ECDH of the oracle; empty on failure.
Bytes OracleDerive(EVP_PKEY* own, EVP_PKEY* peer);
// Whether the system OpenSSL decodes the octets as a point of the curve.
bool OracleOnCurve(int nid, const Bytes& octets);

// Compressed octets whose x has no point on the curve (the first such x
// counting up from 1, as the oracle decides).
inline Bytes OffCurveCompressed(int nid, size_t fieldBytes) {
    Bytes point(fieldBytes + 1, 0);
    point[0] = 0x02;
    do ++point[fieldBytes];
    while (OracleOnCurve(nid, point));
    return point;
}
// A fresh oracle key pair.
EVP_PKEY* OracleGenerate(int nid);

}  // namespace ectest
