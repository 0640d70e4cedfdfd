// Demo step of the typical road (order 750): RSA. The RSA switch, a key
// pair generated from a client-seeded RNG context, an asymmetric key
// context from the key blob, OAEP encryption on client random bytes and the
// decryption, the public part exported, and the destroys.
#include <sys/random.h>

#include <cstring>

#include "zqtool.h"

namespace {

// Takes an RSA key from generation through encryption and decryption, and asks for the size of its
// public blob. The whole road is one function whose ok flag gates each stage, so a failure skips
// the later stages but still reaches the destroys and CryptoUninitialize at the end. The generator
// feeds key generation, the key blob feeds the key context, and that context serves encryption,
// decryption and export. All state is local, so the step does not depend on the contexts of other
// steps.
void Show(const char* call, ZQ_RESULT r) {
    std::printf("  %-44s -> %s (0x%08X)\n", call, ZqResultName(r), static_cast<unsigned>(r));
}

// Zero bytes succeed without a system call. This matters for the encryption below, where the
// module decides how many random bytes it wants.
bool SystemBytes(zqtool::Bytes& out, size_t n) {
    out.assign(n, 0);
    return n == 0 || getrandom(out.data(), n, 0) == static_cast<ssize_t>(n);
}

bool DemoRsa() {
    const CryptoExportTable& t = zqtool::Table();
    ZQ_RESULT r;
    Show("CryptoInitialize()", r = t.CryptoInitialize());
    if (ZQ_FAILED(r)) return false;
    // The switch is set before any RSA call, and a failure here makes every later stage fall
    // through to the cleanup.
    Show("CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1)", r = t.CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
    bool ok = ZQ_SUCCEEDED(r);

    // Key generation draws from an RNG context the client seeds.
    RngLimits l;
    zqtool::Bytes entropy, nonce;
    std::vector<uint64_t> rngBuffer, keyBuffer;
    ZqRngContext* rng = nullptr;
    ZqAsymContext* key = nullptr;
    uint32_t size = 0;
    zqtool::Bytes blob;
    // The order of the && terms is needed: l is not initialized, so its fields may be read only
    // after CryptoRngGetLimits has succeeded.
    if (ok) ok = ZQ_SUCCEEDED(t.CryptoRngGetLimits(ZQ_RNG_HASH_SHA2, 256, &l)) &&
                 SystemBytes(entropy, l.minEntropy) && SystemBytes(nonce, l.minNonce);
    if (ok) {
        t.CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, entropy.data(), l.minEntropy, nonce.data(), l.minNonce, nullptr, 0,
                          nullptr, &size, &rng);
        rngBuffer.assign(size / 8 + 1, 0);
        Show("CryptoRngCreate(HASH_SHA2, 256)",
             r = t.CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, entropy.data(), l.minEntropy, nonce.data(), l.minNonce,
                                   nullptr, 0, rngBuffer.data(), &size, &rng));
        std::fill(entropy.begin(), entropy.end(), 0);
        ok = ZQ_SUCCEEDED(r);
        // The destroy at the end looks only at the handle, so it is set to null when no context
        // was made.
        if (!ok) rng = nullptr;
    }
    // The table entry can be null in a library without RSA key generation. The step then reports
    // this and counts as failed.
    if (ok && t.CryptoAsymGenerateKey != nullptr) {
        size = 0;
        Show("CryptoAsymGenerateKey(RSA, 512, 65537, null)",
             t.CryptoAsymGenerateKey(ZQ_ALG_RSA, 512, 65537, rng, nullptr, &size));
        std::printf("      key blob at most %u bytes\n", size);
        blob.assign(size, 0);
        Show("CryptoAsymGenerateKey(RSA, 512, 65537, out)",
             r = t.CryptoAsymGenerateKey(ZQ_ALG_RSA, 512, 65537, rng, blob.data(), &size));
        ok = ZQ_SUCCEEDED(r);
        // The size query gave an upper bound and the real call gives the length written. Cutting
        // the blob to that length matters because blob.size() is passed on as the key length.
        blob.resize(size);
    } else if (ok) {
        std::printf("      this library has no RSA key generation\n");
        ok = false;
    }
    if (ok) {
        size = 0;
        Show("CryptoAsymCreate(RSA, OAEP, blob, null)",
             t.CryptoAsymCreate(ZQ_ALG_RSA, ZQ_RSA_PAD_OAEP, blob.data(), static_cast<uint32_t>(blob.size()), nullptr,
                                &size, &key));
        std::printf("      context size %u\n", size);
        keyBuffer.assign(size / 8 + 1, 0);
        Show("CryptoAsymCreate(RSA, OAEP, blob, buffer)",
             r = t.CryptoAsymCreate(ZQ_ALG_RSA, ZQ_RSA_PAD_OAEP, blob.data(), static_cast<uint32_t>(blob.size()),
                                    keyBuffer.data(), &size, &key));
        // The blob contains the private key. From here on the work goes through the key context,
        // so the blob is cleared even if the create call failed.
        std::fill(blob.begin(), blob.end(), 0);
        ok = ZQ_SUCCEEDED(r);
        if (!ok) key = nullptr;
    }
    if (ok) {
        static const char kPlain[] = "RSA-OAEP through the export table";
        const uint32_t n = sizeof kPlain - 1;
        uint32_t randomLength = 0, outLength = 0;
        // With null for both the random bytes and the output, one call reports both lengths. A
        // 512-bit modulus makes 64-byte blocks; with a 20-byte hash, OAEP would leave 64 - 2 * 20
        // - 2 = 22 bytes in each, so 33 bytes would take two.
        Show("CryptoAsymEncrypt(33 bytes, sizes only)",
             t.CryptoAsymEncrypt(key, 0, kPlain, n, nullptr, &randomLength, nullptr, &outLength));
        std::printf("      %u random bytes and %u output bytes needed\n", randomLength, outLength);
        // Both buffers are sized here because the real encrypt call may change outLength. The
        // decrypted text is shorter than the ciphertext, so the same size is enough for back.
        zqtool::Bytes random, cipher(outLength), back(outLength);
        ok = SystemBytes(random, randomLength);
        if (ok) {
            Show("CryptoAsymEncrypt(33 bytes)",
                 r = t.CryptoAsymEncrypt(key, 0, kPlain, n, random.data(), &randomLength, cipher.data(), &outLength));
            ok = ZQ_SUCCEEDED(r);
        }
        if (ok) {
            std::printf("      ciphertext %s\n", zqtool::Hex(cipher.data(), outLength).c_str());
            uint32_t backLength = static_cast<uint32_t>(back.size());
            Show("CryptoAsymDecrypt(two blocks)",
                 r = t.CryptoAsymDecrypt(key, 0, cipher.data(), outLength, back.data(), &backLength));
            // The length is compared first, so memcmp looks at the n bytes only when the module
            // reported exactly that many.
            ok = ZQ_SUCCEEDED(r) && backLength == n && std::memcmp(back.data(), kPlain, n) == 0;
            std::printf("      round trip gives the plaintext back: %s\n", ok ? "yes" : "NO");
        }
        uint32_t pubSize = 0;
        // Asks just for the size; the result is printed and does not change ok.
        Show("CryptoAsymExportKey(PUBLIC, null)", t.CryptoAsymExportKey(key, ZQ_KEY_EXPORT_PUBLIC, nullptr, &pubSize));
        std::printf("      public key blob %u bytes\n", pubSize);
    }
    // Reached on success and failure alike. The contexts go before CryptoUninitialize, and their
    // buffers, being locals of this function, are still alive here.
    if (key != nullptr) Show("CryptoAsymDestroy()", t.CryptoAsymDestroy(key));
    if (rng != nullptr) Show("CryptoRngDestroy()", t.CryptoRngDestroy(rng));
    Show("CryptoUninitialize()", t.CryptoUninitialize());
    return ok;
}

ZQTOOL_DEMO_STEP(750, "RSA: key pair, key context, OAEP encrypt and decrypt", DemoRsa);

}  // namespace
