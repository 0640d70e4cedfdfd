// The generators against OpenSSL's EVP_RAND generators of the same
// mechanism: each side created once and drawn from repeatedly, with no
// additional input and no prediction resistance. OpenSSL's generator sits on
// a TEST-RAND parent with a fixed entropy input and has its count and time
// reseeds switched off; the module's context reseeds only when its interval
// is about to run out, before a timed run starts, never inside one.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <ctime>
#include <string>
#include <vector>

#include "zqbench.h"

namespace {

// Describes one generator for both sides. evpName is more than a lookup name: the Generate
// constructor compares it to decide which OpenSSL parameters to set.
struct Mechanism {
    const char* label;
    uint32_t type, bits;
    const char* evpName;
    const char* algorithm;  // digest or cipher name
    uint32_t entropy, nonce;  // the module's normal-mode minimum (one test block included)
};

const Mechanism kHash{"DRBG Hash SHA-256", ZQ_RNG_HASH_SHA2, 256, "HASH-DRBG", "SHA256", 64, 16};
const Mechanism kHmac{"DRBG HMAC SHA-256", ZQ_RNG_HMAC_SHA2, 256, "HMAC-DRBG", "SHA256", 64, 16};
const Mechanism kCtr{"DRBG CTR AES-256 df", ZQ_RNG_CTR_AES_DF, 256, "CTR-DRBG", "AES-256-CTR", 48, 16};

// Repeatable seed bytes in steps of 5, or 6 across a 16-byte boundary. With seed 1, index 15 gives
// 76 and index 16 gives 1 + 80 + 1 = 82.
std::vector<uint8_t> Distinct(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 5 * i + (i >> 4));
    return b;
}

// Draws a block of fixed size per iteration from each generator. The two are seeded from different
// bytes, so their outputs are not expected to match and are not compared.
class Generate : public zqbench::Pair {
public:
    Generate(const Mechanism& m, uint32_t bytes) : m_(m), out_(bytes) {
        const CryptoExportTable& t = zqbench::Table();
        const std::vector<uint8_t> e = Distinct(m.entropy, 1), n = Distinct(m.nonce, 0x80);
        uint32_t size = 0;
        t.CryptoRngCreate(m.type, m.bits, e.data(), m.entropy, n.data(), m.nonce, nullptr, 0, nullptr, &size, &ctx_);
        buffer_.resize(size);
        zqbench::Require(t.CryptoRngCreate(m.type, m.bits, e.data(), m.entropy, n.data(), m.nonce, nullptr, 0,
                                           buffer_.data(), &size, &ctx_) == ZQ_S_OK,
                         "CryptoRngCreate");

        EVP_RAND* testRand = EVP_RAND_fetch(nullptr, "TEST-RAND", nullptr);
        parent_ = EVP_RAND_CTX_new(testRand, nullptr);
        // The context keeps its own reference to the fetched algorithm, so this one can be dropped
        // at once; the same holds for rand below.
        EVP_RAND_free(testRand);
        unsigned int strength = 256;
        // pe is the supply from which the child generator takes its entropy when it is
        // instantiated.
        std::vector<uint8_t> pe = Distinct(4096, 3), pn = Distinct(m.nonce, 0x80);
        OSSL_PARAM pp[] = {OSSL_PARAM_construct_uint(OSSL_RAND_PARAM_STRENGTH, &strength),
                           OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_ENTROPY, pe.data(), pe.size()),
                           OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_NONCE, pn.data(), pn.size()),
                           OSSL_PARAM_construct_end()};
        zqbench::Require(parent_ != nullptr && EVP_RAND_instantiate(parent_, strength, 0, nullptr, 0, pp) == 1,
                         "TEST-RAND");
        EVP_RAND* rand = EVP_RAND_fetch(nullptr, m.evpName, nullptr);
        rand_ = EVP_RAND_CTX_new(rand, parent_);
        EVP_RAND_free(rand);
        std::string alg = m.algorithm, mac = "HMAC";
        unsigned int requests = 0;  // no count-based reseed
        time_t seconds = 0;         // no time-based reseed
        int df = 1;
        // Six slots suffice: CTR uses cipher, df, two reseed settings and the end mark, five in
        // all; HMAC also needs five, and Hash four. The entries point at the locals above, which
        // must live until the parameters are set.
        OSSL_PARAM cp[6];
        size_t k = 0;
        const bool ctr = std::string(m.evpName) == "CTR-DRBG";
        cp[k++] = OSSL_PARAM_construct_utf8_string(ctr ? OSSL_DRBG_PARAM_CIPHER : OSSL_DRBG_PARAM_DIGEST, &alg[0], 0);
        if (ctr) cp[k++] = OSSL_PARAM_construct_int(OSSL_DRBG_PARAM_USE_DF, &df);
        if (std::string(m.evpName) == "HMAC-DRBG") cp[k++] = OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_MAC, &mac[0], 0);
        cp[k++] = OSSL_PARAM_construct_uint(OSSL_DRBG_PARAM_RESEED_REQUESTS, &requests);
        cp[k++] = OSSL_PARAM_construct_time_t(OSSL_DRBG_PARAM_RESEED_TIME_INTERVAL, &seconds);
        cp[k] = OSSL_PARAM_construct_end();
        // The parameters come first, because instantiation needs the digest or cipher to be known
        // already.
        zqbench::Require(rand_ != nullptr && EVP_RAND_CTX_set_params(rand_, cp) == 1 &&
                             EVP_RAND_instantiate(rand_, 0, 0, nullptr, 0, nullptr) == 1,
                         m.evpName);
    }
    ~Generate() override {
        zqbench::Table().CryptoRngDestroy(ctx_);
        // The child goes before the parent it was created on.
        EVP_RAND_CTX_free(rand_);
        EVP_RAND_CTX_free(parent_);
    }
    void RunModule(size_t iterations) override {
        const CryptoExportTable& t = zqbench::Table();
        // Counts the draws left locally instead of asking the module. With 1000 left and 1000
        // requested it reseeds, then ends at 16777215 - 1000 = 16776215. One run must ask for
        // fewer than 16777215 iterations for the subtraction to stay in range.
        if (remaining_ <= iterations) {
            const std::vector<uint8_t> e = Distinct(m_.entropy, static_cast<uint8_t>(++reseeds_));
            zqbench::Require(t.CryptoRngReseed(ctx_, e.data(), m_.entropy, nullptr, 0) == ZQ_S_OK, "CryptoRngReseed");
            remaining_ = (1u << 24) - 1;
        }
        ZQ_RESULT r = ZQ_S_OK;
        const uint32_t n = static_cast<uint32_t>(out_.size());
        for (size_t i = 0; i < iterations; ++i) r |= t.CryptoRngGenerate(ctx_, nullptr, 0, n, out_.data(), nullptr);
        remaining_ -= iterations;
        zqbench::Require(r == ZQ_S_OK, "CryptoRngGenerate");
    }
    void RunOpenssl(size_t iterations) override {
        int ok = 1;
        // The zeros and nulls request no particular strength, no prediction resistance and no
        // additional input.
        for (size_t i = 0; i < iterations; ++i) ok &= EVP_RAND_generate(rand_, out_.data(), out_.size(), 0, 0, nullptr, 0);
        zqbench::Require(ok == 1, "EVP_RAND_generate");
    }

private:
    const Mechanism& m_;
    std::vector<uint8_t> out_;
    std::vector<uint8_t> buffer_;
    ZqRngContext* ctx_ = nullptr;
    // Starts full because the constructor has just seeded the context.
    size_t remaining_ = (1u << 24) - 1;
    unsigned reseeds_ = 0;
    EVP_RAND_CTX* parent_ = nullptr;
    EVP_RAND_CTX* rand_ = nullptr;
};

// The lambda captures nothing, so m must name a namespace-scope object and bytes a constant.
#define RNG_PAIR(m, bytes) \
    ZQBENCH_PAIR(m.label, bytes, [] { return std::unique_ptr<zqbench::Pair>(new Generate(m, bytes)); })

RNG_PAIR(kHash, 16);
RNG_PAIR(kHash, 256);
RNG_PAIR(kHash, 4096);
RNG_PAIR(kHmac, 16);
RNG_PAIR(kHmac, 256);
RNG_PAIR(kHmac, 4096);
RNG_PAIR(kCtr, 16);
RNG_PAIR(kCtr, 256);
RNG_PAIR(kCtr, 4096);

}  // namespace
