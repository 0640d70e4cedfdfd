// Constant-time evidence: runs the module's secret-handling paths under
// Valgrind's memcheck with every secret input marked undefined, so that a
// branch or a memory index that depends on a secret is reported as a use of
// an undefined value (scripts/check-ct.sh fails on any report that the
// suppression file tests/ct/ct.supp does not name with its reason).
//
// Results the caller legitimately learns (a slot's result code, the output
// bytes) are marked defined again before the harness looks at them; nothing
// else is. Each section names what it marks secret.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "digest/zq_digest_slots.h"
#include "digest/zq_mac_slots.h"
#include "digest/zq_pbkdf2.h"
#include "ec/zq_ec_slots.h"
#include "rng/zq_rng_slots.h"
#include "rsa/zq_asym_generate_key.h"
#include "rsa/zq_asym_slots.h"
#include "symmetric/zq_aes_block.h"
#include "rng/zq_cipher_generate_key.h"
#include "symmetric/zq_cipher_slots.h"
#include "zq_key_strength.h"
#include "zq_module_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

int g_failures = 0;

void Secret(const void* p, size_t n) { VALGRIND_MAKE_MEM_UNDEFINED(p, n); }
void Public(const void* p, size_t n) { VALGRIND_MAKE_MEM_DEFINED(p, n); }

// A slot's result is public: the caller branches on it.
void Expect(ZQ_RESULT r, const char* what) {
    Public(&r, sizeof r);
    if (r != ZQ_S_OK) {
        std::fprintf(stderr, "ct: %s failed: 0x%08x\n", what, static_cast<unsigned>(r));
        ++g_failures;
    }
}

Bytes Pattern(size_t n, unsigned seed) {
    Bytes b;
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(seed * 29u + i * 13u + (i >> 3)));
    return b;
}

// A key the strength rule accepts: only the last 7 bytes of each piece set.
Bytes WeakKey(uint32_t pieceBytes, uint32_t pieces, unsigned seed) {
    Bytes k(size_t{pieceBytes} * pieces, 0);
    for (uint32_t p = 0; p < pieces; ++p)
        for (uint32_t i = pieceBytes - 7; i < pieceBytes; ++i)
            k[size_t{p} * pieceBytes + i] = static_cast<uint8_t>(seed + 3 * i + p + 1);
    return k;
}

ZqRngContext* MakeRng(Bytes& buffer, const Bytes& entropy, const Bytes& nonce, uint32_t type, uint32_t bits) {
    uint32_t size = 0;
    ZqRngContext* rng = nullptr;
    CryptoRngCreate(type, bits, entropy.data(), static_cast<uint32_t>(entropy.size()), nonce.data(),
                    static_cast<uint32_t>(nonce.size()), nullptr, 0, nullptr, &size, &rng);
    buffer.assign(size, 0);
    Expect(CryptoRngCreate(type, bits, entropy.data(), static_cast<uint32_t>(entropy.size()), nonce.data(),
                           static_cast<uint32_t>(nonce.size()), nullptr, 0, buffer.data(), &size, &rng),
           "CryptoRngCreate");
    return rng;
}

// The key-strength check over a secret key: its verdict is public (it is
// the result code of the slot that asked), its work must not depend on the key.
void KeyStrength() {
    for (uint32_t pieces : {1u, 2u}) {
        Bytes ok = WeakKey(32, pieces, 5), bad = ok;
        bad[3] = 0x80;
        Secret(ok.data(), ok.size());
        Secret(bad.data(), bad.size());
        ZQ_RESULT a = zq::CheckKeyStrength(pieces, static_cast<uint32_t>(ok.size()), ok.data());
        ZQ_RESULT b = zq::CheckKeyStrength(pieces, static_cast<uint32_t>(bad.size()), bad.data());
        Public(&a, sizeof a);
        Public(&b, sizeof b);
        if (a != ZQ_S_OK || b != ZQ_E_NO_MATCH) ++g_failures;
        Expect(zq::LimitKeyStrength(pieces, static_cast<uint32_t>(bad.size()), bad.data()), "LimitKeyStrength");
    }
}

// AES in every mode over a secret key and secret data, through the slots
// (the AES-NI path wherever the processor Valgrind presents has it).
void Aes() {
    const struct {
        uint32_t mode, pieces;
    } kModes[] = {{ZQ_CIPHER_MODE_ECB, 1}, {ZQ_CIPHER_MODE_CBC, 1}, {ZQ_CIPHER_MODE_CFB128, 1},
                  {ZQ_CIPHER_MODE_CFB8, 1}, {ZQ_CIPHER_MODE_XTS, 2}};
    for (const auto& m : kModes)
        for (uint32_t bits : {128u, 256u}) {
            const Bytes key = WeakKey(bits / 8, m.pieces, bits + m.mode);
            Bytes in = Pattern(4096 + 16, m.mode), iv = Pattern(16, 77), out(in.size()), back(in.size());
            uint32_t size = 0;
            ZqCipherContext* c = nullptr;
            CryptoCipherCreate(ZQ_CIPHER_AES, m.mode, bits, key.data(), static_cast<uint32_t>(key.size()), nullptr,
                               &size, &c);
            Bytes buffer(size);
            Secret(key.data(), key.size());
            Secret(in.data(), in.size());
            Expect(CryptoCipherCreate(ZQ_CIPHER_AES, m.mode, bits, key.data(), static_cast<uint32_t>(key.size()),
                                      buffer.data(), &size, &c),
                   "CryptoCipherCreate");
            // Lengths chosen so that every mode takes them (XTS with a partial last block).
            const uint32_t length = m.mode == ZQ_CIPHER_MODE_XTS ? 4096 + 5 : 4096;
            uint32_t outLength = static_cast<uint32_t>(out.size()), backLength = outLength;
            const bool hasIv = m.mode != ZQ_CIPHER_MODE_ECB;
            Expect(CryptoCipherEncrypt(c, in.data(), length, hasIv ? iv.data() : nullptr, hasIv ? 16 : 0, out.data(),
                                       &outLength),
                   "CryptoCipherEncrypt");
            Expect(CryptoCipherDecrypt(c, out.data(), length, hasIv ? iv.data() : nullptr, hasIv ? 16 : 0, back.data(),
                                       &backLength),
                   "CryptoCipherDecrypt");
            Public(back.data(), back.size());
            Public(in.data(), in.size());
            if (std::memcmp(back.data(), in.data(), length) != 0) ++g_failures;
            Expect(CryptoCipherDestroy(c), "CryptoCipherDestroy");
        }
}

// Digests (SHA-1, SHA-2, SHA-3) over secret messages, HMAC with secret keys
// of every length class, PBKDF2 with a secret password.
void DigestsAndMacs() {
    const struct {
        uint32_t family, bits;
    } kDigests[] = {{ZQ_DIGEST_SHA1, 160}, {ZQ_DIGEST_SHA2, 256}, {ZQ_DIGEST_SHA2, 512},
                    {ZQ_DIGEST_SHA3, 224}, {ZQ_DIGEST_SHA3, 256}, {ZQ_DIGEST_SHA3, 384}, {ZQ_DIGEST_SHA3, 512}};
    for (const auto& d : kDigests) {
        Bytes msg = Pattern(1000, d.bits), out(64);
        uint32_t size = 0;
        ZqDigestContext* ctx = nullptr;
        CryptoDigestCreate(d.family, d.bits, nullptr, &size, &ctx);
        Bytes buffer(size);
        Expect(CryptoDigestCreate(d.family, d.bits, buffer.data(), &size, &ctx), "CryptoDigestCreate");
        Secret(msg.data(), msg.size());
        Expect(CryptoDigestUpdate(ctx, msg.data(), 7), "CryptoDigestUpdate");
        Expect(CryptoDigestUpdate(ctx, msg.data() + 7, 993), "CryptoDigestUpdate");
        Expect(CryptoDigestFinal(ctx, out.data(), d.bits / 8), "CryptoDigestFinal");
        Expect(CryptoDigestDestroy(ctx), "CryptoDigestDestroy");
    }
    for (uint32_t bits : {256u, 512u})
        for (size_t keyLength : {16u, 64u, 200u}) {  // shorter than, as long as, longer than a block
            Bytes key = Pattern(keyLength, 9), msg = Pattern(300, 3), out(64), dk(40), password = Pattern(13, 4),
                  salt = Pattern(16, 6);
            uint32_t size = 0;
            ZqMacContext* mac = nullptr;
            CryptoMacCreate(ZQ_DIGEST_SHA2, ZQ_MAC_VARIANT_HMAC, bits, nullptr, 0, nullptr, &size, &mac);
            Bytes buffer(size);
            Secret(key.data(), key.size());
            Secret(msg.data(), msg.size());
            Secret(password.data(), password.size());
            Expect(CryptoMacCreate(ZQ_DIGEST_SHA2, ZQ_MAC_VARIANT_HMAC, bits, key.data(),
                                   static_cast<uint32_t>(key.size()), buffer.data(), &size, &mac),
                   "CryptoMacCreate");
            Expect(CryptoMacUpdate(mac, msg.data(), static_cast<uint32_t>(msg.size())), "CryptoMacUpdate");
            Expect(CryptoMacFinal(mac, out.data(), bits / 8), "CryptoMacFinal");
            Expect(CryptoMacInit(mac, key.data(), static_cast<uint32_t>(key.size())), "CryptoMacInit");
            Expect(CryptoPbkdf2Derive(mac, password.data(), static_cast<uint32_t>(password.size()), salt.data(),
                                      static_cast<uint32_t>(salt.size()), 3, dk.data(), static_cast<uint32_t>(dk.size())),
                   "CryptoPbkdf2Derive");
            Expect(CryptoMacDestroy(mac), "CryptoMacDestroy");
        }
}

// Every generator with secret entropy, nonce and additional input: the
// instantiation, the entropy test's comparison of the seed blocks, generate
// with the output test's comparison, reseed, and a cipher key drawn from it.
void Generators() {
    const struct {
        uint32_t type, bits, entropy, nonce;
    } kAll[] = {{ZQ_RNG_HASH_SHA1, 160, 36, 8},  {ZQ_RNG_HASH_SHA2, 256, 64, 16}, {ZQ_RNG_HMAC_SHA1, 160, 36, 8},
                {ZQ_RNG_HMAC_SHA2, 256, 64, 16}, {ZQ_RNG_CTR_AES, 128, 48, 0},    {ZQ_RNG_CTR_AES, 256, 64, 0},
                {ZQ_RNG_CTR_AES_DF, 128, 32, 8}, {ZQ_RNG_CTR_AES_DF, 256, 48, 16}};
    for (const auto& g : kAll) {
        Bytes entropy = Pattern(g.entropy, g.type * 7 + g.bits), nonce = Pattern(g.nonce, 40), adin = Pattern(24, 2),
              out(300), buffer, reseed = Pattern(g.entropy, g.bits + 1), key(16);
        Secret(entropy.data(), entropy.size());
        Secret(nonce.data(), nonce.size());
        Secret(adin.data(), adin.size());
        Secret(reseed.data(), reseed.size());
        ZqRngContext* rng = MakeRng(buffer, entropy, nonce, g.type, g.bits);
        Expect(CryptoRngGenerate(rng, adin.data(), static_cast<uint32_t>(adin.size()), 300, out.data(), nullptr),
               "CryptoRngGenerate");
        Expect(CryptoRngReseed(rng, reseed.data(), static_cast<uint32_t>(reseed.size()), adin.data(), 8),
               "CryptoRngReseed");
        Expect(CryptoRngGenerate(rng, nullptr, 0, 17, out.data(), nullptr), "CryptoRngGenerate");
        uint32_t keyLength = static_cast<uint32_t>(key.size());
        Expect(CryptoCipherGenerateKey(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_CBC, 128, rng, key.data(), &keyLength),
               "CryptoCipherGenerateKey");
        Expect(CryptoRngDestroy(rng), "CryptoRngDestroy");
    }
}

// RSA private-key operations: the private components of the key blob are
// secret (and so is the ciphertext's plaintext). The key itself is made
// here by the module from a public seed; only its use is under test.
void Rsa() {
    Expect(CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1), "CryptoSetParameter");
    Bytes rngBuffer;
    ZqRngContext* rng = MakeRng(rngBuffer, Pattern(64, 11), Pattern(16, 12), ZQ_RNG_HMAC_SHA2, 256);
    uint32_t blobSize = 0;
    CryptoAsymGenerateKey(ZQ_ALG_RSA, 512, 65537, rng, nullptr, &blobSize);
    Bytes blob(blobSize);
    Expect(CryptoAsymGenerateKey(ZQ_ALG_RSA, 512, 65537, rng, blob.data(), &blobSize), "CryptoAsymGenerateKey");
    blob.resize(blobSize);
    RsaKeyComponents parts;
    Expect(CryptoRsaBlobParse(CryptoBuffer{blob.data(), blobSize}, &parts), "CryptoRsaBlobParse");
    for (const RsaKeyComponent* c : {&parts.privateExponent, &parts.prime1, &parts.prime2, &parts.exponent1,
                                     &parts.exponent2, &parts.coefficient})
        Secret(c->data, c->length);

    for (uint32_t padding : {ZQ_RSA_PAD_NONE, ZQ_RSA_PAD_PKCS1, ZQ_RSA_PAD_OAEP}) {
        uint32_t size = 0;
        ZqAsymContext* ctx = nullptr;
        CryptoAsymCreate(ZQ_ALG_RSA, padding, blob.data(), blobSize, nullptr, &size, &ctx);
        Bytes buffer(size);
        Expect(CryptoAsymCreate(ZQ_ALG_RSA, padding, blob.data(), blobSize, buffer.data(), &size, &ctx),
               "CryptoAsymCreate");
        const size_t messageLength = padding == ZQ_RSA_PAD_NONE ? 64 : padding == ZQ_RSA_PAD_PKCS1 ? 53 : 22;
        Bytes message = Pattern(messageLength, 21), random = Pattern(64, 22), cipher(64), plain(64);
        if (padding == ZQ_RSA_PAD_NONE) message[0] = 0;
        for (auto& b : random) b |= 1;  // PKCS#1 padding bytes are non-zero
        uint32_t randomLength = padding == ZQ_RSA_PAD_NONE ? 0 : padding == ZQ_RSA_PAD_PKCS1 ? 8 : 20;
        uint32_t cipherLength = 64, plainLength = 64;
        Expect(CryptoAsymEncrypt(ctx, padding, message.data(), static_cast<uint32_t>(message.size()),
                                 randomLength ? random.data() : nullptr, &randomLength, cipher.data(), &cipherLength),
               "CryptoAsymEncrypt");
        Expect(CryptoAsymDecrypt(ctx, padding, cipher.data(), cipherLength, plain.data(), &plainLength),
               "CryptoAsymDecrypt");
        Public(&plainLength, sizeof plainLength);
        Public(plain.data(), plain.size());
        if (plainLength != messageLength || std::memcmp(plain.data(), message.data(), messageLength) != 0)
            ++g_failures;
        Expect(CryptoAsymDestroy(ctx), "CryptoAsymDestroy");
    }
    Expect(CryptoRngDestroy(rng), "CryptoRngDestroy");
}

// EC: the private scalar of an imported key is secret; ECDH with it and the
// output of the private key and of the shared secret.
void Ec() {
    Bytes rngBuffer;
    ZqRngContext* rng = MakeRng(rngBuffer, Pattern(64, 31), Pattern(16, 32), ZQ_RNG_HMAC_SHA2, 256);
    for (uint32_t curve : {ZQ_EC_CURVE_SECP192K1, ZQ_EC_CURVE_SECP224K1, ZQ_EC_CURVE_SECP384R1}) {
        uint32_t paramsSize = 0;
        ZqEcParams* params = nullptr;
        CryptoEcParamsCreate(ZQ_ALG_EC, curve, nullptr, &paramsSize, &params);
        Bytes paramsBuffer(paramsSize);
        Expect(CryptoEcParamsCreate(ZQ_ALG_EC, curve, paramsBuffer.data(), &paramsSize, &params),
               "CryptoEcParamsCreate");
        alignas(8) uint8_t ownBuffer[64], peerBuffer[64], importBuffer[64];
        uint32_t size = sizeof ownBuffer;
        ZqEcKey *own = nullptr, *peer = nullptr, *imported = nullptr;
        Expect(CryptoEcGenerateKey(params, rng, ownBuffer, &size, &own), "CryptoEcGenerateKey");
        size = sizeof peerBuffer;
        Expect(CryptoEcGenerateKey(params, rng, peerBuffer, &size, &peer), "CryptoEcGenerateKey");
        uint32_t blobSize = 0, peerLength = 0;
        CryptoEcExportState(own, ZQ_KEY_EXPORT_PRIVATE, nullptr, &blobSize);
        Bytes blob(blobSize);
        Expect(CryptoEcExportState(own, ZQ_KEY_EXPORT_PRIVATE, blob.data(), &blobSize), "CryptoEcExportState");
        CryptoEcGetPublicKey(peer, nullptr, &peerLength);
        Bytes peerPoint(peerLength);
        Expect(CryptoEcGetPublicKey(peer, peerPoint.data(), &peerLength), "CryptoEcGetPublicKey");
        // The blob's data: the public part (none here) and the scalar, after the 56-byte head.
        const uint32_t scalarLength = blobSize - 64;
        Secret(blob.data() + 56, scalarLength);
        size = sizeof importBuffer;
        Expect(CryptoEcImportState(blob.data(), blobSize, importBuffer, &size, &imported), "CryptoEcImportState");
        Bytes secret(64), scalar(64);
        uint32_t secretLength = 64, scalarOut = 64;
        Expect(CryptoEcDeriveSecret(imported, peerPoint.data(), peerLength, secret.data(), &secretLength),
               "CryptoEcDeriveSecret");
        Expect(CryptoEcGetPrivateKey(imported, scalar.data(), &scalarOut), "CryptoEcGetPrivateKey");
        Expect(CryptoEcKeyDestroy(imported), "CryptoEcKeyDestroy");
        Expect(CryptoEcKeyDestroy(own), "CryptoEcKeyDestroy");
        Expect(CryptoEcKeyDestroy(peer), "CryptoEcKeyDestroy");
        Expect(CryptoEcParamsDestroy(params), "CryptoEcParamsDestroy");
    }
    Expect(CryptoRngDestroy(rng), "CryptoRngDestroy");
}

// The control: a branch on a secret byte, which the check must report (run
// alone by scripts/check-ct.sh to show that the marking works).
void Control() {
    uint8_t key[16] = {1};
    Secret(key, sizeof key);
    volatile int taken = 0;
    if (key[0] & 1) taken = 1;
    (void)taken;
}

const struct {
    const char* name;
    void (*run)();
    bool byDefault;
} kSections[] = {{"key-strength", KeyStrength, true}, {"aes", Aes, true}, {"digest-mac", DigestsAndMacs, true},
                 {"rng", Generators, true},           {"rsa", Rsa, true}, {"ec", Ec, true},
                 {"control", Control, false}};

}  // namespace

int main(int argc, char** argv) {
    if (!RUNNING_ON_VALGRIND) std::fprintf(stderr, "ct: not under valgrind, nothing is checked\n");
#ifdef ZQ_TEST_HOOKS
    // The portable variant: the table AES that machines without AES-NI use.
    ZQ_test_force_portable_aes(1);
#endif
    if (zq::module::CoreInitialize() != ZQ_S_OK) return 2;
    std::fprintf(stderr, "ct: AES-NI %s\n", zq::symmetric::aes::UseAesNi() ? "used" : "not used");
    for (const auto& s : kSections) {
        bool wanted = argc < 2 && s.byDefault;
        for (int i = 1; i < argc; ++i) wanted |= std::string(argv[i]) == s.name;
        if (!wanted) continue;
        std::fprintf(stderr, "ct: section %s\n", s.name);
        s.run();
    }
    zq::module::CoreUninitialize();
    if (g_failures != 0) std::fprintf(stderr, "ct: %d operations failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
