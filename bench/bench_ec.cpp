// ECDH and EC key generation on the three curves against OpenSSL's EVP
// interface in the same run. Keys are set up once on both sides: the module
// derives from the peer's compressed or uncompressed octets as a client
// hands them over, EVP from a peer key it already holds, with the per-call
// derive set-up an EVP client makes (context, init, peer, derive). Key
// generation: a key object generated and destroyed per call against
// EVP_PKEY_keygen on a context prepared once.
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <vector>

#include "zqbench.h"

namespace {

// Names one curve for both libraries: id for the module, nid for OpenSSL. fieldBytes is the length
// of the shared secret, one field element, so 384 bits give 48 bytes.
struct Curve {
    const char* ecdh;
    const char* ecdhUncompressed;
    const char* keygen;
    uint32_t id;
    int nid;
    uint32_t fieldBytes;
};

const Curve kCurves[] = {
    {"ECDH secp192k1", "ECDH secp192k1 uncompressed peer", "EC keygen secp192k1", ZQ_EC_CURVE_SECP192K1,
     NID_secp192k1, 24},
    {"ECDH secp224k1", "ECDH secp224k1 uncompressed peer", "EC keygen secp224k1", ZQ_EC_CURVE_SECP224K1,
     NID_secp224k1, 28},
    {"ECDH secp384r1", "ECDH secp384r1 uncompressed peer", "EC keygen secp384r1", ZQ_EC_CURVE_SECP384R1,
     NID_secp384r1, 48},
};

// Fills a buffer with repeatable bytes, so each run seeds the module the same way. Neighbours
// differ by 11, or by 12 across an eight-byte boundary: seed 3 gives 3, 14, 25 and so on, and
// index 8 gives 3 + 88 + 1 = 92.
std::vector<uint8_t> Distinct(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 11 * i + (i >> 3));
    return b;
}

// Makes a fresh key on the curve and hands ownership to the caller, who must call EVP_PKEY_free.
// key starts as null so that EVP_PKEY_keygen allocates the object itself.
EVP_PKEY* EvpGenerate(int nid) {
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
    EVP_PKEY* key = nullptr;
    zqbench::Require(c != nullptr && EVP_PKEY_keygen_init(c) == 1 &&
                         EVP_PKEY_CTX_set_ec_paramgen_curve_nid(c, nid) == 1 && EVP_PKEY_keygen(c, &key) == 1,
                     "EVP_PKEY_keygen");
    EVP_PKEY_CTX_free(c);
    return key;
}

// An RNG context of the module, reseeded between timed runs when its
// interval would run out within the next one.
class Rng {
public:
    Rng() {
        const CryptoExportTable& t = zqbench::Table();
        const std::vector<uint8_t> e = Distinct(64, 3), n = Distinct(16, 0x91);
        uint32_t size = 0;
        // Size query with a null buffer; the same arguments are then repeated with real storage,
        // and only that second result is checked.
        t.CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, e.data(), 64, n.data(), 16, nullptr, 0, nullptr, &size, &ctx_);
        buffer_.resize(size);
        zqbench::Require(t.CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, e.data(), 64, n.data(), 16, nullptr, 0,
                                           buffer_.data(), &size, &ctx_) == ZQ_S_OK,
                         "CryptoRngCreate");
    }
    ~Rng() { zqbench::Table().CryptoRngDestroy(ctx_); }
    // Call this before a loop with an upper bound on the draws it will make, so that no reseed is
    // needed inside it.
    void Reserve(size_t draws) {
        const CryptoExportTable& t = zqbench::Table();
        uint32_t interval = 0, counter = 0;
        t.CryptoRngGetInfo(ctx_, ZQ_RNG_INFO_RESEED_INTERVAL, &interval);
        t.CryptoRngGetInfo(ctx_, ZQ_RNG_INFO_RESEED_COUNTER, &counter);
        // The sum is widened to 64 bits so that it cannot wrap at 32. With an interval of 1000 and
        // a counter of 900, 50 draws pass (950 < 1000), while 100 draws reach 1000 and cause a
        // reseed.
        if (uint64_t{counter} + draws < interval) return;
        // The increment gives each reseed another starting byte than the one before: the first
        // uses 1, the second 2, wrapping after 256.
        const std::vector<uint8_t> e = Distinct(64, static_cast<uint8_t>(++reseeds_));
        zqbench::Require(t.CryptoRngReseed(ctx_, e.data(), 64, nullptr, 0) == ZQ_S_OK, "CryptoRngReseed");
    }
    ZqRngContext* get() const { return ctx_; }

private:
    std::vector<uint8_t> buffer_;
    ZqRngContext* ctx_ = nullptr;
    unsigned reseeds_ = 0;
};

// Holds the curve parameters in an inline buffer of 8 bytes. Creation must fit in it, as there is
// no size query and no heap fallback; a failure ends in Require.
class Params {
public:
    explicit Params(uint32_t curve) {
        uint32_t size = sizeof buffer_;
        zqbench::Require(zqbench::Table().CryptoEcParamsCreate(ZQ_ALG_EC, curve, buffer_, &size, &params_) == ZQ_S_OK,
                         "CryptoEcParamsCreate");
    }
    const ZqEcParams* get() const { return params_; }

private:
    alignas(8) uint8_t buffer_[8];
    ZqEcParams* params_ = nullptr;
};

// Derives the same secret on both sides from one own scalar and one peer. compressed changes only
// the octets given to the module; the EVP side uses peer_ in either case.
class Ecdh : public zqbench::Pair {
public:
    Ecdh(const Curve& c, bool compressed) : c_(c), params_(c.id) {
        const CryptoExportTable& t = zqbench::Table();
        uint32_t size = sizeof object_;
        zqbench::Require(t.CryptoEcGenerateKey(params_.get(), rng_.get(), object_, &size, &key_) == ZQ_S_OK,
                         "CryptoEcGenerateKey");
        // The same own scalar on the EVP side, and one peer for both.
        uint8_t d[64];
        // Passed in as the capacity of d and read back as the scalar's actual length, which
        // BN_bin2bn then uses.
        uint32_t dLength = sizeof d;
        zqbench::Require(t.CryptoEcGetPrivateKey(key_, d, &dLength) == ZQ_S_OK, "CryptoEcGetPrivateKey");
        EC_KEY* own = EC_KEY_new_by_curve_name(c.nid);
        BIGNUM* bn = BN_bin2bn(d, static_cast<int>(dLength), nullptr);
        EC_POINT* q = EC_POINT_new(EC_KEY_get0_group(own));
        // Multiplies the generator by the scalar to obtain the public point, because only the
        // private value was taken from the module. EVP needs a key holding both halves.
        zqbench::Require(EC_POINT_mul(EC_KEY_get0_group(own), q, bn, nullptr, nullptr, nullptr) == 1 &&
                             EC_KEY_set_private_key(own, bn) == 1 && EC_KEY_set_public_key(own, q) == 1,
                         "EC_KEY");
        own_ = EVP_PKEY_new();
        // The set1 form takes its own reference, so own can be freed below while own_ keeps the
        // key alive.
        EVP_PKEY_set1_EC_KEY(own_, own);
        EC_POINT_free(q);
        BN_clear_free(bn);
        EC_KEY_free(own);
        peer_ = EvpGenerate(c.nid);
        // A borrowed pointer into peer_, so it is not freed here.
        const EC_KEY* pk = EVP_PKEY_get0_EC_KEY(peer_);
        const point_conversion_form_t form = compressed ? POINT_CONVERSION_COMPRESSED : POINT_CONVERSION_UNCOMPRESSED;
        // With a null buffer the function returns the length needed: for secp192k1 1 + 24 = 25
        // bytes compressed, or 1 + 48 = 49 uncompressed.
        octets_.resize(EC_POINT_point2oct(EC_KEY_get0_group(pk), EC_KEY_get0_public_key(pk), form, nullptr, 0, nullptr));
        EC_POINT_point2oct(EC_KEY_get0_group(pk), EC_KEY_get0_public_key(pk), form, octets_.data(), octets_.size(),
                           nullptr);
        // Both sides must agree before anything is timed.
        RunModule(1);
        // Copied because RunOpenssl writes into the same out_. Only the first fieldBytes bytes are
        // compared; the rest of the 64 is not part of the secret.
        std::vector<uint8_t> module(out_, out_ + c.fieldBytes);
        RunOpenssl(1);
        zqbench::Require(module == std::vector<uint8_t>(out_, out_ + c.fieldBytes), "the same secret");
    }
    ~Ecdh() override {
        zqbench::Table().CryptoEcKeyDestroy(key_);
        EVP_PKEY_free(own_);
        EVP_PKEY_free(peer_);
    }
    void RunModule(size_t iterations) override {
        const CryptoExportTable& t = zqbench::Table();
        bool ok = true;
        for (size_t i = 0; i < iterations; ++i) {
            // Set again on every pass, since the call takes the capacity through this variable and
            // may change it.
            uint32_t length = sizeof out_;
            ok &= t.CryptoEcDeriveSecret(key_, octets_.data(), static_cast<uint32_t>(octets_.size()), out_, &length) ==
                  ZQ_S_OK;
        }
        zqbench::Require(ok, "CryptoEcDeriveSecret");
    }
    void RunOpenssl(size_t iterations) override {
        bool ok = true;
        for (size_t i = 0; i < iterations; ++i) {
            EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(own_, nullptr);
            size_t length = sizeof out_;
            // The && chain stops at the first failure, so a null ctx never reaches the later
            // calls. EVP_PKEY_CTX_free below accepts null.
            ok &= ctx != nullptr && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer_) == 1 &&
                  EVP_PKEY_derive(ctx, out_, &length) == 1;
            EVP_PKEY_CTX_free(ctx);
        }
        zqbench::Require(ok, "EVP_PKEY_derive");
    }

private:
    const Curve& c_;
    Rng rng_;
    Params params_;
    alignas(8) uint8_t object_[16];
    ZqEcKey* key_ = nullptr;
    EVP_PKEY* own_ = nullptr;
    EVP_PKEY* peer_ = nullptr;
    std::vector<uint8_t> octets_;
    // Large enough for the longest secret in the table, 48 bytes for secp384r1.
    uint8_t out_[64];
};

// Creates and discards one key per iteration. The module's random generator and both sides' curve
// choice are set up beforehand and reused.
class Keygen : public zqbench::Pair {
public:
    explicit Keygen(const Curve& c) : params_(c.id) {
        ctx_ = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
        zqbench::Require(ctx_ != nullptr && EVP_PKEY_keygen_init(ctx_) == 1 &&
                             EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx_, c.nid) == 1,
                         "EVP_PKEY_keygen_init");
    }
    ~Keygen() override { EVP_PKEY_CTX_free(ctx_); }
    void RunModule(size_t iterations) override {
        const CryptoExportTable& t = zqbench::Table();
        // Budgets four draws per key plus 16 spare, so 1000 iterations reserve 4016. Doing this
        // before the loop keeps reseeding out of the generation work.
        rng_.Reserve(4 * iterations + 16);
        bool ok = true;
        for (size_t i = 0; i < iterations; ++i) {
            uint32_t size = sizeof object_;
            ZqEcKey* key = nullptr;
            ok &= t.CryptoEcGenerateKey(params_.get(), rng_.get(), object_, &size, &key) == ZQ_S_OK;
            // The key is destroyed before the next pass builds another in the same object_
            // storage.
            ok &= t.CryptoEcKeyDestroy(key) == ZQ_S_OK;
        }
        zqbench::Require(ok, "CryptoEcGenerateKey");
    }
    void RunOpenssl(size_t iterations) override {
        bool ok = true;
        for (size_t i = 0; i < iterations; ++i) {
            // Must be null on each pass: EVP_PKEY_keygen would otherwise write into the object it
            // is given, which by then has been freed.
            EVP_PKEY* key = nullptr;
            ok &= EVP_PKEY_keygen(ctx_, &key) == 1;
            EVP_PKEY_free(key);
        }
        zqbench::Require(ok, "EVP_PKEY_keygen");
    }

private:
    Rng rng_;
    Params params_;
    alignas(8) uint8_t object_[16];
    EVP_PKEY_CTX* ctx_ = nullptr;
};

// The flag selects the peer encoding, true for compressed, and has to match the label field used
// for the row.
ZQBENCH_PAIR(kCurves[0].ecdh, 0, [] { return std::unique_ptr<zqbench::Pair>(new Ecdh(kCurves[0], true)); });
ZQBENCH_PAIR(kCurves[0].ecdhUncompressed, 0,
             [] { return std::unique_ptr<zqbench::Pair>(new Ecdh(kCurves[0], false)); });
ZQBENCH_PAIR(kCurves[0].keygen, 0, [] { return std::unique_ptr<zqbench::Pair>(new Keygen(kCurves[0])); });
ZQBENCH_PAIR(kCurves[1].ecdh, 0, [] { return std::unique_ptr<zqbench::Pair>(new Ecdh(kCurves[1], true)); });
ZQBENCH_PAIR(kCurves[1].ecdhUncompressed, 0,
             [] { return std::unique_ptr<zqbench::Pair>(new Ecdh(kCurves[1], false)); });
ZQBENCH_PAIR(kCurves[1].keygen, 0, [] { return std::unique_ptr<zqbench::Pair>(new Keygen(kCurves[1])); });
ZQBENCH_PAIR(kCurves[2].ecdh, 0, [] { return std::unique_ptr<zqbench::Pair>(new Ecdh(kCurves[2], true)); });
ZQBENCH_PAIR(kCurves[2].ecdhUncompressed, 0,
             [] { return std::unique_ptr<zqbench::Pair>(new Ecdh(kCurves[2], false)); });
ZQBENCH_PAIR(kCurves[2].keygen, 0, [] { return std::unique_ptr<zqbench::Pair>(new Keygen(kCurves[2])); });

}  // namespace
