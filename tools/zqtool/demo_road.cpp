// Demo steps of the typical road (orders 400 to 800): an RNG context seeded
// by the client, a fresh AES key drawn from it, a cipher context with that
// key, encryption and decryption, the state blob out and back in, and the
// destroy of everything.
#include <sys/random.h>

#include <cstring>

#include "zqtool.h"

namespace {

// Walks one AES key through its life: a seeded generator produces the key, a cipher context
// encrypts and decrypts with it, and the context is exported and imported again. The steps pass
// their state through g_road, so each depends on the ones with lower order numbers. The first step
// initializes the module and the last one uninitializes it, which is why the steps between them do
// neither. Contexts are created in two calls, a size query with a null buffer and then the real
// call, and their buffers stay in g_road until the last step.
void Show(const char* call, ZQ_RESULT r) {
    std::printf("  %-44s -> %s (0x%08X)\n", call, ZqResultName(r), static_cast<unsigned>(r));
}

// What the road carries from step to step.
struct Road {
    // These buffers hold the contexts that the handles below refer to. They must not be resized or
    // freed while their context is in use, since the handles would then point at released memory.
    std::vector<uint64_t> rngBuffer, cipherBuffer, importBuffer;
    ZqRngContext* rng = nullptr;
    ZqCipherContext* cipher = nullptr;
    ZqCipherContext* imported = nullptr;
    zqtool::Bytes key;
};
// Lives for the whole process, because the steps are separate functions and have no other way to
// hand over contexts.
Road g_road;

// Makes a single getrandom call; fewer than n bytes counts as failure, and the rest of out then
// stays zero.
bool SystemBytes(zqtool::Bytes& out, size_t n) {
    out.assign(n, 0);
    return getrandom(out.data(), n, 0) == static_cast<ssize_t>(n);
}

// Leaves the module initialized and the generator in g_road for the later steps.
bool DemoRngContext() {
    const CryptoExportTable& t = zqtool::Table();
    ZQ_RESULT r;
    Show("CryptoInitialize()", r = t.CryptoInitialize());
    if (ZQ_FAILED(r)) return false;
    RngLimits l;
    Show("CryptoRngGetLimits(HMAC_SHA2, 256)", r = t.CryptoRngGetLimits(ZQ_RNG_HMAC_SHA2, 256, &l));
    if (ZQ_FAILED(r)) return false;
    std::printf("      entropy %u..%u bytes (one extra test block), nonce %u.., block %u\n", l.minEntropy,
                l.maxEntropy, l.minNonce, l.blockLength);
    // The module has no entropy source: the client brings entropy and nonce.
    zqtool::Bytes entropy, nonce;
    if (!SystemBytes(entropy, l.minEntropy) || !SystemBytes(nonce, l.minNonce)) return false;
    static const char kPers[] = "zqtool demo";
    uint32_t size = 0;
    // The result is printed but not tested: the call is made for size. The personalization length,
    // sizeof kPers - 1, is 11 and leaves out the terminating zero.
    Show("CryptoRngCreate(HMAC_SHA2, 256, null)",
         t.CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy.data(), l.minEntropy, nonce.data(), l.minNonce, kPers,
                           sizeof kPers - 1, nullptr, &size, &g_road.rng));
    std::printf("      context size %u\n", size);
    // Dividing by 8 and adding 1 yields enough 64-bit words for any size, with 8-byte alignment:
    // 20 bytes need 2.5 words and get 3. The exact byte count still goes to the module in size.
    g_road.rngBuffer.assign(size / 8 + 1, 0);
    Show("CryptoRngCreate(HMAC_SHA2, 256, buffer)",
         r = t.CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy.data(), l.minEntropy, nonce.data(), l.minNonce, kPers,
                               sizeof kPers - 1, g_road.rngBuffer.data(), &size, &g_road.rng));
    // The entropy is wiped before the result is looked at, so a failed create does not leave it in
    // memory.
    std::memset(entropy.data(), 0, entropy.size());
    if (ZQ_FAILED(r)) return false;
    uint8_t sample[16];
    uint32_t remaining = 0;
    Show("CryptoRngGenerate(16 bytes)", r = t.CryptoRngGenerate(g_road.rng, nullptr, 0, 16, sample, &remaining));
    if (ZQ_FAILED(r)) return false;
    std::printf("      %s, %u generate calls left before a reseed\n", zqtool::Hex(sample, 16).c_str(), remaining);
    // Both halves of this input are the same, as every byte is 0x5A. The call shows how the module
    // answers such a reseed, and the step returns true whatever the answer is.
    const zqtool::Bytes stuck(2 * l.blockLength, 0x5A);
    Show("CryptoRngReseed(two equal blocks)", t.CryptoRngReseed(g_road.rng, stuck.data(), static_cast<uint32_t>(stuck.size()), nullptr, 0));
    return true;
}

// Needs the generator from the first step. The key stays in g_road for the cipher step and is
// wiped by the last one.
bool DemoGenerateKey() {
    const CryptoExportTable& t = zqtool::Table();
    uint32_t length = 0;
    ZQ_RESULT r;
    Show("CryptoCipherGenerateKey(AES, CBC, 128, null)",
         t.CryptoCipherGenerateKey(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_CBC, 128, g_road.rng, nullptr, &length));
    std::printf("      key length %u\n", length);
    // The key buffer takes its length from the query above rather than from the 128 in the call,
    // so the module decides how long the key is.
    g_road.key.assign(length, 0);
    Show("CryptoCipherGenerateKey(AES, CBC, 128, out)",
         r = t.CryptoCipherGenerateKey(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_CBC, 128, g_road.rng, g_road.key.data(), &length));
    if (ZQ_FAILED(r)) return false;
    std::printf("      key %s (56 secret bits: the last 7 bytes)\n", zqtool::Hex(g_road.key).c_str());
    return true;
}

bool DemoCipher() {
    const CryptoExportTable& t = zqtool::Table();
    const uint32_t keyLength = static_cast<uint32_t>(g_road.key.size());
    uint32_t size = 0;
    ZQ_RESULT r;
    Show("CryptoCipherCreate(AES, CBC, 128, key, null)",
         t.CryptoCipherCreate(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_CBC, 128, g_road.key.data(), keyLength, nullptr, &size,
                              &g_road.cipher));
    std::printf("      context size %u\n", size);
    g_road.cipherBuffer.assign(size / 8 + 1, 0);
    Show("CryptoCipherCreate(AES, CBC, 128, key, buffer)",
         r = t.CryptoCipherCreate(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_CBC, 128, g_road.key.data(), keyLength,
                                  g_road.cipherBuffer.data(), &size, &g_road.cipher));
    if (ZQ_FAILED(r)) return false;
    static const char kPlain[] = "The typical road: 48 bytes of plaintext here!!";
    const uint32_t n = 48;
    uint8_t iv[16], cipherText[48], back[48];
    uint32_t ivLength = 16;
    std::memset(iv, 0, sizeof iv);
    // CBC needs a fresh, unpredictable IV for each message, so it comes from the generator and
    // replaces the zeros set above.
    Show("CryptoRngGenerate(16 bytes: the IV)", r = t.CryptoRngGenerate(g_road.rng, nullptr, 0, ivLength, iv, nullptr));
    if (ZQ_FAILED(r)) return false;
    uint32_t outLength = n;
    Show("CryptoCipherEncrypt(48 bytes)",
         r = t.CryptoCipherEncrypt(g_road.cipher, kPlain, n, iv, ivLength, cipherText, &outLength));
    if (ZQ_FAILED(r)) return false;
    std::printf("      ciphertext %s\n", zqtool::Hex(cipherText, n).c_str());
    // The encrypt call got this variable by address and may have changed it, so it is set to the
    // capacity of back again.
    outLength = n;
    // Decryption takes the same IV as encryption; with another one, CBC would return a wrong first
    // block.
    Show("CryptoCipherDecrypt(48 bytes)", r = t.CryptoCipherDecrypt(g_road.cipher, cipherText, n, iv, ivLength, back, &outLength));
    if (ZQ_FAILED(r)) return false;
    const bool same = std::memcmp(back, kPlain, n) == 0;
    std::printf("      round trip gives the plaintext back: %s\n", same ? "yes" : "NO");
    return same;
}

// Needs the cipher context from the previous step and leaves a second one, built from the blob, in
// g_road.
bool DemoStateBlob() {
    const CryptoExportTable& t = zqtool::Table();
    uint32_t blobLength = 0;
    ZQ_RESULT r;
    Show("CryptoCipherExportState(null)", t.CryptoCipherExportState(g_road.cipher, nullptr, &blobLength));
    std::printf("      blob length %u\n", blobLength);
    zqtool::Bytes blob(blobLength);
    Show("CryptoCipherExportState(blob)", r = t.CryptoCipherExportState(g_road.cipher, blob.data(), &blobLength));
    if (ZQ_FAILED(r)) return false;
    uint32_t size = 0;
    Show("CryptoCipherImportState(blob, null)",
         t.CryptoCipherImportState(blob.data(), blobLength, nullptr, &size, &g_road.imported));
    g_road.importBuffer.assign(size / 8 + 1, 0);
    Show("CryptoCipherImportState(blob, buffer)",
         r = t.CryptoCipherImportState(blob.data(), blobLength, g_road.importBuffer.data(), &size, &g_road.imported));
    // The blob carries the cipher state, so it is cleared as soon as the import has read it,
    // before the result is tested.
    std::fill(blob.begin(), blob.end(), 0);
    if (ZQ_FAILED(r)) return false;
    Show("CryptoCipherCompare(original, imported)", r = t.CryptoCipherCompare(g_road.cipher, g_road.imported));
    std::printf("      the imported context %s the original\n", r == ZQ_S_OK ? "equals" : "DIFFERS FROM");
    // Tests for ZQ_S_OK itself rather than with ZQ_SUCCEEDED, so any other success code counts as
    // a difference.
    return r == ZQ_S_OK;
}

bool DemoDestroy() {
    const CryptoExportTable& t = zqtool::Table();
    std::fill(g_road.key.begin(), g_road.key.end(), 0);
    // The null tests let this step run even when an earlier one stopped before making its context.
    if (g_road.imported != nullptr) Show("CryptoCipherDestroy(imported)", t.CryptoCipherDestroy(g_road.imported));
    if (g_road.cipher != nullptr) Show("CryptoCipherDestroy(original)", t.CryptoCipherDestroy(g_road.cipher));
    if (g_road.rng != nullptr) Show("CryptoRngDestroy()", t.CryptoRngDestroy(g_road.rng));
    uint8_t byte;
    // The handle is deliberately used after its destroy to show the result. rngBuffer has not been
    // released yet, so the handle still points at allocated memory; this call has to stay above
    // the reset of g_road.
    if (g_road.rng != nullptr)
        Show("CryptoRngGenerate(1 byte)  [destroyed]", t.CryptoRngGenerate(g_road.rng, nullptr, 0, 1, &byte, nullptr));
    // Frees the buffers and sets the handles to null, so running the step again would skip the
    // destroys.
    g_road = Road();
    Show("CryptoUninitialize()", t.CryptoUninitialize());
    return true;
}

ZQTOOL_DEMO_STEP(400, "RNG context seeded by the client", DemoRngContext);
ZQTOOL_DEMO_STEP(500, "a fresh AES key from the RNG context", DemoGenerateKey);
ZQTOOL_DEMO_STEP(600, "cipher context with the key: encrypt and decrypt", DemoCipher);
ZQTOOL_DEMO_STEP(700, "cipher state blob: export and import", DemoStateBlob);
ZQTOOL_DEMO_STEP(800, "destroy everything", DemoDestroy);

}  // namespace
