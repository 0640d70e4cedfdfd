// zqtool selftest: runs one known-answer case of every family the library
// offers through its export table and prints a pass/fail table; exits 0 only
// when every row passes. For checking a deployed copy of the library.
//
// Every expected value is a published test vector (file and record named at
// each row); none comes from this module's own output. AES keys of those
// vectors are all zero, which the 56-bit key rule of this flavour accepts.
// The generators run in the module's test mode, in which an entropy input
// is used exactly as a published vector gives it.
#include <algorithm>
#include <cstring>

#include "zqtool_selftest.h"

namespace zqtool {
namespace {

// The list is a local static, so it is built on the first call. Registrars are static objects, and
// those of another source file may run before this file's own statics are set up; a plain global
// vector might then not exist yet when a case is pushed.
std::vector<SelfTestCase>& CaseList() {
    static std::vector<SelfTestCase> list;
    return list;
}

}  // namespace

// Copies the case into the list and sorts again after each insertion, so the list is in order at
// any moment and no later step has to sort it. The text members are plain character pointers and
// only the pointers are copied, so a case should be built from string literals or other text that
// lives as long as the program. With equal order numbers, the stable sort keeps the order of
// registration.
SelfTestRegistrar::SelfTestRegistrar(const SelfTestCase& c) {
    CaseList().push_back(c);
    std::stable_sort(CaseList().begin(), CaseList().end(),
                     [](const SelfTestCase& a, const SelfTestCase& b) { return a.order < b.order; });
}

// Returns the live list, not a copy. A registration during a loop over it would move the elements,
// so read it only once static initialisation is over, as RunSelftest does.
const std::vector<SelfTestCase>& SelfTestCases() { return CaseList(); }

Bytes FromHex(const char* hex) {
    Bytes b;
    ParseHex(hex, b);
    return b;
}

// True means the call failed, so a chain of steps that must all succeed is written with
// !Failed(...) joined by &&. Such a chain stops at the first error. On success why is left
// untouched, which lets a caller test a later result without losing an earlier reason. Text beyond
// 159 characters is cut by snprintf.
bool Failed(ZQ_RESULT r, const char* call, std::string& why) {
    if (ZQ_SUCCEEDED(r)) return false;
    char text[160];
    std::snprintf(text, sizeof text, "%s: %s (0x%08X)", call, ZqResultName(r), static_cast<unsigned>(r));
    why = text;
    return true;
}

namespace {

// The export table takes 32-bit lengths, while size() is wider on 64-bit builds. The vectors here
// are at most a few hundred bytes, so the cast loses nothing.
uint32_t Len(const Bytes& b) { return static_cast<uint32_t>(b.size()); }

// Compares length as well as content. The runners size their output from the row's numbers, so a
// row whose expected hex is of another length fails even if the leading bytes agree. The reason
// shows only the computed bytes; the expected ones are in the row.
bool Same(const Bytes& got, const Bytes& want, std::string& why) {
    if (got == want) return true;
    why = "answer differs: got " + Hex(got);
    return false;
}

// ---- Digests ---------------------------------------------------------------

struct DigestKat {
    // family and bits together select the algorithm: ZQ_DIGEST_SHA2 with 384 is SHA-384,
    // ZQ_DIGEST_SHA3 with 384 is SHA3-384. bits also fixes the digest length, so md must hold bits
    // / 4 hex digits, for example 56 for 224.
    uint32_t family, bits;
    const char* msg;
    const char* md;
};

// Runs the create, update, update, final, destroy sequence and compares the digest. The message
// must have at least one byte, because the first update takes one and the second takes Len(msg) -
// 1. The message df4bd2 is fed as df and then 4bd2.
bool RunDigest(const CryptoExportTable& t, const DigestKat& k, std::string& why) {
    const Bytes msg = FromHex(k.msg);
    uint32_t size = 0;
    ZqDigestContext* ctx = nullptr;
    // The first create call passes no buffer and only asks for the context size.
    ZQ_RESULT r = t.CryptoDigestCreate(k.family, k.bits, nullptr, &size, &ctx);
    // ZQ_E_BUFFER_TOO_SMALL is the one right answer to a size query. A success code is turned into
    // ZQ_E_UNEXPECTED first; passed on as it is, Failed would return false and the row would count
    // as passed without a digest ever being computed.
    if (r != ZQ_E_BUFFER_TOO_SMALL) return !Failed(ZQ_SUCCEEDED(r) ? ZQ_E_UNEXPECTED : r, "CryptoDigestCreate", why);
    // Words of 64 bits give the context 8-byte alignment. Dividing and adding one always covers
    // size bytes: 100 gives 13 words or 104 bytes, and 96 also gives 13. The extra word also keeps
    // data() from being null when size is 0. The buffer has to outlive the context, up to the
    // destroy call.
    std::vector<uint64_t> buffer(size / 8 + 1);
    if (Failed(t.CryptoDigestCreate(k.family, k.bits, buffer.data(), &size, &ctx), "CryptoDigestCreate", why))
        return false;
    Bytes md(k.bits / 8);
    // Split in two updates: the running state must carry over.
    const bool ok = !Failed(t.CryptoDigestUpdate(ctx, msg.data(), 1), "CryptoDigestUpdate", why) &&
                    !Failed(t.CryptoDigestUpdate(ctx, msg.data() + 1, Len(msg) - 1), "CryptoDigestUpdate", why) &&
                    !Failed(t.CryptoDigestFinal(ctx, md.data(), Len(md)), "CryptoDigestFinal", why);
    // Destroy runs even when an update or the final call failed. Its result is kept aside and
    // looked at only after ok, so why names the first call that went wrong and not a follow-on
    // error.
    const ZQ_RESULT destroyed = t.CryptoDigestDestroy(ctx);
    if (!ok) return false;
    if (Failed(destroyed, "CryptoDigestDestroy", why)) return false;
    return Same(md, FromHex(k.md), why);
}

// The Len = 24 record of each CAVP byte-oriented ShortMsg file.
const DigestKat kSha1 = {ZQ_DIGEST_SHA1, 160, "df4bd2", "bf36ed5d74727dfd5d7854ec6b1d49468d8ee8aa"};
const DigestKat kSha224 = {ZQ_DIGEST_SHA2, 224, "51ca3d", "2c8959023515476e38388abb43599a29876b4b33d56adc06032de3a2"};
const DigestKat kSha256 = {ZQ_DIGEST_SHA2, 256, "b4190e",
                           "dff2e73091f6c05e528896c4c831b9448653dc2ff043528f6769437bc7b975c2"};
const DigestKat kSha384 = {
    ZQ_DIGEST_SHA2, 384, "1fa4d5",
    "e4ca4663dff189541cd026dcc056626419028774666f5b379b99f4887c7237bdbd3bea46d5388be0efc2d4b7989ab2c4"};
const DigestKat kSha512 = {ZQ_DIGEST_SHA2, 512, "0a55db",
                           "7952585e5330cb247d72bae696fc8a6b0f7d0804577e347d99bc1b11e52f384985a428449382306a89261ae1"
                           "43c2f3fb613804ab20b42dc097e5bf4a96ef919b"};
const DigestKat kSha3_224 = {ZQ_DIGEST_SHA3, 224, "bf5831",
                             "1bb36bebde5f3cb6d8e4672acf6eec8728f31a54dacc2560da2a00cc"};
const DigestKat kSha3_256 = {ZQ_DIGEST_SHA3, 256, "b053fa",
                             "9d0ff086cd0ec06a682c51c094dc73abdc492004292344bd41b82a60498ccfdb"};
const DigestKat kSha3_384 = {
    ZQ_DIGEST_SHA3, 384, "6ab7d6",
    "ea12d6d32d69ad2154a57e0e1be481a45add739ee7dd6e2a27e544b6c8b5ad122654bbf95134d567987156295d5e57db"};
const DigestKat kSha3_512 = {ZQ_DIGEST_SHA3, 512, "37d518",
                             "4aa96b1547e6402c0eee781acaa660797efe26ec00b4f2e0aec4a6d10688dd64cbd7f12b3b6c7f802e2096c0"
                             "41208b9289aec380d1a748fdfcd4128553d781e3"};

// file is joined to " Len = 24" by the preprocessor's literal concatenation, so it must be a
// string literal. kat must be a namespace-scope constant, since the lambda captures nothing. The
// order number decides the place in the printed table; digests use 100 and up, so a new row needs
// a free number in that range to stay with its family.
#define ZQ_DIGEST_ROW(order, name, kat, file)                                                           \
    ZQTOOL_SELFTEST_CASE(order, "digest", name, file " Len = 24",                                      \
                         [](const CryptoExportTable& t, std::string& why) { return RunDigest(t, kat, why); })
ZQ_DIGEST_ROW(100, "SHA-1", kSha1, "sha/SHA1ShortMsg.rsp");
ZQ_DIGEST_ROW(101, "SHA-224", kSha224, "sha/SHA224ShortMsg.rsp");
ZQ_DIGEST_ROW(102, "SHA-256", kSha256, "sha/SHA256ShortMsg.rsp");
ZQ_DIGEST_ROW(103, "SHA-384", kSha384, "sha/SHA384ShortMsg.rsp");
ZQ_DIGEST_ROW(104, "SHA-512", kSha512, "sha/SHA512ShortMsg.rsp");
ZQ_DIGEST_ROW(105, "SHA3-224", kSha3_224, "sha/SHA3_224ShortMsg.rsp");
ZQ_DIGEST_ROW(106, "SHA3-256", kSha3_256, "sha/SHA3_256ShortMsg.rsp");
ZQ_DIGEST_ROW(107, "SHA3-384", kSha3_384, "sha/SHA3_384ShortMsg.rsp");
ZQ_DIGEST_ROW(108, "SHA3-512", kSha3_512, "sha/SHA3_512ShortMsg.rsp");

// ---- HMAC --------------------------------------------------------------------

struct MacKat {
    uint32_t family, bits;
    const char* key;
    const char* msg;
    const char* mac;
};

// Works like RunDigest, except that the key belongs to the create call and is given in the size
// query too. The message goes in as a single update.
bool RunMac(const CryptoExportTable& t, const MacKat& k, std::string& why) {
    const Bytes key = FromHex(k.key), msg = FromHex(k.msg);
    uint32_t size = 0;
    ZqMacContext* ctx = nullptr;
    ZQ_RESULT r = t.CryptoMacCreate(k.family, ZQ_MAC_VARIANT_HMAC, k.bits, key.data(), Len(key), nullptr, &size, &ctx);
    if (r != ZQ_E_BUFFER_TOO_SMALL) return !Failed(ZQ_SUCCEEDED(r) ? ZQ_E_UNEXPECTED : r, "CryptoMacCreate", why);
    std::vector<uint64_t> buffer(size / 8 + 1);
    if (Failed(t.CryptoMacCreate(k.family, ZQ_MAC_VARIANT_HMAC, k.bits, key.data(), Len(key), buffer.data(), &size,
                                 &ctx),
               "CryptoMacCreate", why))
        return false;
    // The whole tag is asked for, not a shortened one: 160 bits give 20 bytes, 512 give 64.
    Bytes mac(k.bits / 8);
    const bool ok = !Failed(t.CryptoMacUpdate(ctx, msg.data(), Len(msg)), "CryptoMacUpdate", why) &&
                    !Failed(t.CryptoMacFinal(ctx, mac.data(), Len(mac)), "CryptoMacFinal", why);
    const ZQ_RESULT destroyed = t.CryptoMacDestroy(ctx);
    if (!ok) return false;
    if (Failed(destroyed, "CryptoMacDestroy", why)) return false;
    return Same(mac, FromHex(k.mac), why);
}

// Test case 2 of RFC 2202 and RFC 4231: key "Jefe", "what do ya want for nothing?".
#define ZQ_JEFE_KEY "4a656665"
// The ASCII codes of the message without a terminating zero, 28 bytes in all. Each HMAC row uses
// this same key and message, so the rows differ only in the digest.
#define ZQ_JEFE_MSG "7768617420646f2079612077616e7420666f72206e6f7468696e673f"
const MacKat kHmacSha1 = {ZQ_DIGEST_SHA1, 160, ZQ_JEFE_KEY, ZQ_JEFE_MSG, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"};
const MacKat kHmacSha224 = {ZQ_DIGEST_SHA2, 224, ZQ_JEFE_KEY, ZQ_JEFE_MSG,
                            "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"};
const MacKat kHmacSha256 = {ZQ_DIGEST_SHA2, 256, ZQ_JEFE_KEY, ZQ_JEFE_MSG,
                            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"};
const MacKat kHmacSha384 = {
    ZQ_DIGEST_SHA2, 384, ZQ_JEFE_KEY, ZQ_JEFE_MSG,
    "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"};
const MacKat kHmacSha512 = {ZQ_DIGEST_SHA2, 512, ZQ_JEFE_KEY, ZQ_JEFE_MSG,
                            "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65"
                            "f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"};

#define ZQ_MAC_ROW(order, name, kat, file)                                                     \
    ZQTOOL_SELFTEST_CASE(order, "HMAC", name, file " test case 2",                            \
                         [](const CryptoExportTable& t, std::string& why) { return RunMac(t, kat, why); })
ZQ_MAC_ROW(200, "HMAC-SHA-1", kHmacSha1, "hmac/rfc-2202-sha1.txt");
ZQ_MAC_ROW(201, "HMAC-SHA-224", kHmacSha224, "hmac/rfc-4231-sha224.txt");
ZQ_MAC_ROW(202, "HMAC-SHA-256", kHmacSha256, "hmac/rfc-4231-sha256.txt");
ZQ_MAC_ROW(203, "HMAC-SHA-384", kHmacSha384, "hmac/rfc-4231-sha384.txt");
ZQ_MAC_ROW(204, "HMAC-SHA-512", kHmacSha512, "hmac/rfc-4231-sha512.txt");

// ---- PBKDF2 ------------------------------------------------------------------

// RFC 6070 COUNT = 1: "password", "salt", 2 iterations, 20 bytes, published
// ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957. The flavour keeps the last 7
// bytes (56 bits) and zeroes the rest.
bool RunPbkdf2(const CryptoExportTable& t, std::string& why) {
    // Both arrays end in a zero byte that is not part of the vector. The derive call therefore
    // gets the literal lengths 8 and 4; sizeof would give 9 and 5 and a different key.
    static const char kPassword[] = "password", kSalt[] = "salt";
    uint32_t size = 0;
    ZqMacContext* ctx = nullptr;
    // The MAC context is created with a null key of length 0, because the password is handed to
    // CryptoPbkdf2Derive instead. The context only fixes which HMAC is used.
    ZQ_RESULT r = t.CryptoMacCreate(ZQ_DIGEST_SHA1, ZQ_MAC_VARIANT_HMAC, 160, nullptr, 0, nullptr, &size, &ctx);
    if (r != ZQ_E_BUFFER_TOO_SMALL) return !Failed(ZQ_SUCCEEDED(r) ? ZQ_E_UNEXPECTED : r, "CryptoMacCreate", why);
    std::vector<uint64_t> buffer(size / 8 + 1);
    if (Failed(t.CryptoMacCreate(ZQ_DIGEST_SHA1, ZQ_MAC_VARIANT_HMAC, 160, nullptr, 0, buffer.data(), &size, &ctx),
               "CryptoMacCreate", why))
        return false;
    Bytes out(20);
    r = t.CryptoPbkdf2Derive(ctx, kPassword, 8, kSalt, 4, 2, out.data(), Len(out));
    // The context is destroyed before r is tested, so a failed derivation does not skip the
    // cleanup. In the next test the derive error comes first and hides a destroy error.
    const ZQ_RESULT destroyed = t.CryptoMacDestroy(ctx);
    if (Failed(r, "CryptoPbkdf2Derive", why) || Failed(destroyed, "CryptoMacDestroy", why)) return false;
    // Builds the expected 20 bytes as 13 zeros followed by the 7-byte tail. Comparing all 20 also
    // proves that the leading bytes really were cleared, which a check of the tail alone would
    // miss.
    Bytes want(13, 0);
    const Bytes tail = FromHex("1d41f0d8de8957");
    want.insert(want.end(), tail.begin(), tail.end());
    return Same(out, want, why);
}
ZQTOOL_SELFTEST_CASE(300, "PBKDF2", "PBKDF2-HMAC-SHA-1 (last 7 bytes)", "pbkdf2/rfc-6070-PBKDF2-SHA1.txt COUNT = 1",
                     RunPbkdf2);

// ---- AES ---------------------------------------------------------------------

struct CipherKat {
    // bits is the AES key size, not the length of key. They differ for XTS, where key holds the
    // data key and the tweak key one after the other: bits is 128 but key is 32 bytes. For XTS, iv
    // carries the data unit number as a 16-byte tweak value.
    uint32_t mode, bits;
    const char* key;
    const char* iv;
    const char* plain;
    const char* cipher;
};

// Encrypts the plaintext and decrypts the ciphertext, each in one call.
bool RunCipher(const CryptoExportTable& t, const CipherKat& k, std::string& why) {
    const Bytes key = FromHex(k.key), iv = FromHex(k.iv), plain = FromHex(k.plain), cipher = FromHex(k.cipher);
    uint32_t size = 0;
    ZqCipherContext* ctx = nullptr;
    // Unlike RunMac, this size query gives no key, so the library has to report the size from the
    // algorithm, mode and key size alone. The real key follows in the second call.
    ZQ_RESULT r = t.CryptoCipherCreate(ZQ_CIPHER_AES, k.mode, k.bits, nullptr, 0, nullptr, &size, &ctx);
    if (r != ZQ_E_BUFFER_TOO_SMALL) return !Failed(ZQ_SUCCEEDED(r) ? ZQ_E_UNEXPECTED : r, "CryptoCipherCreate", why);
    std::vector<uint64_t> buffer(size / 8 + 1);
    if (Failed(t.CryptoCipherCreate(ZQ_CIPHER_AES, k.mode, k.bits, key.data(), Len(key), buffer.data(), &size, &ctx),
               "CryptoCipherCreate", why))
        return false;
    // Each output buffer takes the size of its own input, and its capacity is passed by address in
    // encLength or decLength. Both calls get the iv, and a row without one passes a null pointer
    // with length 0.
    Bytes enc(plain.size()), dec(cipher.size());
    uint32_t encLength = Len(enc), decLength = Len(dec);
    const bool ok =
        !Failed(t.CryptoCipherEncrypt(ctx, plain.data(), Len(plain), iv.empty() ? nullptr : iv.data(), Len(iv),
                                      enc.data(), &encLength),
                "CryptoCipherEncrypt", why) &&
        !Failed(t.CryptoCipherDecrypt(ctx, cipher.data(), Len(cipher), iv.empty() ? nullptr : iv.data(), Len(iv),
                                      dec.data(), &decLength),
                "CryptoCipherDecrypt", why);
    const ZQ_RESULT destroyed = t.CryptoCipherDestroy(ctx);
    if (!ok) return false;
    if (Failed(destroyed, "CryptoCipherDestroy", why)) return false;
    // Same overwrites why, so the direction is put in front afterwards, giving "encryption answer
    // differs: got ...". Encryption is checked first; if both directions are wrong, only that one
    // is reported.
    if (!Same(enc, cipher, why)) {
        why = "encryption " + why;
        return false;
    }
    if (!Same(dec, plain, why)) {
        why = "decryption " + why;
        return false;
    }
    return true;
}

// 16 bytes as 32 hex digits. Two of them side by side join into one literal of 32 bytes, which is
// how the AES-256 keys and the XTS key pair are written.
#define ZQ_Z16 "00000000000000000000000000000000"
// COUNT = 0 of the GFSbox files (all-zero key).
const CipherKat kEcb128 = {ZQ_CIPHER_MODE_ECB, 128, ZQ_Z16, "", "f34481ec3cc627bacd5dc3fb08f273e6",
                           "0336763e966d92595a567cc9ce537f5e"};
const CipherKat kEcb256 = {ZQ_CIPHER_MODE_ECB, 256, ZQ_Z16 ZQ_Z16, "", "014730f80ac625fe84f026c60bfd547d",
                           "5c9d844ed46f9885085e5d6a4f94c7d7"};
const CipherKat kCbc128 = {ZQ_CIPHER_MODE_CBC, 128, ZQ_Z16, ZQ_Z16, "f34481ec3cc627bacd5dc3fb08f273e6",
                           "0336763e966d92595a567cc9ce537f5e"};
const CipherKat kCbc256 = {ZQ_CIPHER_MODE_CBC, 256, ZQ_Z16 ZQ_Z16, ZQ_Z16, "014730f80ac625fe84f026c60bfd547d",
                           "5c9d844ed46f9885085e5d6a4f94c7d7"};
// CFB8 encrypts the iv and XORs the first byte of the result with one plaintext byte. This iv is
// the plaintext block of the ECB row under the same key, so the block is 0336763e... and 00 XOR 03
// gives 03. One byte of data tests only that first step, not the shift of the register.
const CipherKat kCfb8_128 = {ZQ_CIPHER_MODE_CFB8, 128, ZQ_Z16, "f34481ec3cc627bacd5dc3fb08f273e6", "00", "03"};
const CipherKat kCfb8_256 = {ZQ_CIPHER_MODE_CFB8, 256, ZQ_Z16 ZQ_Z16, "014730f80ac625fe84f026c60bfd547d", "00", "5c"};
// The same iv as in the CFB8 row, but the full 16-byte block is used as keystream. With a zero
// plaintext, the ciphertext equals the ECB result.
const CipherKat kCfb128_128 = {ZQ_CIPHER_MODE_CFB128, 128, ZQ_Z16, "f34481ec3cc627bacd5dc3fb08f273e6", ZQ_Z16,
                               "0336763e966d92595a567cc9ce537f5e"};
const CipherKat kCfb128_256 = {ZQ_CIPHER_MODE_CFB128, 256, ZQ_Z16 ZQ_Z16, "014730f80ac625fe84f026c60bfd547d", ZQ_Z16,
                               "5c9d844ed46f9885085e5d6a4f94c7d7"};
// IEEE 1619-2007 Annex B vector 1: both keys zero, data unit 0, 32 zero bytes.
const CipherKat kXts128 = {ZQ_CIPHER_MODE_XTS, 128, ZQ_Z16 ZQ_Z16, ZQ_Z16, ZQ_Z16 ZQ_Z16,
                           "917cf69ebd68b2ec9b9fe9a3eadda692cd43d2f59598ed858c02c2652fbf922e"};

#define ZQ_CIPHER_ROW(order, name, kat, source)                                                  \
    ZQTOOL_SELFTEST_CASE(order, "AES", name, source,                                            \
                         [](const CryptoExportTable& t, std::string& why) { return RunCipher(t, kat, why); })
ZQ_CIPHER_ROW(400, "AES-128 ECB", kEcb128, "aes/ECBGFSbox128.rsp COUNT = 0");
ZQ_CIPHER_ROW(401, "AES-256 ECB", kEcb256, "aes/ECBGFSbox256.rsp COUNT = 0");
ZQ_CIPHER_ROW(402, "AES-128 CBC", kCbc128, "aes/CBCGFSbox128.rsp COUNT = 0");
ZQ_CIPHER_ROW(403, "AES-256 CBC", kCbc256, "aes/CBCGFSbox256.rsp COUNT = 0");
ZQ_CIPHER_ROW(404, "AES-128 CFB8", kCfb8_128, "aes/CFB8GFSbox128.rsp COUNT = 0");
ZQ_CIPHER_ROW(405, "AES-256 CFB8", kCfb8_256, "aes/CFB8GFSbox256.rsp COUNT = 0");
ZQ_CIPHER_ROW(406, "AES-128 CFB128", kCfb128_128, "aes/CFB128GFSbox128.rsp COUNT = 0");
ZQ_CIPHER_ROW(407, "AES-256 CFB128", kCfb128_256, "aes/CFB128GFSbox256.rsp COUNT = 0");
ZQ_CIPHER_ROW(408, "XTS-AES-128", kXts128, "aes/XTS_IEEE1619-2007_AnnexB.txt vector 1");

// ---- Random bit generators -------------------------------------------------------

struct DrbgKat {
    // For the hash and HMAC generators bits is the digest size, for the CTR ones the AES key size.
    // returnedBytes is the size of each of the two outputs, in bytes where the published files
    // count bits: 128 here is 1024 bits there.
    uint32_t type, bits;
    const char* entropy;
    const char* nonce;
    uint32_t returnedBytes;
    const char* returned;
};

// The CAVP no-reseed procedure: instantiate, generate, generate; the second
// output is ReturnedBits. The generator is created in test mode.
bool RunDrbg(const CryptoExportTable& t, const DrbgKat& k, std::string& why) {
    const Bytes entropy = FromHex(k.entropy), nonce = FromHex(k.nonce);
    uint32_t mode = 0;
    // The generator mode is a parameter of the module and not of one context, so the old value is
    // read before test mode is set. If either call fails, the function returns before a generator
    // exists.
    if (Failed(t.CryptoGetParameter(ZQ_PARAM_RNG_MODE, &mode), "CryptoGetParameter", why) ||
        Failed(t.CryptoSetParameter(ZQ_PARAM_RNG_MODE, ZQ_RNG_MODE_TEST), "CryptoSetParameter", why))
        return false;
    uint32_t size = 0;
    ZqRngContext* ctx = nullptr;
    const void* noncePtr = nonce.empty() ? nullptr : nonce.data();
    ZQ_RESULT r = t.CryptoRngCreate(k.type, k.bits, entropy.data(), Len(entropy), noncePtr, Len(nonce), nullptr, 0,
                                    nullptr, &size, &ctx);
    // Declared outside the branch because the context uses it until CryptoRngDestroy. When the
    // query failed without setting size, this is one unused word.
    std::vector<uint64_t> buffer(size / 8 + 1);
    // The other runners return at once on an unexpected answer. Here the outcome is folded into r
    // instead, because a return at this point would leave the module in test mode for everything
    // that runs later.
    if (r == ZQ_E_BUFFER_TOO_SMALL)
        r = t.CryptoRngCreate(k.type, k.bits, entropy.data(), Len(entropy), noncePtr, Len(nonce), nullptr, 0,
                              buffer.data(), &size, &ctx);
    else if (ZQ_SUCCEEDED(r))
        r = ZQ_E_UNEXPECTED;
    // Generators made from here on run in the mode the caller had.
    const ZQ_RESULT restored = t.CryptoSetParameter(ZQ_PARAM_RNG_MODE, mode);
    if (Failed(r, "CryptoRngCreate", why)) return false;
    // Both generate calls write to the same buffer, so the second output replaces the first and is
    // the one compared. Dropping the first call would compare the wrong block.
    Bytes out(k.returnedBytes);
    const bool ok =
        !Failed(t.CryptoRngGenerate(ctx, nullptr, 0, Len(out), out.data(), nullptr), "CryptoRngGenerate", why) &&
        !Failed(t.CryptoRngGenerate(ctx, nullptr, 0, Len(out), out.data(), nullptr), "CryptoRngGenerate", why);
    const ZQ_RESULT destroyed = t.CryptoRngDestroy(ctx);
    // Reasons are taken in order: a generate error, then destroy, then the failed restore of the
    // mode. A failed restore fails the row even if the output is right.
    if (!ok || Failed(destroyed, "CryptoRngDestroy", why) || Failed(restored, "CryptoSetParameter", why)) return false;
    return Same(out, FromHex(k.returned), why);
}

const DrbgKat kHashDrbg = {
    ZQ_RNG_HASH_SHA2, 256, "a65ad0f345db4e0effe875c3a2e71f42c7129d620ff5c119a9ef55f05185e0fb",
    "8581f9317517276e06e9607ddbcbcc2e", 128,
    "d3e160c35b99f340b2628264d1751060e0045da383ff57a57d73a673d2b8d80daaf6a6c35a91bb4579d73fd0c8fed111b0391306828adfed5"
    "28f018121b3febdc343e797b87dbb63db1333ded9d1ece177cfa6b71fe8ab1da46624ed6415e51ccde2c7ca86e283990eeaeb91120415528b"
    "2295910281b02dd431f4c9f70427df"};
const DrbgKat kHmacDrbg = {
    ZQ_RNG_HMAC_SHA2, 256, "ca851911349384bffe89de1cbdc46e6831e44d34a4fb935ee285dd14b71a7488",
    "659ba96c601dc69fc902940805ec0ca8", 128,
    "e528e9abf2dece54d47c7e75e5fe302149f817ea9fb4bee6f4199697d04d5b89d54fbb978a15b5c443c9ec21036d2460b6f73ebad0dc2aba6"
    "e624abf07745bc107694bb7547bb0995f70de25d6b29e2d3011bb19d27676c07162c8b5ccde0668961df86803482cb37ed6d5c0bb8d50cf1f"
    "50d476aa0458bdaba806f48be9dcb8"};
// Without a derivation function the entropy input must be exactly as long as the seed: a 16-byte
// AES key plus a 16-byte counter block, 32 bytes. No nonce is used in this form.
const DrbgKat kCtrDrbg = {
    ZQ_RNG_CTR_AES, 128, "ce50f33da5d4c1d3d4004eb35244b7f2cd7f2e5076fbf6780a7ff634b249a5fc", "", 64,
    "6545c0529d372443b392ceb3ae3a99a30f963eaf313280f1d1a1e87f9db373d361e75d18018266499cccd64d9bbb8de0185f213383080fadd"
    "ec46bae1f784e5a"};
// With the derivation function the input may be of other lengths, since it is condensed to seed
// size first. Here it is 16 bytes of entropy and an 8-byte nonce.
const DrbgKat kCtrDrbgDf = {
    ZQ_RNG_CTR_AES_DF, 128, "890eb067acf7382eff80b0c73bc872c6", "aad471ef3ef1d203", 64,
    "a5514ed7095f64f3d0d3a5760394ab42062f373a25072a6ea6bcfd8489e94af6cf18659fea22ed1ca0a9e33f718b115ee536b12809c31b72b"
    "08ddd8be1910fa3"};

#define ZQ_DRBG_ROW(order, name, kat, source)                                                  \
    ZQTOOL_SELFTEST_CASE(order, "DRBG", name, source,                                         \
                         [](const CryptoExportTable& t, std::string& why) { return RunDrbg(t, kat, why); })
ZQ_DRBG_ROW(500, "Hash_DRBG SHA-256", kHashDrbg, "drbg/Hash_DRBG_no_reseed.rsp [SHA-256] COUNT = 0");
ZQ_DRBG_ROW(501, "HMAC_DRBG SHA-256", kHmacDrbg, "drbg/HMAC_DRBG_no_reseed.rsp [SHA-256] COUNT = 0");
ZQ_DRBG_ROW(502, "CTR_DRBG AES-128", kCtrDrbg, "drbg/CTR_DRBG_no_reseed.rsp [AES-128 no df] COUNT = 0");
ZQ_DRBG_ROW(503, "CTR_DRBG AES-128 df", kCtrDrbgDf, "drbg/CTR_DRBG_no_reseed.rsp [AES-128 use df] COUNT = 0");

// Rows 600 (RSA) and 700 (ECDH) are in selftest_asym.cpp.

int RunSelftest(Args& args) {
    const bool verbose = TakeFlag(args, "--verbose") || TakeFlag(args, "-v");
    if (!args.empty()) {
        std::fprintf(stderr, "zqtool selftest: unknown argument '%s' (see zqtool selftest --help)\n",
                     args[0].c_str());
        return 2;
    }
    // The session has to be up before Table() is used, and it stays open until the function
    // returns, so it covers every row.
    Session session;
    if (!session.ok()) return 1;
    const CryptoExportTable& t = Table();
    unsigned passed = 0, failed = 0;
    std::printf("%-6s %-8s %-34s %s\n", "result", "family", "case", verbose ? "source" : "");
    for (const SelfTestCase& c : SelfTestCases()) {
        // A fresh why for each row, so a reason never carries over. A failed row does not end the
        // loop, and one run shows all failures.
        std::string why;
        const bool ok = c.run(t, why);
        ok ? ++passed : ++failed;
        std::printf("%-6s %-8s %-34s %s\n", ok ? "PASS" : "FAIL", c.family, c.name, verbose ? c.source : "");
        if (!ok) std::printf("       %s\n", why.c_str());
    }
    std::printf("%u passed, %u failed\n", passed, failed);
    // An empty list has no failures either, so passed > 0 is needed to keep a build with no
    // registered cases from reporting success.
    return failed == 0 && passed > 0 ? 0 : 1;
}

// The help text names the covered families by hand. It does not follow the registered rows, so it
// must be changed together with them.
ZQTOOL_COMMAND("selftest", "run a known-answer test of every family and print a pass/fail table",
               "usage: zqtool selftest [--verbose]\n"
               "Runs one published known-answer case per digest, HMAC digest, PBKDF2, each AES\n"
               "mode and key size, each generator mechanism (in the module's test mode), RSA\n"
               "decryption (PKCS#1 v1.5 and OAEP) and ECDH on each curve\n"
               "through the export table of the loaded library, and prints PASS or FAIL per row\n"
               "with the reason of every failure. --verbose also names the published vector of\n"
               "each row. Exit status 0 only when every row passes.\n",
               RunSelftest);

}  // namespace
}  // namespace zqtool
