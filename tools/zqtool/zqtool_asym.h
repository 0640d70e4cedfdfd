// Helpers shared by the RSA and EC pieces of zqtool (selftest rows, ACVP):
// a key context from hex components, an EC key object from a private scalar,
// and the product of two big-endian numbers (the modulus from its primes).
#pragma once

#include "zqtool.h"

namespace zqtool {

// The eight RsaKeyComponents in component order (absent ones empty).
struct RsaParts {
    Bytes e, d, n, p, q, dmp1, dmq1, iqmp;
};

// An asymmetric key context over a key blob built from `parts`; destroyed
// (and its buffer released) with the object. ZQ_PARAM_RSA_ENABLE must be 1.
class RsaKeyContext {
public:
    explicit RsaKeyContext(const CryptoExportTable& t) : t_(t) {}
    ~RsaKeyContext();
    RsaKeyContext(const RsaKeyContext&) = delete;
    RsaKeyContext& operator=(const RsaKeyContext&) = delete;
    // Builds the blob (CryptoRsaBlobBuild) and creates the context; on
    // failure `call` names the slot that refused.
    ZQ_RESULT Create(const RsaParts& parts, uint32_t bits, uint32_t defaultPadding, const char*& call);
    ZqAsymContext* get() const { return ctx_; }

private:
    const CryptoExportTable& t_;
    std::vector<uint64_t> buffer_;
    ZqAsymContext* ctx_ = nullptr;
};

// Sets ZQ_PARAM_RSA_ENABLE to 1 for its lifetime and puts the old value back.
class RsaEnabled {
public:
    explicit RsaEnabled(const CryptoExportTable& t);
    ~RsaEnabled();
    RsaEnabled(const RsaEnabled&) = delete;
    RsaEnabled& operator=(const RsaEnabled&) = delete;
    ZQ_RESULT result() const { return result_; }

private:
    const CryptoExportTable& t_;
    uint32_t old_ = 0;
    ZQ_RESULT result_;
};

// An EC key object holding only a private scalar, loaded through an EC state
// blob (CryptoEcImportState); destroyed with the object.
class EcPrivateKey {
public:
    explicit EcPrivateKey(const CryptoExportTable& t) : t_(t) {}
    ~EcPrivateKey();
    EcPrivateKey(const EcPrivateKey&) = delete;
    EcPrivateKey& operator=(const EcPrivateKey&) = delete;
    ZQ_RESULT Load(uint32_t curveId, uint32_t fieldBits, const Bytes& scalar);
    ZqEcKey* get() const { return key_; }

private:
    const CryptoExportTable& t_;
    alignas(8) uint8_t buffer_[16] = {};
    ZqEcKey* key_ = nullptr;
};

// a * b for big-endian unsigned numbers, the result without leading zeros.
Bytes MultiplyBigEndian(const Bytes& a, const Bytes& b);

}  // namespace zqtool
