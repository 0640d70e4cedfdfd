/*
 * Makes RSA keys with OpenSSL or from test vectors, packs them into key blobs by hand, and drives
 * the module's asymmetric contexts so that its results can be held against OpenSSL's. A key
 * travels as eight big-endian byte strings in one fixed order, and the parameter names, the mask
 * bits and the blob's length fields all share that index. Create or Import has to succeed before
 * the other Context operations, because those pass on the handle that the two fill in. Helpers
 * that return a value report trouble through EXPECT and carry on, since gtest's ASSERT needs a
 * void function.
 */
#include "rsa_client.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstring>

namespace rsa_test {

namespace {

// Same order as the kE to kIqmp enum: reordering one without the other would load values under the
// wrong names.
const char* const kParamNames[8] = {OSSL_PKEY_PARAM_RSA_E,         OSSL_PKEY_PARAM_RSA_D,
                                    OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                                    OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};

// The length comes from the value, so there are no leading zeros: 65537 gives the three bytes 01
// 00 01, and a zero value gives an empty vector.
Bytes BnBytes(const BIGNUM* bn) {
    Bytes b(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, b.data());
    return b;
}

int LibraryPadding(uint32_t padding) {
    switch (padding) {
        case ZQ_RSA_PAD_NONE: return RSA_NO_PADDING;
        case ZQ_RSA_PAD_PKCS1: return RSA_PKCS1_PADDING;
        case ZQ_RSA_PAD_OAEP: return RSA_PKCS1_OAEP_PADDING;
        default: return -1;
    }
}

// Both directions share this path so that padding and digests cannot drift apart between
// encryption and decryption.
bool Run(EVP_PKEY* key, uint32_t padding, const Bytes& in, Bytes* out, bool encrypt) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    bool ok = ctx != nullptr && (encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx)) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, LibraryPadding(padding)) == 1;
    // Both OAEP digests are pinned to SHA-1; a message opens only if both sides use the same pair.
    if (ok && padding == ZQ_RSA_PAD_OAEP)
        ok = EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) == 1 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1()) == 1;
    size_t n = 0;
    // With a null output the call only reports the room needed, which for RSA is the modulus size.
    if (ok) ok = (encrypt ? EVP_PKEY_encrypt(ctx, nullptr, &n, in.data(), in.size())
                          : EVP_PKEY_decrypt(ctx, nullptr, &n, in.data(), in.size())) == 1;
    if (ok) {
        out->assign(n, 0);
        ok = (encrypt ? EVP_PKEY_encrypt(ctx, out->data(), &n, in.data(), in.size())
                      : EVP_PKEY_decrypt(ctx, out->data(), &n, in.data(), in.size())) == 1;
        // The second call sets n to the true length: a 10-byte PKCS#1 message under a 512-bit key
        // is sized as 64 first, then cut to 10.
        out->resize(n);
    }
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

}  // namespace

KeyComponents OpensslKey(int bits, unsigned long e) {
    KeyComponents k;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    BIGNUM* exponent = BN_new();
    BN_set_word(exponent, e);
    EVP_PKEY* pkey = nullptr;
    const bool ok = ctx != nullptr && EVP_PKEY_keygen_init(ctx) == 1 &&
                    EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) == 1 &&
                    EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, exponent) == 1 && EVP_PKEY_keygen(ctx, &pkey) == 1;
    EXPECT_TRUE(ok) << "OpenSSL key generation, " << bits << " bits, e = " << e;
    // A failed key generation skips the loop and returns eight empty components, after the EXPECT
    // above has marked the test as failed.
    for (int i = 0; ok && i < 8; ++i) {
        // Starting from null makes OpenSSL allocate the number, so each round owns one and frees
        // it.
        BIGNUM* bn = nullptr;
        EXPECT_EQ(1, EVP_PKEY_get_bn_param(pkey, kParamNames[i], &bn)) << kParamNames[i];
        if (bn != nullptr) k.c[static_cast<size_t>(i)] = BnBytes(bn);
        BN_clear_free(bn);
    }
    EVP_PKEY_free(pkey);
    BN_free(exponent);
    EVP_PKEY_CTX_free(ctx);
    return k;
}

KeyComponents VectorKey(const zqtest::RspRecord& r) {
    KeyComponents k;
    const char* names[8] = {"e", "d", "n", "p", "q", "dmp1", "dmq1", "iqmp"};
    for (size_t i = 0; i < 8; ++i) k.c[i] = r.Hex(names[i]);
    return k;
}

// A range error fails the test and returns from here only; the caller goes on with the bytes
// unwritten.
void PutLe32(Bytes& b, size_t at, uint32_t v) {
    ASSERT_LE(at + 4, b.size());
    for (size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// Each byte is widened to uint32_t before its shift; as a promoted int, a top byte of 0x80 or more
// would overflow at 24 bits. An index out of range throws through at().
uint32_t GetLe32(const Bytes& b, size_t at) {
    return uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 | uint32_t{b.at(at + 2)} << 16 |
           uint32_t{b.at(at + 3)} << 24;
}

// A component left out by the mask keeps length 0 and adds no bytes. Mask 0x05 keeps e and n: with
// 3 and 64 bytes the body is 67 and the whole blob 123.
Bytes PackBlob(const KeyComponents& k, uint32_t bitLength, uint32_t mask) {
    Bytes body;
    uint32_t lengths[8] = {};
    for (size_t i = 0; i < 8; ++i) {
        if ((mask & (1u << i)) == 0) continue;
        lengths[i] = static_cast<uint32_t>(k.c[i].size());
        body.insert(body.end(), k.c[i].begin(), k.c[i].end());
    }
    Bytes b(56);
    PutLe32(b, 0, 16);
    PutLe32(b, 4, 256);
    PutLe32(b, 8, 1);
    // The payload size counts from offset 16, so the first four words are excluded: 123 - 16 = 107
    // in the example above.
    PutLe32(b, 12, static_cast<uint32_t>(56 + body.size() - 16));
    PutLe32(b, 16, 0x5253414B);
    PutLe32(b, 20, bitLength);
    for (size_t i = 0; i < 8; ++i) PutLe32(b, 24 + 4 * i, lengths[i]);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The caller owns the returned key and frees it with EVP_PKEY_free; it is null if OpenSSL refuses
// the components.
EVP_PKEY* OpensslPkey(const KeyComponents& k, bool withPrivate) {
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    std::vector<BIGNUM*> bns;
    for (int i = 0; i < 8; ++i) {
        if (!withPrivate && i != kN && i != kE) continue;
        const Bytes& v = k.c[static_cast<size_t>(i)];
        if (v.empty()) continue;
        BIGNUM* bn = BN_bin2bn(v.data(), static_cast<int>(v.size()), nullptr);
        // The builder keeps a reference to the number until OSSL_PARAM_BLD_to_param runs, so the
        // numbers are collected here and freed at the end.
        bns.push_back(bn);
        OSSL_PARAM_BLD_push_BN(bld, kParamNames[i], bn);
    }
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* pkey = nullptr;
    const bool ok = ctx != nullptr && EVP_PKEY_fromdata_init(ctx) == 1 &&
                    EVP_PKEY_fromdata(ctx, &pkey, withPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) == 1;
    EXPECT_TRUE(ok) << "OpenSSL key from components";
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    for (BIGNUM* bn : bns) BN_clear_free(bn);
    return pkey;
}

bool OpensslEncrypt(EVP_PKEY* key, uint32_t padding, const Bytes& in, Bytes* out) {
    return Run(key, padding, in, out, true);
}

bool OpensslDecrypt(EVP_PKEY* key, uint32_t padding, const Bytes& in, Bytes* out) {
    return Run(key, padding, in, out, false);
}

Bytes RandomBytes(size_t n) {
    Bytes b(n);
    if (n != 0) {
        EXPECT_EQ(1, RAND_bytes(b.data(), static_cast<int>(n)));
    }
    return b;
}

// Rounding up to 16 uses at most 15 of the 80 spare bytes. Create announces 32 bytes beyond the
// context, so offset may be at most 33 for that claim to stay inside the storage.
Context::Context(const CryptoExportTable& t, size_t offset) : t_(t), storage_(kContextSize + 64 + 16, kCanary) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(storage_.data());
    const uintptr_t aligned = (at + 15) & ~uintptr_t{15};
    base_ = storage_.data() + (aligned - at) + offset;
}

Context::~Context() {
    if (h_ != nullptr) t_.CryptoAsymDestroy(h_);
}

ZQ_RESULT Context::Create(const Bytes& blob, uint32_t defaultPadding) {
    uint32_t size = kContextSize + 32;  // a larger buffer: the size in use comes back
    const ZQ_RESULT r = t_.CryptoAsymCreate(ZQ_ALG_RSA, defaultPadding, blob.data(),
                                            static_cast<uint32_t>(blob.size()), base_, &size, &h_);
    if (r == ZQ_S_OK) {
        EXPECT_EQ(kContextSize, size);
        // The handle is the caller's own address, even an unaligned one; the module may not move
        // the context to a rounded address.
        EXPECT_EQ(static_cast<void*>(base_), static_cast<void*>(h_));
    }
    return r;
}

ZQ_RESULT Context::Import(const Bytes& stateBlob) {
    uint32_t size = kContextSize;
    return t_.CryptoAsymImportState(stateBlob.data(), static_cast<uint32_t>(stateBlob.size()), base_, &size, &h_);
}

// The handle is dropped only on success, so a refused destroy, for example with the RSA switch
// off, can be repeated later or by the destructor.
ZQ_RESULT Context::Destroy() {
    const ZQ_RESULT r = t_.CryptoAsymDestroy(h_);
    if (r == ZQ_S_OK) h_ = nullptr;
    return r;
}

// Covers the bytes from the end of the context to the end of the storage, not those in front of
// base_.
bool Context::CanaryIntact() const {
    for (const uint8_t* p = base_ + kContextSize; p < storage_.data() + storage_.size(); ++p)
        if (*p != kCanary) return false;
    return true;
}

ZQ_RESULT Context::Encrypt(uint32_t padding, const Bytes& in, const Bytes& random, Bytes* out) {
    uint32_t rl = static_cast<uint32_t>(random.size()), ol = 0;
    ZQ_RESULT r = t_.CryptoAsymEncrypt(h_, padding, in.data(), static_cast<uint32_t>(in.size()),
                                       random.empty() ? nullptr : random.data(), &rl, nullptr, &ol);
    // Any other code means the request itself was refused, and out is left as it was.
    if (r != ZQ_E_BUFFER_TOO_SMALL) return r;
    out->assign(ol, 0);
    // The length is both input and output: the size query replaced it with the total needed.
    // Without this reset a short random buffer would be announced as long enough and read past its
    // end.
    rl = static_cast<uint32_t>(random.size());
    r = t_.CryptoAsymEncrypt(h_, padding, in.data(), static_cast<uint32_t>(in.size()),
                             random.empty() ? nullptr : random.data(), &rl, out->data(), &ol);
    if (r == ZQ_S_OK) out->resize(ol);
    return r;
}

ZQ_RESULT Context::Decrypt(uint32_t padding, const Bytes& in, Bytes* out) {
    uint32_t ol = 0;
    ZQ_RESULT r = t_.CryptoAsymDecrypt(h_, padding, in.data(), static_cast<uint32_t>(in.size()), nullptr, &ol);
    if (r != ZQ_E_BUFFER_TOO_SMALL) return r;
    // Canary filling instead of zeros lets a caller recognise bytes the module never wrote when
    // decryption fails.
    out->assign(ol, kCanary);
    r = t_.CryptoAsymDecrypt(h_, padding, in.data(), static_cast<uint32_t>(in.size()), out->data(), &ol);
    if (r == ZQ_S_OK) out->resize(ol);
    return r;
}

Bytes Context::ExportKey(uint32_t type) {
    uint32_t size = 0;
    EXPECT_EQ(ZQ_E_BUFFER_TOO_SMALL, t_.CryptoAsymExportKey(h_, type, nullptr, &size));
    // Four guard bytes follow the announced size, so a write just past the end is caught.
    Bytes b(size + 4, kCanary);
    EXPECT_EQ(ZQ_S_OK, t_.CryptoAsymExportKey(h_, type, b.data(), &size));
    for (size_t i = size; i < b.size(); ++i) EXPECT_EQ(kCanary, b[i]);
    b.resize(size);
    return b;
}

Bytes Context::ExportState(uint32_t type) {
    uint32_t size = 0;
    EXPECT_EQ(ZQ_E_BUFFER_TOO_SMALL, t_.CryptoAsymExportState(h_, type, nullptr, &size));
    Bytes b(size + 4, kCanary);
    EXPECT_EQ(ZQ_S_OK, t_.CryptoAsymExportState(h_, type, b.data(), &size));
    for (size_t i = size; i < b.size(); ++i) EXPECT_EQ(kCanary, b[i]);
    b.resize(size);
    return b;
}

uint32_t Context::Info(uint32_t kind, uint32_t padding) {
    // Starts at a value no test expects, so an answer that was never written stands out.
    uint32_t v = 0xFFFFFFFF;
    EXPECT_EQ(ZQ_S_OK, t_.CryptoAsymGetInfo(h_, padding, kind, &v)) << "kind " << kind;
    return v;
}

void RsaTest::SetUp() {
    ModuleTest::SetUp();
    // The context calls answer ZQ_E_DISABLED without this switch; a fatal failure in SetUp keeps
    // the test body from running.
    ASSERT_EQ(ZQ_S_OK, T().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
}

}  // namespace rsa_test
