// RSA-512 key generation (e = 65537): CryptoAsymGenerateKey drawing from a
// Hash_DRBG context created once, against EVP_PKEY_keygen with a context set
// up once on OpenSSL's default generator. The time of a generation depends
// on how far the draws are from a prime, so besides the median ratio each
// side's spread over the rounds is printed when the entry ends.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "zqbench.h"

namespace {

// Keeps a log of its own runs while a harness times the same work from outside. The constructor
// sets up one generator per side, each run method times its loop and appends to that side's log
// through Record, and the destructor prints both logs before it releases the contexts, so the
// summary appears when the pair is destroyed. Seed bytes come from a fixed formula, which gives
// the module's generator the same starting input in each execution.
std::vector<uint8_t> Distinct(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    // The sum is cut to 8 bits, and i >> 3 adds one more after each eighth byte. With seed 1, byte
    // 8 is 1 + 56 + 1 = 58 and byte 63 is 449, stored as 193.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 7 * i + (i >> 3));
    return b;
}

class Keygen : public zqbench::Pair {
public:
    Keygen() : blob_(600) {
        const CryptoExportTable& t = zqbench::Table();
        zqbench::Require(t.CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1) == ZQ_S_OK, "RSA switch");
        const std::vector<uint8_t> e = Distinct(64, 1), n = Distinct(16, 0x80);
        uint32_t size = 0;
        // This call passes no buffer and serves only to fill size. Its result is not checked here;
        // the second call repeats the arguments with a buffer and is checked.
        t.CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, e.data(), 64, n.data(), 16, nullptr, 0, nullptr, &size, &rng_);
        buffer_.resize(size);
        // The context is created on buffer_, so the vector must not be resized or freed until
        // CryptoRngDestroy has run.
        zqbench::Require(t.CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, e.data(), 64, n.data(), 16, nullptr, 0,
                                           buffer_.data(), &size, &rng_) == ZQ_S_OK,
                         "CryptoRngCreate");
        pctx_ = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
        zqbench::Require(pctx_ != nullptr && EVP_PKEY_keygen_init(pctx_) == 1 &&
                             EVP_PKEY_CTX_set_rsa_keygen_bits(pctx_, 512) == 1,
                         "EVP_PKEY_keygen_init");
    }
    // Members are destroyed after this body, so buffer_ still exists while the generator is torn
    // down.
    ~Keygen() override {
        Print("module", ours_);
        Print("OpenSSL", theirs_);
        zqbench::Table().CryptoRngDestroy(rng_);
        EVP_PKEY_CTX_free(pctx_);
    }
    void RunModule(size_t iterations) override {
        const CryptoExportTable& t = zqbench::Table();
        // Reseed before a run that might exhaust the generator, never inside one.
        uint32_t interval = 0, counter = 0;
        t.CryptoRngGetInfo(rng_, ZQ_RNG_INFO_RESEED_INTERVAL, &interval);
        t.CryptoRngGetInfo(rng_, ZQ_RNG_INFO_RESEED_COUNTER, &counter);
        // Budgets 5000 counter steps per key: a run of 4 keys reseeds unless at least 20000 steps
        // remain.
        if (interval - counter < iterations * 5000) {
            const std::vector<uint8_t> e = Distinct(64, static_cast<uint8_t>(++reseeds_));
            zqbench::Require(t.CryptoRngReseed(rng_, e.data(), 64, nullptr, 0) == ZQ_S_OK, "CryptoRngReseed");
        }
        // The clock starts after the reseed check, so Record leaves a reseed out, while a timer
        // around the whole method includes it.
        const auto start = std::chrono::steady_clock::now();
        ZQ_RESULT r = ZQ_S_OK;
        for (size_t i = 0; i < iterations; ++i) {
            // The size is passed by address, so it is set to the full capacity again for each key.
            uint32_t size = static_cast<uint32_t>(blob_.size());
            // OR keeps any bit a call has set, so a failure in mid-run still shows at the check
            // after the timing.
            r |= t.CryptoAsymGenerateKey(ZQ_ALG_RSA, 512, 65537, rng_, blob_.data(), &size);
        }
        Record(&ours_, iterations, start);
        zqbench::Require(r == ZQ_S_OK, "CryptoAsymGenerateKey");
    }
    void RunOpenssl(size_t iterations) override {
        const auto start = std::chrono::steady_clock::now();
        int ok = 1;
        for (size_t i = 0; i < iterations; ++i) {
            // A null pointer makes EVP_PKEY_keygen allocate a new key, so the allocation and the
            // free are part of the measured time.
            EVP_PKEY* key = nullptr;
            ok &= EVP_PKEY_keygen(pctx_, &key);
            EVP_PKEY_free(key);
        }
        Record(&theirs_, iterations, start);
        zqbench::Require(ok == 1, "EVP_PKEY_keygen");
    }

private:
    struct Run {
        size_t iterations;
        double perSecond;
    };
    static void Record(std::vector<Run>* runs, size_t iterations, std::chrono::steady_clock::time_point start) {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        runs->push_back(Run{iterations, s > 0 ? static_cast<double>(iterations) / s : 0});
    }
    // The timed rounds are the runs of the final (largest) iteration count.
    static void Print(const char* side, const std::vector<Run>& runs) {
        if (runs.empty()) return;
        const size_t n = runs.back().iterations;
        std::vector<double> rates;
        for (const Run& r : runs) {
            // Calibration runs with other counts drop out: counts 1, 4, 16, 25, 25, 25, 25, 25
            // leave five rates. The last run always matches itself, so rates is never empty below.
            if (r.iterations == n) rates.push_back(r.perSecond);
        }
        std::sort(rates.begin(), rates.end());
        // With an even number of rounds the median is the upper of the two middle values: index 3
        // of 6.
        std::printf("    %-8s keys/s over %zu rounds of %zu: min %.1f, median %.1f, max %.1f\n", side, rates.size(), n,
                    rates.front(), rates[rates.size() / 2], rates.back());
    }

    std::vector<uint8_t> blob_;
    std::vector<uint8_t> buffer_;
    ZqRngContext* rng_ = nullptr;
    unsigned reseeds_ = 0;
    EVP_PKEY_CTX* pctx_ = nullptr;
    std::vector<Run> ours_, theirs_;
};

// Registers only the factory; the contexts are created when a mode calls make for this entry.
ZQBENCH_PAIR("RSA-512 keygen", 0, [] { return std::unique_ptr<zqbench::Pair>(new Keygen()); });

}  // namespace
