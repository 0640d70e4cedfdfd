// Demo steps of the digest family: a SHA-256 digest and an HMAC-SHA-256
// (order 200), a PBKDF2 derivation on a MAC context (order 300).
#include <cstring>

#include "zqtool.h"

namespace {

// Computes a SHA-256 digest, an HMAC and a PBKDF2 key through the module's export table and prints
// what the calls return. Each context takes two create calls: one with a null buffer to learn the
// size, then one with a vector of that size, which has to outlive the use of the context. Show
// only prints a result; the step tests it separately when it has to stop. The two steps share no
// state, so neither relies on the other having run.
void Show(const char* call, ZQ_RESULT r) {
    // The call text is padded to 44 columns but not cut: the 48-character PBKDF2 text below pushes
    // its arrow to the right.
    std::printf("  %-44s -> %s (0x%08X)\n", call, ZqResultName(r), static_cast<unsigned>(r));
}

bool DemoDigestAndMac() {
    const CryptoExportTable& t = zqtool::Table();
    static const char kMessage[] = "abc";
    uint32_t size = 0;
    ZqDigestContext* d = nullptr;
    ZQ_RESULT r;
    Show("CryptoDigestCreate(SHA2, 256, null)", r = t.CryptoDigestCreate(ZQ_DIGEST_SHA2, 256, nullptr, &size, &d));
    std::printf("      context size %u\n", size);
    std::vector<uint8_t> dbuf(size);
    Show("CryptoDigestCreate(SHA2, 256, buffer)", r = t.CryptoDigestCreate(ZQ_DIGEST_SHA2, 256, dbuf.data(), &size, &d));
    if (ZQ_FAILED(r)) return false;
    Show("CryptoDigestUpdate(\"abc\")", r = t.CryptoDigestUpdate(d, kMessage, 3));
    uint8_t out[32];
    Show("CryptoDigestFinal(32 bytes)", r = t.CryptoDigestFinal(d, out, 32));
    if (ZQ_FAILED(r)) return false;
    std::printf("      SHA-256(\"abc\") = %s\n", zqtool::Hex(out, 32).c_str());
    // This call comes after Final on purpose, to show the result for a finished context; it is
    // printed and does not affect the step's outcome.
    Show("CryptoDigestUpdate(\"abc\")  [finished]", t.CryptoDigestUpdate(d, kMessage, 3));
    Show("CryptoDigestDestroy()", t.CryptoDigestDestroy(d));

    static const char kKey[] = "Jefe";
    static const char kData[] = "what do ya want for nothing?";
    ZqMacContext* m = nullptr;
    Show("CryptoMacCreate(SHA2, 0, 256, null)", r = t.CryptoMacCreate(ZQ_DIGEST_SHA2, 0, 256, nullptr, 0, nullptr, &size, &m));
    std::printf("      context size %u\n", size);
    std::vector<uint8_t> mbuf(size);
    // The key length 4 counts the letters of "Jefe" without the terminating zero.
    Show("CryptoMacCreate(SHA2, 0, 256, \"Jefe\")",
         r = t.CryptoMacCreate(ZQ_DIGEST_SHA2, 0, 256, kKey, 4, mbuf.data(), &size, &m));
    if (ZQ_FAILED(r)) return false;
    Show("CryptoMacUpdate(\"what do ya want ...\")", t.CryptoMacUpdate(m, kData, std::strlen(kData)));
    Show("CryptoMacFinal(32 bytes)", r = t.CryptoMacFinal(m, out, 32));
    if (ZQ_FAILED(r)) return false;
    std::printf("      HMAC-SHA-256 = %s\n", zqtool::Hex(out, 32).c_str());
    Show("CryptoMacFinal(31 bytes)", t.CryptoMacFinal(m, out, 31));
    Show("CryptoMacDestroy()", t.CryptoMacDestroy(m));
    return true;
}

bool DemoPbkdf2() {
    const CryptoExportTable& t = zqtool::Table();
    uint32_t size = 0;
    ZqMacContext* m = nullptr;
    t.CryptoMacCreate(ZQ_DIGEST_SHA2, 0, 256, nullptr, 0, nullptr, &size, &m);
    std::vector<uint8_t> mbuf(size);
    ZQ_RESULT r;
    Show("CryptoMacCreate(SHA2, 0, 256, no key)", r = t.CryptoMacCreate(ZQ_DIGEST_SHA2, 0, 256, nullptr, 0, mbuf.data(), &size, &m));
    if (ZQ_FAILED(r)) return false;
    uint8_t key[16];
    Show("CryptoPbkdf2Derive(\"password\", \"salt\", 4096, 16)",
         r = t.CryptoPbkdf2Derive(m, "password", 8, "salt", 4, 4096, key, sizeof key));
    if (ZQ_FAILED(r)) return false;
    std::printf("      derived (56 bits kept) = %s\n", zqtool::Hex(key, sizeof key).c_str());
    // Asks for 7 bytes instead of 16. It runs after the derived key is printed, so nothing it
    // writes to the buffer can change that output.
    Show("CryptoPbkdf2Derive(..., 7 bytes)", t.CryptoPbkdf2Derive(m, "password", 8, "salt", 4, 4096, key, 7));
    Show("CryptoMacDestroy()", t.CryptoMacDestroy(m));
    return true;
}

ZQTOOL_DEMO_STEP(200, "a digest and an HMAC", DemoDigestAndMac);
ZQTOOL_DEMO_STEP(300, "a password-based key derivation", DemoPbkdf2);

}  // namespace
