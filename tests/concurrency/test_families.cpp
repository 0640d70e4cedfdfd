// Many threads, each with contexts of its own of every family, against one
// loaded library: every result must match what the system OpenSSL computes
// for the same input (the generators, which OpenSSL cannot replay, must
// match a run of the same seeds on one thread). Under ThreadSanitizer this
// also shows that nothing in a slot's path is shared between threads but
// the module state.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ec_client.h"
#include "rsa_client.h"
#include "zq_test_library.h"

namespace {

using zqtest::Bytes;

// Each thread index also serves as the id that Prepare turns into seeds, lengths and a curve
// choice, so 8 threads work on 8 different sets of input.
constexpr int kThreads = 8;
constexpr int kRounds = 20;

// Repeatable filler, cut to 8 bits: with seed 1, byte 32 is 131 + 224 + 1 = 356, stored as 100.
// The i >> 5 term keeps byte 256 from repeating byte 0, since 7 * 256 alone is 0 modulo 256.
Bytes Pattern(size_t n, unsigned seed) {
    Bytes b;
    b.reserve(n);
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(seed * 131u + i * 7u + (i >> 5)));
    return b;
}

// A key the strength rule accepts: only the last 7 bytes of each piece set.
Bytes WeakKey(size_t pieces, unsigned seed) {
    // The zero fill is part of the result: bytes 0 to 8 of each piece are not written again.
    Bytes k(16 * pieces, 0);
    // The 17 * p term makes the pieces differ, which XTS needs of its two key halves. With seed 3,
    // piece 0 ends in 13 to 19 and piece 1 in 30 to 36.
    for (size_t p = 0; p < pieces; ++p)
        for (size_t i = 9; i < 16; ++i) k[16 * p + i] = static_cast<uint8_t>(seed + 17 * p + i + 1);
    return k;
}

Bytes Evp(const EVP_MD* md, const Bytes& msg) {
    Bytes out(static_cast<size_t>(EVP_MD_get_size(md)));
    unsigned int len = 0;
    EVP_Digest(msg.data(), msg.size(), out.data(), &len, md, nullptr);
    return out;
}

// Encrypts in a single update and never calls a final step. That suffices because padding is off
// and the input must be a multiple of 16 bytes, so output and input have the same length. For XTS
// the single call also matters: the whole input is one data unit under one tweak.
Bytes EvpCipher(const EVP_CIPHER* c, const Bytes& key, const Bytes& iv, const Bytes& in) {
    Bytes out(in.size());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_EncryptInit_ex(ctx, c, nullptr, key.data(), iv.data());
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// What one thread works on and what it must get back.
struct Work {
    // Prepare fills these fields before the threads start; afterwards Round reads them through a
    // const reference, so they need no lock.
    Bytes message, macKey, password, salt;
    Bytes sha256, sha3, hmac, pbkdf2;
    Bytes cbcKey, xtsKey, iv, plain, cbc, xts;
    Bytes entropy, nonce, rngOut;
    Bytes rsaBlob, rsaCipher, rsaPlain;
    uint32_t curve = 0;
    Bytes ecBlob, ecPeer, ecSecret;
};

// Used for both the OpenSSL result and the module call, which must agree on the count.
constexpr uint32_t kPbkdf2Iterations = 50;
// Must stay even, as ModuleRng draws it in two equal requests of 48 bytes.
constexpr uint32_t kRngBytes = 96;

// Serves both sides of the comparison: Prepare stores its output, and Round expects the same bytes
// from every later run. The chain of || stops at the first failing call and adds one failure for
// the whole run.
Bytes ModuleRng(const CryptoExportTable& t, const Work& w, std::atomic<int>& failures) {
    uint32_t size = 0;
    ZqRngContext* ctx = nullptr;
    // With a null buffer the call only reports the size needed. Its result is not looked at here;
    // the second create is the one that counts.
    t.CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, w.entropy.data(), static_cast<uint32_t>(w.entropy.size()), w.nonce.data(),
                      static_cast<uint32_t>(w.nonce.size()), nullptr, 0, nullptr, &size, &ctx);
    Bytes buffer(size);
    Bytes out(kRngBytes);
    uint32_t remaining = 0;
    // The split into two requests is part of the expected value, because an HMAC DRBG updates its
    // state between requests. One request of 96 bytes would give a different second half.
    if (t.CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, w.entropy.data(), static_cast<uint32_t>(w.entropy.size()),
                          w.nonce.data(), static_cast<uint32_t>(w.nonce.size()), nullptr, 0, buffer.data(), &size,
                          &ctx) != ZQ_S_OK ||
        t.CryptoRngGenerate(ctx, nullptr, 0, kRngBytes / 2, out.data(), &remaining) != ZQ_S_OK ||
        t.CryptoRngGenerate(ctx, nullptr, 0, kRngBytes / 2, out.data() + kRngBytes / 2, &remaining) != ZQ_S_OK ||
        t.CryptoRngDestroy(ctx) != ZQ_S_OK)
        ++failures;
    return out;
}

Work Prepare(const CryptoExportTable& t, unsigned id, const rsa_test::KeyComponents& key, std::atomic<int>& failures) {
    Work w;
    // Lengths run from 1000 to 1259 bytes for ids 0 to 7. Round needs more than 100, as it hashes
    // the first 100 bytes separately.
    w.message = Pattern(1000 + 37 * id, id);
    w.macKey = Pattern(20 + id, id + 50);
    w.password = Pattern(12, id + 90);
    w.salt = Pattern(16, id + 120);
    w.sha256 = Evp(EVP_sha256(), w.message);
    w.sha3 = Evp(EVP_sha3_256(), w.message);
    w.hmac.resize(32);
    unsigned int len = 0;
    HMAC(EVP_sha256(), w.macKey.data(), static_cast<int>(w.macKey.size()), w.message.data(), w.message.size(),
         w.hmac.data(), &len);
    w.pbkdf2.resize(32);
    PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(w.password.data()), static_cast<int>(w.password.size()),
                      w.salt.data(), static_cast<int>(w.salt.size()), kPbkdf2Iterations, EVP_sha256(), 32,
                      w.pbkdf2.data());
    // Clears bytes 0 to 24 and keeps the last 7, since i + 7 < 32 ends at i = 24. Round compares
    // all 32 bytes, so the module's output must have the same zeros.
    for (size_t i = 0; i + 7 < w.pbkdf2.size(); ++i) w.pbkdf2[i] = 0;  // the derived-key limit
    w.cbcKey = WeakKey(1, id);
    w.xtsKey = WeakKey(2, id + 3);
    w.iv = Pattern(16, id + 7);
    w.plain = Pattern(4096, id + 11);
    w.cbc = EvpCipher(EVP_aes_128_cbc(), w.cbcKey, w.iv, w.plain);
    w.xts = EvpCipher(EVP_aes_128_xts(), w.xtsKey, w.iv, w.plain);
    w.entropy = Pattern(64, id + 200);
    w.nonce = Pattern(16, id + 230);
    // Has to follow the two lines above, because ModuleRng reads the entropy and nonce out of w.
    w.rngOut = ModuleRng(t, w, failures);  // the same seeds on this one thread
    w.rsaBlob = rsa_test::PackBlob(key, 512);
    // A 512-bit modulus is 64 bytes, and OAEP leaves room for only 22 of them even with a 20-byte
    // hash, so this message can hardly grow.
    w.rsaPlain = Pattern(20, id + 240);
    EVP_PKEY* pub = rsa_test::OpensslPkey(key, false);
    // OAEP is randomised, so ciphertexts cannot be compared. OpenSSL encrypts once here, and Round
    // checks that the module decrypts back to rsaPlain.
    if (pub == nullptr || !rsa_test::OpensslEncrypt(pub, ZQ_RSA_PAD_OAEP, w.rsaPlain, &w.rsaCipher)) ++failures;
    EVP_PKEY_free(pub);
    // Ids wrap around the curve table, so neighbouring threads use different curves when it has
    // more than one.
    const ectest::Curve& c = ectest::Curves()[id % ectest::Curves().size()];
    EVP_PKEY* own = ectest::OracleGenerate(c.nid);
    EVP_PKEY* peer = ectest::OracleGenerate(c.nid);
    // On failure the EC fields stay empty, and the test stops on the failure count before a Round
    // could use them.
    if (own == nullptr || peer == nullptr) {
        ++failures;
    } else {
        w.curve = c.id;
        // The module gets the private half of own but only the public point of peer; ecSecret is
        // the OpenSSL result for the same pair.
        w.ecBlob = ectest::BuildBlob(c, ectest::OraclePoint(own, true), ectest::OraclePrivate(own));
        w.ecPeer = ectest::OraclePoint(peer, true);
        w.ecSecret = ectest::OracleDerive(own, peer);
    }
    EVP_PKEY_free(own);
    EVP_PKEY_free(peer);
    return w;
}

// One round of every family on contexts of this thread's own.
void Round(const CryptoExportTable& t, const Work& w, std::atomic<int>& failures) {
    // Counts a failed check and lets the round go on, so one fault may add several failures. The
    // counter is shared by all threads and therefore atomic.
    auto fail = [&failures](bool bad) {
        if (bad) ++failures;
    };
    const uint32_t msgLen = static_cast<uint32_t>(w.message.size());

    for (uint32_t family : {ZQ_DIGEST_SHA2, ZQ_DIGEST_SHA3}) {
        uint32_t size = 0;
        ZqDigestContext* d = nullptr;
        t.CryptoDigestCreate(family, 256, nullptr, &size, &d);
        Bytes buffer(size), out(32);
        fail(t.CryptoDigestCreate(family, 256, buffer.data(), &size, &d) != ZQ_S_OK);
        // The cut at 100 falls inside a block for both families: SHA-256 has taken one 64-byte
        // block and holds 36 bytes, while SHA3-256, with its 136-byte rate, has not filled any.
        // The next update must complete the partial block.
        fail(t.CryptoDigestUpdate(d, w.message.data(), 100) != ZQ_S_OK);
        fail(t.CryptoDigestUpdate(d, w.message.data() + 100, msgLen - 100) != ZQ_S_OK);
        fail(t.CryptoDigestFinal(d, out.data(), 32) != ZQ_S_OK);
        fail(out != (family == ZQ_DIGEST_SHA2 ? w.sha256 : w.sha3));
        fail(t.CryptoDigestDestroy(d) != ZQ_S_OK);
    }

    {
        uint32_t size = 0;
        ZqMacContext* m = nullptr;
        // The size is asked for without a key, so it has to be enough for the keys of 20 to 27
        // bytes used below.
        t.CryptoMacCreate(ZQ_DIGEST_SHA2, ZQ_MAC_VARIANT_HMAC, 256, nullptr, 0, nullptr, &size, &m);
        Bytes buffer(size), out(32), dk(32);
        fail(t.CryptoMacCreate(ZQ_DIGEST_SHA2, ZQ_MAC_VARIANT_HMAC, 256, w.macKey.data(),
                               static_cast<uint32_t>(w.macKey.size()), buffer.data(), &size, &m) != ZQ_S_OK);
        fail(t.CryptoMacUpdate(m, w.message.data(), msgLen) != ZQ_S_OK);
        fail(t.CryptoMacFinal(m, out.data(), 32) != ZQ_S_OK);
        fail(out != w.hmac);
        // Runs on the context that has just finished an HMAC under macKey. The expected value
        // depends only on password, salt and iteration count, so nothing of that earlier key may
        // show in the result.
        fail(t.CryptoPbkdf2Derive(m, w.password.data(), static_cast<uint32_t>(w.password.size()), w.salt.data(),
                                  static_cast<uint32_t>(w.salt.size()), kPbkdf2Iterations, dk.data(), 32) != ZQ_S_OK);
        fail(dk != w.pbkdf2);
        fail(t.CryptoMacDestroy(m) != ZQ_S_OK);
    }

    // Both modes are created with 128 as the key size, though the XTS key is 32 bytes long because
    // it holds two AES keys.
    for (int xts = 0; xts < 2; ++xts) {
        const Bytes& key = xts ? w.xtsKey : w.cbcKey;
        const uint32_t mode = xts ? ZQ_CIPHER_MODE_XTS : ZQ_CIPHER_MODE_CBC;
        uint32_t size = 0;
        ZqCipherContext* c = nullptr;
        t.CryptoCipherCreate(ZQ_CIPHER_AES, mode, 128, key.data(), static_cast<uint32_t>(key.size()), nullptr, &size,
                             &c);
        Bytes buffer(size), out(w.plain.size()), back(w.plain.size());
        // Each length is passed twice in its call, as the input length and by pointer for the
        // output. Decryption uses its own copy, so it does not depend on what encryption wrote to
        // outLen.
        uint32_t outLen = static_cast<uint32_t>(out.size()), backLen = outLen;
        fail(t.CryptoCipherCreate(ZQ_CIPHER_AES, mode, 128, key.data(), static_cast<uint32_t>(key.size()),
                                  buffer.data(), &size, &c) != ZQ_S_OK);
        fail(t.CryptoCipherEncrypt(c, w.plain.data(), outLen, w.iv.data(), 16, out.data(), &outLen) != ZQ_S_OK);
        fail(out != (xts ? w.xts : w.cbc));
        fail(t.CryptoCipherDecrypt(c, out.data(), backLen, w.iv.data(), 16, back.data(), &backLen) != ZQ_S_OK);
        fail(back != w.plain);
        fail(t.CryptoCipherDestroy(c) != ZQ_S_OK);
    }

    // ModuleRng counts its own failed calls; this adds one more if the bytes differ from the
    // single-threaded run.
    fail(ModuleRng(t, w, failures) != w.rngOut);

    {
        uint32_t size = 0;
        ZqAsymContext* a = nullptr;
        t.CryptoAsymCreate(ZQ_ALG_RSA, ZQ_RSA_PAD_OAEP, w.rsaBlob.data(), static_cast<uint32_t>(w.rsaBlob.size()),
                           nullptr, &size, &a);
        Bytes buffer(size), out(64);
        uint32_t outLen = 64;
        fail(t.CryptoAsymCreate(ZQ_ALG_RSA, ZQ_RSA_PAD_OAEP, w.rsaBlob.data(), static_cast<uint32_t>(w.rsaBlob.size()),
                                buffer.data(), &size, &a) != ZQ_S_OK);
        fail(t.CryptoAsymDecrypt(a, ZQ_RSA_PAD_OAEP, w.rsaCipher.data(), static_cast<uint32_t>(w.rsaCipher.size()),
                                 out.data(), &outLen) != ZQ_S_OK);
        // Trims the 64-byte buffer to the length reported by the decryption, so the comparison
        // covers length as well as content.
        out.resize(outLen);
        fail(out != w.rsaPlain);
        fail(t.CryptoAsymDestroy(a) != ZQ_S_OK);
    }

    {
        // ECDH with an imported key, and a key generated from this thread's generator.
        uint8_t keyBuffer[32], genBuffer[32];
        uint32_t size = sizeof keyBuffer;
        ZqEcKey* key = nullptr;
        Bytes secret(64);
        uint32_t length = static_cast<uint32_t>(secret.size());
        fail(t.CryptoEcImportState(w.ecBlob.data(), static_cast<uint32_t>(w.ecBlob.size()), keyBuffer, &size,
                                   &key) != ZQ_S_OK);
        fail(t.CryptoEcDeriveSecret(key, w.ecPeer.data(), static_cast<uint32_t>(w.ecPeer.size()), secret.data(),
                                    &length) != ZQ_S_OK);
        secret.resize(w.ecSecret.size());
        fail(secret != w.ecSecret);
        fail(t.CryptoEcKeyDestroy(key) != ZQ_S_OK);

        uint32_t paramsSize = 0, rngSize = 0;
        ZqEcParams* params = nullptr;
        ZqRngContext* rng = nullptr;
        t.CryptoEcParamsCreate(ZQ_ALG_EC, w.curve, nullptr, &paramsSize, &params);
        t.CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, w.entropy.data(), static_cast<uint32_t>(w.entropy.size()),
                          w.nonce.data(), static_cast<uint32_t>(w.nonce.size()), nullptr, 0, nullptr, &rngSize, &rng);
        Bytes paramsBuffer(paramsSize), rngBuffer(rngSize), mine, theirs;
        fail(t.CryptoEcParamsCreate(ZQ_ALG_EC, w.curve, paramsBuffer.data(), &paramsSize, &params) != ZQ_S_OK);
        fail(t.CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, w.entropy.data(), static_cast<uint32_t>(w.entropy.size()),
                               w.nonce.data(), static_cast<uint32_t>(w.nonce.size()), nullptr, 0, rngBuffer.data(),
                               &rngSize, &rng) != ZQ_S_OK);
        ZqEcKey* generated = nullptr;
        // Set again because the import above was given a pointer to size and may have changed it.
        size = sizeof genBuffer;
        fail(t.CryptoEcGenerateKey(params, rng, genBuffer, &size, &generated) != ZQ_S_OK);
        uint32_t pubLength = 0;
        // If this query fails, pubLength stays 0 and mine stays empty, which the curve check below
        // counts as a failure without passing an empty point to OpenSSL.
        t.CryptoEcGetPublicKey(generated, nullptr, &pubLength);
        mine.resize(pubLength);
        fail(t.CryptoEcGetPublicKey(generated, mine.data(), &pubLength) != ZQ_S_OK);
        fail(mine.empty() || !ectest::OracleOnCurve(ectest::CurveById(w.curve).nid, mine));
        fail(t.CryptoEcKeyDestroy(generated) != ZQ_S_OK);
        fail(t.CryptoRngDestroy(rng) != ZQ_S_OK);
        fail(t.CryptoEcParamsDestroy(params) != ZQ_S_OK);
    }
}

class Families : public zqtest::ModuleTest {};

TEST_F(Families, ManyThreadsEachWithContextsOfTheirOwn) {
    ASSERT_ZQ(ZQ_S_OK, T().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
    std::atomic<int> failures{0};
    const rsa_test::KeyComponents key = rsa_test::OpensslKey(512, 65537);
    std::vector<Work> work;
    // The vector must be complete before any thread starts, since a later push_back could move the
    // elements the workers refer to.
    for (unsigned i = 0; i < kThreads; ++i) work.push_back(Prepare(T(), i, key, failures));
    // Stops while no thread exists yet, and guarantees that the final count holds failures from
    // the rounds alone.
    ASSERT_EQ(failures.load(), 0) << "preparing the inputs";

    // Holds the workers back until all of them have been created, so that their rounds overlap
    // from the start.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it; the rest is captured by
    // reference and must outlive the joins.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            for (int r = 0; r < kRounds; ++r) Round(T(), work[static_cast<size_t>(i)], failures);
        });
    go = true;
    // Joining comes before the count is read, so it covers all 160 rounds.
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
