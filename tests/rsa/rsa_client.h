// What the RSA client tests share: keys from the system OpenSSL (the
// oracle) as big-endian components, key blobs packed here from those
// components (independently of the module's writer), asymmetric contexts at
// a chosen offset in the caller's memory, and OpenSSL's own encryption and
// decryption through EVP_PKEY.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <string>
#include <vector>

#include "zq_test_library.h"
#include "zq_vectors.h"

namespace rsa_test {

using zqtest::Bytes;

constexpr bool kWord64 = sizeof(void*) == 8;
constexpr uint32_t kContextSize = kWord64 ? 204 : 124;
constexpr uint8_t kCanary = 0xA5;

// e, d, n, p, q, dmp1, dmq1, iqmp as minimal big-endian bytes.
struct KeyComponents {
    std::array<Bytes, 8> c;
    const Bytes& e() const { return c[0]; }
    const Bytes& d() const { return c[1]; }
    const Bytes& n() const { return c[2]; }
};

enum : int { kE = 0, kD, kN, kP, kQ, kDmp1, kDmq1, kIqmp };

// A key made by the system OpenSSL.
KeyComponents OpensslKey(int bits, unsigned long e);
// The components of a vector record (n, e, d, p, q, dmp1, dmq1, iqmp).
KeyComponents VectorKey(const zqtest::RspRecord& r);

// RsaKeyBlob with the components selected by mask (bit i = component i).
Bytes PackBlob(const KeyComponents& k, uint32_t bitLength, uint32_t mask = 0xFF);
void PutLe32(Bytes& b, size_t at, uint32_t v);
uint32_t GetLe32(const Bytes& b, size_t at);

// OpenSSL's key objects for the oracle side.
EVP_PKEY* OpensslPkey(const KeyComponents& k, bool withPrivate);
// padding: ZQ_RSA_PAD_*; returns false on failure.
bool OpensslEncrypt(EVP_PKEY* key, uint32_t padding, const Bytes& in, Bytes* out);
bool OpensslDecrypt(EVP_PKEY* key, uint32_t padding, const Bytes& in, Bytes* out);

Bytes RandomBytes(size_t n);

// An asymmetric context in caller memory at `offset` from a 16-byte boundary.
class Context {
public:
    explicit Context(const CryptoExportTable& t, size_t offset = 0);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ZQ_RESULT Create(const Bytes& blob, uint32_t defaultPadding = ZQ_RSA_PAD_OAEP);
    ZQ_RESULT Import(const Bytes& stateBlob);
    ZQ_RESULT Destroy();
    ZqAsymContext* get() const { return h_; }
    uint8_t* bytes() { return base_; }
    bool CanaryIntact() const;  // the bytes behind the context are untouched

    ZQ_RESULT Encrypt(uint32_t padding, const Bytes& in, const Bytes& random, Bytes* out);
    ZQ_RESULT Decrypt(uint32_t padding, const Bytes& in, Bytes* out);
    Bytes ExportKey(uint32_t type);
    Bytes ExportState(uint32_t type);
    uint32_t Info(uint32_t kind, uint32_t padding = 0);

private:
    const CryptoExportTable& t_;
    std::vector<uint8_t> storage_;
    uint8_t* base_;
    ZqAsymContext* h_ = nullptr;
};

// The fixture: the RSA switch on for each test.
class RsaTest : public zqtest::ModuleTest {
protected:
    void SetUp() override;
};

}  // namespace rsa_test
