// The error state entered by one thread's failed output test while other
// threads are working on digest, MAC and cipher contexts of their own. Every
// call a worker makes either completes with the right result or is refused
// with ZQ_E_MODULE_ERROR_STATE; once a worker has been refused, nothing but
// a destroy succeeds for it again, and its destroys still succeed.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "digest/zq_digest_slots.h"
#include "rng/zq_drbg.h"
#include "rng/zq_rng_slots.h"
#include "symmetric/zq_cipher_slots.h"
#include "zq_module_state.h"

namespace {

constexpr int kWorkers = 6;

struct Tally {
    int wrongCode = 0;      // neither success nor the error state
    int wrongResult = 0;    // success with output that does not match
    int okAfterRefusal = 0; // an operation succeeded after the error state was seen
    int failedDestroy = 0;
    bool refused = false;
};

void Note(Tally& t, ZQ_RESULT r) {
    if (r == ZQ_S_OK) {
        if (t.refused) ++t.okAfterRefusal;
    } else if (r == ZQ_E_MODULE_ERROR_STATE) {
        t.refused = true;
    } else {
        ++t.wrongCode;
    }
}

void Worker(int id, const std::vector<uint8_t>& message, const std::vector<uint8_t>& expected,
            const std::atomic<bool>& stop, std::atomic<int>& started, std::atomic<int>& finished, Tally& t) {
    std::vector<uint8_t> out(32);
    // A weak AES key: only the last 7 bytes set.
    uint8_t key[16] = {0};
    for (int i = 9; i < 16; ++i) key[i] = static_cast<uint8_t>(id + i);
    // The context sizes, negotiated before anything can fail.
    uint32_t digestSize = 0, cipherSize = 0;
    ZqDigestContext* d = nullptr;
    ZqCipherContext* c = nullptr;
    CryptoDigestCreate(ZQ_DIGEST_SHA2, 256, nullptr, &digestSize, &d);
    CryptoCipherCreate(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_CBC, 128, key, 16, nullptr, &cipherSize, &c);
    std::vector<uint8_t> digestBuffer(digestSize), cipherBuffer(cipherSize);
    const uint8_t iv[16] = {0}, zero[64] = {0};
    uint8_t ct[64], back[64];
    // Until the error state has been seen and for a while after it.
    long rounds = 0, after = 0;
    while (!stop.load(std::memory_order_relaxed) && after < 50) {
        if (++rounds == 1) ++started;
        if (t.refused) ++after;
        uint32_t size = digestSize;
        ZQ_RESULT r = CryptoDigestCreate(ZQ_DIGEST_SHA2, 256, digestBuffer.data(), &size, &d);
        Note(t, r);
        if (r == ZQ_S_OK) {
            const ZQ_RESULT u = CryptoDigestUpdate(d, message.data(), static_cast<uint32_t>(message.size()));
            Note(t, u);
            const ZQ_RESULT f = CryptoDigestFinal(d, out.data(), 32);
            Note(t, f);
            if (u == ZQ_S_OK && f == ZQ_S_OK && out != expected) ++t.wrongResult;
            if (CryptoDigestDestroy(d) != ZQ_S_OK) ++t.failedDestroy;
        }
        size = cipherSize;
        r = CryptoCipherCreate(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_CBC, 128, key, 16, cipherBuffer.data(), &size, &c);
        Note(t, r);
        if (r == ZQ_S_OK) {
            uint32_t n = sizeof ct, m = sizeof back;
            const ZQ_RESULT e = CryptoCipherEncrypt(c, zero, sizeof zero, iv, 16, ct, &n);
            Note(t, e);
            if (e == ZQ_S_OK) {
                const ZQ_RESULT dd = CryptoCipherDecrypt(c, ct, sizeof ct, iv, 16, back, &m);
                Note(t, dd);
                if (dd == ZQ_S_OK && std::memcmp(back, zero, sizeof zero) != 0) ++t.wrongResult;
            }
            if (CryptoCipherDestroy(c) != ZQ_S_OK) ++t.failedDestroy;
        }
    }
    ++finished;
}

TEST(ErrorStateRace, OtherThreadsSeeItWhileTheyRun) {
    ASSERT_EQ(ZQ_S_OK, zq::module::CoreInitialize());
    std::vector<uint8_t> message(700);
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 13);
    std::vector<uint8_t> expected(32);
    unsigned int len = 0;
    EVP_Digest(message.data(), message.size(), expected.data(), &len, EVP_sha256(), nullptr);

    // The generator whose output test will fail.
    std::vector<uint8_t> entropy(64), nonce(16), out(64);
    for (size_t i = 0; i < entropy.size(); ++i) entropy[i] = static_cast<uint8_t>(3 * i + 1);
    for (size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<uint8_t>(i + 0x80);
    uint32_t size = 0;
    ZqRngContext* rng = nullptr;
    CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy.data(), 64, nonce.data(), 16, nullptr, 0, nullptr, &size, &rng);
    std::vector<uint8_t> buffer(size);
    ASSERT_EQ(ZQ_S_OK, CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy.data(), 64, nonce.data(), 16, nullptr, 0,
                                       buffer.data(), &size, &rng));

    std::atomic<bool> stop{false};
    std::atomic<int> started{0}, finished{0};
    std::vector<Tally> tallies(kWorkers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWorkers; ++i)
        threads.emplace_back(Worker, i, std::cref(message), std::cref(expected), std::cref(stop), std::ref(started),
                             std::ref(finished), std::ref(tallies[static_cast<size_t>(i)]));
    // Let every worker get going before the failure.
    while (started.load() < kWorkers) std::this_thread::yield();
    EXPECT_EQ(ZQ_S_OK, CryptoRngGenerate(rng, nullptr, 0, 32, out.data(), nullptr));
    ZQ_test_drbg_repeat_next_block();
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoRngGenerate(rng, nullptr, 0, 32, out.data(), nullptr));
    EXPECT_TRUE(zq::module::IsInErrorState());
    // The workers stop by themselves once they have seen it; the deadline is only a bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (finished.load() < kWorkers && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    for (auto& th : threads) th.join();

    for (int i = 0; i < kWorkers; ++i) {
        const Tally& t = tallies[static_cast<size_t>(i)];
        SCOPED_TRACE("worker " + std::to_string(i));
        EXPECT_TRUE(t.refused);
        EXPECT_EQ(0, t.wrongCode);
        EXPECT_EQ(0, t.wrongResult);
        EXPECT_EQ(0, t.okAfterRefusal);
        EXPECT_EQ(0, t.failedDestroy);
    }
    EXPECT_EQ(ZQ_S_OK, CryptoRngDestroy(rng));
    EXPECT_EQ(ZQ_S_OK, zq::module::CoreUninitialize());
}

}  // namespace
