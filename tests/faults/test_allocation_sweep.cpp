// Every operation that takes memory from the heap, run with its n-th
// allocation refused for every n until a run no longer reaches the refusal:
// each refused run gives a clean failure code, leaves nothing allocated and
// nothing on OpenSSL's error queue, leaves the caller's memory as promised,
// and releases no block that still holds a secret of the key (private
// exponent, primes, CRT values, EC scalar, shared secret).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>

#include "ec/zq_ec_slots.h"
#include "rsa/zq_asym_generate_key.h"
#include "rsa/zq_asym_slots.h"
#include "tracking_platform.h"
#include "whitebox_util.h"
#include "zq_platform.h"
#include "zq_rsa_key_blob.h"

namespace {

using keygentest::Bytes;
using keygentest::Context;

constexpr uint32_t kAsymHeadTag = 0x41434348;  // 'ACCH'

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}


// e, d, n, p, q, dmp1, dmq1, iqmp of an RsaKeyBlob, as big-endian bytes.
std::vector<Bytes> BlobComponents(const Bytes& blob) {
    std::vector<Bytes> c;
    size_t at = 56;
    for (size_t i = 0; i < 8; ++i) {
        const uint32_t len = Le32(blob.data() + 24 + 4 * i);
        c.emplace_back(blob.begin() + static_cast<long>(at), blob.begin() + static_cast<long>(at + len));
        at += len;
    }
    return c;
}

// The private components of an RSA key, with their names.
std::vector<std::pair<std::string, Bytes>> RsaSecrets(const Bytes& blob) {
    static const char* const kNames[8] = {"e", "d", "n", "p", "q", "d mod (p-1)", "d mod (q-1)", "q^-1 mod p"};
    const std::vector<Bytes> c = BlobComponents(blob);
    std::vector<std::pair<std::string, Bytes>> s;
    for (size_t i : std::initializer_list<size_t>{1, 3, 4, 5, 6, 7}) s.emplace_back(kNames[i], c[i]);
    return s;
}


// Released blocks holding 12 consecutive bytes of a secret, in either byte
// order (big numbers keep their words least significant first).
std::vector<std::string> Lingering(const std::vector<Bytes>& released,
                                   const std::vector<std::pair<std::string, Bytes>>& secrets) {
    std::vector<std::string> found;
    for (const auto& s : secrets) {
        Bytes le = s.second;
        std::reverse(le.begin(), le.end());
        for (const Bytes* form : {&s.second, static_cast<const Bytes*>(&le)}) {
            for (size_t o = 0; o + 12 <= form->size(); o += 4) {
                const auto from = form->begin() + static_cast<long>(o);
                for (const Bytes& block : released)
                    if (std::search(block.begin(), block.end(), from, from + 12) != block.end())
                        found.push_back(s.first + " in a released block of " + std::to_string(block.size()) +
                                        " bytes");
            }
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// One operation of the sweep. `setUp` runs before the counting starts and
// builds fresh inputs; `call` is the counted operation; `refused` checks the
// caller's memory after a failed run and `succeeded` the result of a run
// that got through; `tearDown` releases what a run made (counted with it,
// since a destroy must wipe as well).
struct Operation {
    const char* name;
    std::vector<ZQ_RESULT> codes;  // clean failure codes of this operation
    std::function<void()> setUp;
    std::function<ZQ_RESULT()> call;
    std::function<void(ZQ_RESULT)> refused;
    std::function<void()> succeeded;
    std::function<void()> tearDown;
};

// Runs the sweep; the number of allocation points refused.
long Sweep(const Operation& op, const std::vector<std::pair<std::string, Bytes>>& secrets) {
    long points = 0;
    const bool failedBefore = ::testing::Test::HasFailure();
    for (long n = 1;; ++n) {
        SCOPED_TRACE(std::string(op.name) + ", allocation " + std::to_string(n) + " refused");
        op.setUp();
        // OpenSSL keeps buffers in this thread's error state for reuse; they
        // are released before each count so that they do not pass for leaks.
        OPENSSL_thread_stop();
        const long live = keygentest::LiveBlocks();
        const long before = keygentest::Allocations();
        keygentest::StartCapture();
        keygentest::FailAllocation(n);
        const ZQ_RESULT r = op.call();
        keygentest::FailAllocation(0);
        const long used = keygentest::Allocations() - before;
        if (r >= 0) {
            op.succeeded();
        } else {
            EXPECT_NE(op.codes.end(), std::find(op.codes.begin(), op.codes.end(), r))
                << std::hex << "0x" << static_cast<uint32_t>(r) << " is not a clean failure here";
            op.refused(r);
        }
        op.tearDown();
        EXPECT_EQ(0u, ERR_peek_error()) << "OpenSSL's error queue left filled";
        OPENSSL_thread_stop();
        const std::vector<Bytes> released = keygentest::StopCapture();
        EXPECT_EQ(live, keygentest::LiveBlocks()) << "blocks left allocated";
        for (const std::string& f : Lingering(released, secrets)) ADD_FAILURE() << f;
        if (used < n) {
            // The operation allocates no more than n - 1 times: done.
            EXPECT_EQ(ZQ_S_OK, r) << "a run without a refusal";
            break;
        }
        ++points;
        if (::testing::Test::HasFailure() && !failedBefore && points > 5) break;  // one fault, not a thousand reports
    }
    std::cout << op.name << ": " << points << " allocation points refused\n";
    return points;
}

class AllocationSweep : public keygentest::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        ASSERT_EQ(ZQ_S_OK, CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
        // This thread's error queue and the library's one-time tables exist
        // before any counting starts.
        ERR_raise(ERR_LIB_USER, 1);
        ERR_clear_error();
        blob_ = zqtest::VectorRsaKeyBlob();
        Bytes warm(1024);
        uint32_t size = static_cast<uint32_t>(warm.size());
        ZqAsymContext* h = nullptr;
        ASSERT_EQ(ZQ_S_OK, CryptoAsymCreate(ZQ_ALG_RSA, 0, blob_.data(), static_cast<uint32_t>(blob_.size()),
                                            warm.data(), &size, &h));
        ASSERT_EQ(ZQ_S_OK, CryptoAsymDestroy(h));
    }
    Bytes blob_;
};

// Key generation from an RNG context of one seed: every run takes the same
// road up to its refusal, so the reference key's secrets are what a refused
// run may have had in hand.
TEST_F(AllocationSweep, RsaKeyGeneration) {
    for (uint32_t bits : {256u, 512u}) {
        Bytes reference(600);
        {
            Context c;
            ASSERT_EQ(ZQ_S_OK, c.Create(21));
            uint32_t size = 600;
            ASSERT_EQ(ZQ_S_OK, CryptoAsymGenerateKey(ZQ_ALG_RSA, bits, 65537, c.h, reference.data(), &size));
            reference.resize(size);
            ASSERT_EQ(ZQ_S_OK, CryptoRngDestroy(c.h));
        }
        Context c;
        Bytes out;
        uint32_t size = 0;
        const Operation op{
            bits == 256 ? "RSA-256 key generation" : "RSA-512 key generation",
            {ZQ_E_OUT_OF_MEMORY, ZQ_E_CRYPTO_FAILED},
            [&] {
                ASSERT_EQ(ZQ_S_OK, c.Create(21));
                out.assign(600, 0xEE);
                size = 600;
            },
            [&] { return CryptoAsymGenerateKey(ZQ_ALG_RSA, bits, 65537, c.h, out.data(), &size); },
            [&](ZQ_RESULT) {
                EXPECT_EQ(600u, size);
                EXPECT_EQ(Bytes(600, 0xEE), out) << "output written";
            },
            [&] {
                out.resize(size);
                EXPECT_EQ(reference, out) << "the library got over the refusal, with another key";
            },
            [&] { EXPECT_EQ(ZQ_S_OK, CryptoRngDestroy(c.h)); }};
        EXPECT_GT(Sweep(op, RsaSecrets(reference)), 100);
    }
}

// Key loading, a decryption with each padding, and the asymmetric state
// import, all on the 512-bit key of the decryption vectors.
TEST_F(AllocationSweep, RsaKeyLoadingDecryptionAndImport) {
    const auto secrets = RsaSecrets(blob_);
    const uint32_t contextSize = sizeof(void*) == 8 ? 204 : 124;
    Bytes buffer;
    uint32_t size = 0;
    ZqAsymContext* h = nullptr;
    const auto refusedCreate = [&](ZQ_RESULT) {
        EXPECT_EQ(nullptr, h) << "a handle returned";
        EXPECT_NE(kAsymHeadTag, Le32(buffer.data())) << "the buffer carries a head";
        uint32_t v = 0;
        EXPECT_EQ(ZQ_E_INVALID_ARG, CryptoAsymGetInfo(reinterpret_cast<ZqAsymContext*>(buffer.data()), 0,
                                                      ZQ_ASYM_INFO_KEY_BITS, &v));
    };
    const auto fresh = [&] {
        buffer.assign(1024, 0x77);
        size = static_cast<uint32_t>(buffer.size());
        h = nullptr;
    };
    const auto destroy = [&] {
        if (h != nullptr) {
            EXPECT_EQ(ZQ_S_OK, CryptoAsymDestroy(h));
        }
    };
    // A component whose conversion fails is reported as ZQ_E_UNEXPECTED.
    const Operation load{"RSA key loading",
                         {ZQ_E_OUT_OF_MEMORY, ZQ_E_CRYPTO_FAILED, ZQ_E_UNEXPECTED},
                         fresh,
                         [&] {
                             return CryptoAsymCreate(ZQ_ALG_RSA, 0, blob_.data(),
                                                     static_cast<uint32_t>(blob_.size()), buffer.data(), &size, &h);
                         },
                         [&](ZQ_RESULT r) {
                             refusedCreate(r);
                             // A failed load releases the key: the context's bytes are all zero.
                             EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + contextSize,
                                                     [](uint8_t b) { return b == 0; }));
                         },
                         [&] { EXPECT_EQ(contextSize, size); },
                         destroy};
    EXPECT_GT(Sweep(load, secrets), 10);

    // The full state of the key, the import's input.
    Bytes state(2048);
    uint32_t stateSize = static_cast<uint32_t>(state.size());
    Bytes kept(1024);
    uint32_t keptSize = static_cast<uint32_t>(kept.size());
    ZqAsymContext* k = nullptr;
    ASSERT_EQ(ZQ_S_OK, CryptoAsymCreate(ZQ_ALG_RSA, 0, blob_.data(), static_cast<uint32_t>(blob_.size()), kept.data(),
                                        &keptSize, &k));
    ASSERT_EQ(ZQ_S_OK, CryptoAsymExportState(k, ZQ_KEY_EXPORT_FULL, state.data(), &stateSize));
    state.resize(stateSize);
    const Operation import{"asymmetric state import",
                           {ZQ_E_OUT_OF_MEMORY, ZQ_E_CRYPTO_FAILED, ZQ_E_UNEXPECTED},
                           fresh,
                           [&] {
                               return CryptoAsymImportState(state.data(), stateSize, buffer.data(), &size, &h);
                           },
                           refusedCreate,
                           [&] {
                               uint32_t bits = 0;
                               EXPECT_EQ(ZQ_S_OK, CryptoAsymGetInfo(h, 0, ZQ_ASYM_INFO_KEY_BITS, &bits));
                               EXPECT_EQ(512u, bits);
                           },
                           destroy};
    EXPECT_GT(Sweep(import, secrets), 10);

    // Decryption: the context stays as it was and usable.
    const Bytes message(20, 0x42), random(64, 0x17);
    for (uint32_t padding : {ZQ_RSA_PAD_PKCS1, ZQ_RSA_PAD_OAEP, ZQ_RSA_PAD_NONE}) {
        const Bytes in = padding == ZQ_RSA_PAD_NONE ? Bytes(64, 0x05) : message;
        Bytes ct(64), pt;
        uint32_t rl = 64, ol = 64;
        ASSERT_EQ(ZQ_S_OK, CryptoAsymEncrypt(k, padding, in.data(), static_cast<uint32_t>(in.size()), random.data(),
                                             &rl, ct.data(), &ol));
        const Bytes contextBefore(kept.begin(), kept.begin() + contextSize);
        uint32_t length = 0;
        const Operation decrypt{
            padding == ZQ_RSA_PAD_PKCS1 ? "RSA decryption, PKCS#1 v1.5"
            : padding == ZQ_RSA_PAD_OAEP ? "RSA decryption, OAEP"
                                         : "RSA decryption, raw",
            {ZQ_E_OUT_OF_MEMORY, ZQ_E_CRYPTO_FAILED},
            [&] {
                pt.assign(64, 0xEE);
                length = 64;
            },
            [&] { return CryptoAsymDecrypt(k, padding, ct.data(), 64, pt.data(), &length); },
            [&](ZQ_RESULT) {
                EXPECT_TRUE(std::equal(contextBefore.begin(), contextBefore.end(), kept.begin()));
                // Nothing of the message reached the output.
                EXPECT_EQ(pt.end(), std::search(pt.begin(), pt.end(), in.begin(), in.begin() + 8));
            },
            [&] {
                ASSERT_EQ(in.size(), length);
                EXPECT_TRUE(std::equal(in.begin(), in.end(), pt.begin()));
            },
            [] {}};
        EXPECT_GT(Sweep(decrypt, secrets), 5);
        // Usable after every refusal.
        length = 64;
        EXPECT_EQ(ZQ_S_OK, CryptoAsymDecrypt(k, padding, ct.data(), 64, pt.data(), &length));
    }
    EXPECT_EQ(ZQ_S_OK, CryptoAsymDestroy(k));

    // The search sees a block released unwiped (below OpenSSL's release,
    // which wipes).
    keygentest::StartCapture();
    void* leak = ZQ_platform_alloc(secrets[2].second.size());
    std::memcpy(leak, secrets[2].second.data(), secrets[2].second.size());
    ZQ_platform_free(leak);
    EXPECT_EQ(1u, Lingering(keygentest::StopCapture(), secrets).size());
}

struct EcKeyBuffer {
    uint64_t words[4] = {};
    ZqEcKey* key = nullptr;
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words); }
    void* pointer() {
        void* p;
        std::memcpy(&p, bytes() + 8, sizeof p);
        return p;
    }
};

// EC key generation, the EC state import and ECDH on each curve.
TEST_F(AllocationSweep, EcGenerationImportAndDerivation) {
    for (uint32_t curve : {ZQ_EC_CURVE_SECP192K1, ZQ_EC_CURVE_SECP224K1, ZQ_EC_CURVE_SECP384R1}) {
        const std::string name = "curve " + std::to_string(curve);
        uint64_t paramsWords[2] = {};
        uint32_t size = sizeof paramsWords;
        ZqEcParams* params = nullptr;
        ASSERT_EQ(ZQ_S_OK, CryptoEcParamsCreate(ZQ_ALG_EC, curve, paramsWords, &size, &params));
        // The reference pair from a context of one seed, and a peer.
        EcKeyBuffer reference, peer;
        Context c;
        ASSERT_EQ(ZQ_S_OK, c.Create(31));
        size = 16;
        ASSERT_EQ(ZQ_S_OK, CryptoEcGenerateKey(params, c.h, reference.bytes(), &size, &reference.key));
        ASSERT_EQ(ZQ_S_OK, CryptoRngDestroy(c.h));
        ASSERT_EQ(ZQ_S_OK, c.Create(32));
        size = 16;
        ASSERT_EQ(ZQ_S_OK, CryptoEcGenerateKey(params, c.h, peer.bytes(), &size, &peer.key));
        ASSERT_EQ(ZQ_S_OK, CryptoRngDestroy(c.h));
        Bytes scalar(64), peerPublic(64), secret(64), state(256);
        uint32_t scalarLength = 64, peerLength = 64, secretLength = 64, stateLength = 256;
        ASSERT_EQ(ZQ_S_OK, CryptoEcGetPrivateKey(reference.key, scalar.data(), &scalarLength));
        scalar.resize(scalarLength);
        ASSERT_EQ(ZQ_S_OK, CryptoEcGetPublicKey(peer.key, peerPublic.data(), &peerLength));
        peerPublic.resize(peerLength);
        ASSERT_EQ(ZQ_S_OK,
                  CryptoEcDeriveSecret(reference.key, peerPublic.data(), peerLength, secret.data(), &secretLength));
        const uint32_t c8 = curve == ZQ_EC_CURVE_SECP192K1 ? 24 : curve == ZQ_EC_CURVE_SECP224K1 ? 28 : 48;
        secret.resize(c8);
        ASSERT_EQ(ZQ_S_OK, CryptoEcExportState(reference.key, ZQ_KEY_EXPORT_FULL, state.data(), &stateLength));
        state.resize(stateLength);
        const std::vector<std::pair<std::string, Bytes>> secrets = {{"EC scalar", scalar},
                                                                    {"shared secret", secret}};

        EcKeyBuffer made;
        const auto fresh = [&] {
            made = EcKeyBuffer();
            size = 16;
        };
        const auto refusedObject = [&](ZQ_RESULT) {
            EXPECT_EQ(nullptr, made.key) << "a handle returned";
            EXPECT_EQ(nullptr, made.pointer()) << "a library key left in the buffer";
        };
        const auto destroy = [&] {
            if (made.key != nullptr) {
                EXPECT_EQ(ZQ_S_OK, CryptoEcKeyDestroy(made.key));
            }
        };
        const auto sameScalar = [&] {
            Bytes s(64);
            uint32_t l = 64;
            EXPECT_EQ(ZQ_S_OK, CryptoEcGetPrivateKey(made.key, s.data(), &l));
            s.resize(l);
            EXPECT_EQ(scalar, s);
        };
        const std::string generateName = "EC key generation, " + name;
        const Operation generate{generateName.c_str(),
                                 {ZQ_E_OUT_OF_MEMORY, ZQ_E_CRYPTO_FAILED},
                                 [&] {
                                     fresh();
                                     ASSERT_EQ(ZQ_S_OK, c.Create(31));
                                 },
                                 [&] { return CryptoEcGenerateKey(params, c.h, made.bytes(), &size, &made.key); },
                                 [&](ZQ_RESULT r) {
                                     refusedObject(r);
                                     // The object keeps its algorithm and curve.
                                     EXPECT_EQ(0, std::memcmp(made.bytes(), paramsWords, 8));
                                 },
                                 sameScalar,
                                 [&] {
                                     destroy();
                                     EXPECT_EQ(ZQ_S_OK, CryptoRngDestroy(c.h));
                                 }};
        EXPECT_GT(Sweep(generate, secrets), 5);

        const std::string importName = "EC state import, " + name;
        const Operation import{importName.c_str(),
                               {ZQ_E_OUT_OF_MEMORY, ZQ_E_CRYPTO_FAILED, ZQ_E_INVALID_ARG},
                               fresh,
                               [&] {
                                   return CryptoEcImportState(state.data(), stateLength, made.bytes(), &size,
                                                              &made.key);
                               },
                               refusedObject,
                               sameScalar,
                               destroy};
        EXPECT_GT(Sweep(import, secrets), 2);

        Bytes out;
        uint32_t outLength = 0;
        const std::string deriveName = "ECDH, " + name;
        const Operation derive{deriveName.c_str(),
                               {ZQ_E_OUT_OF_MEMORY, ZQ_E_INVALID_ARG},
                               [&] {
                                   out.assign(64, 0xEE);
                                   outLength = 64;
                               },
                               [&] {
                                   return CryptoEcDeriveSecret(reference.key, peerPublic.data(), peerLength,
                                                               out.data(), &outLength);
                               },
                               [&](ZQ_RESULT) {
                                   EXPECT_EQ(64u, outLength);
                                   EXPECT_EQ(out.end(), std::search(out.begin(), out.end(), secret.begin(),
                                                                    secret.begin() + 12))
                                       << "the shared secret in the output of a failed derivation";
                               },
                               [&] { EXPECT_TRUE(std::equal(secret.begin(), secret.end(), out.begin())); },
                               [] {}};
        EXPECT_GT(Sweep(derive, secrets), 2);

        EXPECT_EQ(ZQ_S_OK, CryptoEcKeyDestroy(reference.key));
        EXPECT_EQ(ZQ_S_OK, CryptoEcKeyDestroy(peer.key));
        EXPECT_EQ(ZQ_S_OK, CryptoEcParamsDestroy(params));
    }
}

// The first call of each kind in a process: the library sets parts of itself
// up on first use, and a refusal inside such a one-time set-up must not
// leave it failed for later calls. Each n runs in a child of its own (this
// process does nothing with the module), refuses the n-th allocation of the
// first call and then calls again without a refusal, which must succeed.
struct FirstUse {
    const char* name;
    std::function<void()> setUp;         // not counted, nothing refused
    std::function<ZQ_RESULT()> call;
};

// Child exit codes: 0 refused and recovered, 2 the call allocates fewer
// than n times, 1 the second call failed, 3 the set-up failed.
int FirstUseChild(const FirstUse& u, long n) {
    if (zq::module::CoreInitialize() != ZQ_S_OK || CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1) != ZQ_S_OK) return 3;
    u.setUp();
    const long before = keygentest::Allocations();
    keygentest::FailAllocation(n);
    const ZQ_RESULT first = u.call();
    keygentest::FailAllocation(0);
    if (keygentest::Allocations() - before < n) return first == ZQ_S_OK ? 2 : 1;
    const ZQ_RESULT second = u.call();
    if (second == ZQ_S_OK) return 0;
    std::fprintf(stderr, "%s: first call 0x%08x, second call 0x%08x\n", u.name, static_cast<unsigned>(first),
                 static_cast<unsigned>(second));
    return 1;
}

TEST(FirstUse, ARefusalDuringTheFirstCallLeavesNothingBroken) {
    static Bytes blob, ct(64), out(1024), state(2048), ecState(256), peer(64);
    static uint32_t ecStateLength = 0, peerLength = 0;
    static uint64_t buffer[256], ecParams[2], ecKey[4], ecMade[4];
    static Context rng;
    static ZqAsymContext* asym = nullptr;
    static ZqEcParams* params = nullptr;
    static ZqEcKey* key = nullptr;
    blob = zqtest::VectorRsaKeyBlob();
    const auto loadKey = [] {
        uint32_t size = sizeof buffer;
        EXPECT_EQ(ZQ_S_OK, CryptoAsymCreate(ZQ_ALG_RSA, 0, blob.data(), static_cast<uint32_t>(blob.size()), buffer,
                                            &size, &asym));
    };
    const auto withCiphertext = [loadKey](uint32_t padding) {
        return [loadKey, padding] {
            loadKey();
            const Bytes m(padding == ZQ_RSA_PAD_NONE ? 64 : 20, 0x05), random(64, 0x17);
            uint32_t rl = 64, ol = 64;
            EXPECT_EQ(ZQ_S_OK, CryptoAsymEncrypt(asym, padding, m.data(), static_cast<uint32_t>(m.size()),
                                                 random.data(), &rl, ct.data(), &ol));
        };
    };
    const auto decrypt = [](uint32_t padding) {
        return [padding] {
            uint32_t length = 64;
            return CryptoAsymDecrypt(asym, padding, ct.data(), 64, out.data(), &length);
        };
    };
    const auto ecSetUp = [](bool withKey) {
        return [withKey] {
            EXPECT_EQ(ZQ_S_OK, rng.Create(41));
            uint32_t size = sizeof ecParams;
            EXPECT_EQ(ZQ_S_OK, CryptoEcParamsCreate(ZQ_ALG_EC, ZQ_EC_CURVE_SECP224K1, ecParams, &size, &params));
            if (!withKey) return;
            size = sizeof ecKey;
            EXPECT_EQ(ZQ_S_OK, CryptoEcGenerateKey(params, rng.h, ecKey, &size, &key));
            ecStateLength = static_cast<uint32_t>(ecState.size());
            EXPECT_EQ(ZQ_S_OK, CryptoEcExportState(key, ZQ_KEY_EXPORT_FULL, ecState.data(), &ecStateLength));
            peerLength = static_cast<uint32_t>(peer.size());
            EXPECT_EQ(ZQ_S_OK, CryptoEcGetPublicKey(key, peer.data(), &peerLength));
        };
    };
    const std::vector<FirstUse> uses = {
        {"RSA key loading", [] {},
         [] {
             uint32_t size = sizeof buffer;
             return CryptoAsymCreate(ZQ_ALG_RSA, 0, blob.data(), static_cast<uint32_t>(blob.size()), buffer, &size,
                                     &asym);
         }},
        {"RSA decryption, PKCS#1 v1.5", withCiphertext(ZQ_RSA_PAD_PKCS1), decrypt(ZQ_RSA_PAD_PKCS1)},
        {"RSA decryption, OAEP", withCiphertext(ZQ_RSA_PAD_OAEP), decrypt(ZQ_RSA_PAD_OAEP)},
        {"RSA decryption, raw", withCiphertext(ZQ_RSA_PAD_NONE), decrypt(ZQ_RSA_PAD_NONE)},
        {"asymmetric state import",
         [loadKey] {
             loadKey();
             uint32_t size = static_cast<uint32_t>(state.size());
             EXPECT_EQ(ZQ_S_OK, CryptoAsymExportState(asym, ZQ_KEY_EXPORT_FULL, state.data(), &size));
             state.resize(size);
         },
         [] {
             uint32_t size = sizeof buffer;
             ZqAsymContext* h = nullptr;
             return CryptoAsymImportState(state.data(), static_cast<uint32_t>(state.size()), buffer, &size, &h);
         }},
        {"RSA key generation", [] { EXPECT_EQ(ZQ_S_OK, rng.Create(42)); },
         [] {
             uint32_t size = static_cast<uint32_t>(out.size());
             return CryptoAsymGenerateKey(ZQ_ALG_RSA, 256, 65537, rng.h, out.data(), &size);
         }},
        {"EC key generation", ecSetUp(false),
         [] {
             uint32_t size = sizeof ecMade;
             ZqEcKey* made = nullptr;
             return CryptoEcGenerateKey(params, rng.h, ecMade, &size, &made);
         }},
        {"EC state import", ecSetUp(true),
         [] {
             uint32_t size = sizeof ecMade;
             ZqEcKey* made = nullptr;
             return CryptoEcImportState(ecState.data(), ecStateLength, ecMade, &size, &made);
         }},
        {"ECDH", ecSetUp(true),
         [] {
             uint32_t length = 64;
             return CryptoEcDeriveSecret(key, peer.data(), peerLength, out.data(), &length);
         }},
    };
    for (const FirstUse& u : uses) {
        long n = 1;
        for (; n < 5000; ++n) {
            const pid_t child = fork();
            ASSERT_NE(-1, child);
            if (child == 0) _exit(FirstUseChild(u, n));
            int status = 0;
            ASSERT_EQ(child, waitpid(child, &status, 0));
            ASSERT_TRUE(WIFEXITED(status)) << u.name << ", allocation " << n;
            const int code = WEXITSTATUS(status);
            if (code == 2) break;
            ASSERT_NE(3, code) << u.name << ": set-up failed";
            EXPECT_EQ(0, code) << u.name << ": a refusal of the first call's allocation " << n
                               << " left the next call failing";
            if (code != 0) break;
        }
        std::cout << u.name << ", first call in a process: " << n - 1 << " allocation points refused\n";
        EXPECT_GT(n, 2) << u.name;
    }
}

}  // namespace
