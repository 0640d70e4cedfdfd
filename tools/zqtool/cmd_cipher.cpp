// zqtool enc and zqtool dec: one AES call over a whole input, with the key and
// IV (or XTS tweak) given in hex, from and to files or the standard streams.
#include <cstring>

#include "zqtool.h"

namespace {

struct ModeName {
    const char* name;
    uint32_t mode;
};
const ModeName kModes[] = {{"ecb", ZQ_CIPHER_MODE_ECB},
                           {"cbc", ZQ_CIPHER_MODE_CBC},
                           {"cfb8", ZQ_CIPHER_MODE_CFB8},
                           {"cfb128", ZQ_CIPHER_MODE_CFB128},
                           {"xts", ZQ_CIPHER_MODE_XTS}};

int Fail(const char* verb, const char* message) {
    std::fprintf(stderr, "zqtool %s: %s (see zqtool %s --help)\n", verb, message, verb);
    return 2;
}

int Run(zqtool::Args& args, bool encrypt) {
    const char* verb = encrypt ? "enc" : "dec";
    std::string modeText, bitsText = "128", keyHex, ivHex, inPath = "-", outPath = "-";
    const bool haveMode = zqtool::TakeOption(args, "--mode", modeText);
    zqtool::TakeOption(args, "--bits", bitsText);
    std::string keyFile;
    const bool haveKeyHex = zqtool::TakeOption(args, "--key", keyHex);
    const bool haveKeyFile = zqtool::TakeOption(args, "--key-file", keyFile);
    std::string ivFile;
    const bool haveIvHex = zqtool::TakeOption(args, "--iv", ivHex) || zqtool::TakeOption(args, "--tweak", ivHex);
    const bool haveIvFile = zqtool::TakeOption(args, "--iv-file", ivFile);
    const bool haveIv = haveIvHex || haveIvFile;
    zqtool::TakeOption(args, "--in", inPath);
    zqtool::TakeOption(args, "--out", outPath);
    if (!zqtool::NoUnknownOptions(args, verb)) return 2;
    if (!args.empty()) return Fail(verb, ("unexpected argument " + args[0]).c_str());
    if (!haveMode) return Fail(verb, "--mode is required");
    if (haveKeyHex == haveKeyFile) return Fail(verb, "give the key with exactly one of --key HEX and --key-file FILE");

    uint32_t mode = 0;
    for (const ModeName& m : kModes)
        if (modeText == m.name) mode = m.mode;
    if (mode == 0) return Fail(verb, "--mode must be ecb, cbc, cfb8, cfb128 or xts");
    uint32_t bits = 0;
    if (!zqtool::ParseU32(bitsText, bits)) return Fail(verb, "--bits must be a number");
    zqtool::Bytes key, iv, in;
    if (haveKeyHex && !zqtool::ParseHex(keyHex, key)) return Fail(verb, "--key is not hex");
    if (haveKeyFile && !zqtool::ReadAll(keyFile, key)) {
        std::fprintf(stderr, "zqtool %s: cannot read %s\n", verb, keyFile.c_str());
        return 1;
    }
    if (haveIvHex && haveIvFile) return Fail(verb, "give the IV with one of --iv HEX and --iv-file FILE");
    if (haveIvHex && !zqtool::ParseHex(ivHex, iv)) return Fail(verb, "--iv is not hex");
    if (haveIvFile && !zqtool::ReadAll(ivFile, iv)) {
        std::fprintf(stderr, "zqtool %s: cannot read %s\n", verb, ivFile.c_str());
        return 1;
    }
    if (mode != ZQ_CIPHER_MODE_ECB && !haveIv) return Fail(verb, "this mode needs --iv (xts: --tweak)");
    if (!zqtool::ReadAll(inPath, in)) {
        std::fprintf(stderr, "zqtool %s: cannot read %s\n", verb, inPath.c_str());
        return 1;
    }

    zqtool::Session session;
    if (!session.ok()) return 1;
    const CryptoExportTable& t = zqtool::Table();
    uint32_t size = 0;
    ZqCipherContext* ctx = nullptr;
    ZQ_RESULT r = t.CryptoCipherCreate(ZQ_CIPHER_AES, mode, bits, nullptr, 0, nullptr, &size, &ctx);
    if (r != ZQ_E_BUFFER_TOO_SMALL) {
        zqtool::Check(r, "CryptoCipherCreate");
        return 1;
    }
    std::vector<uint64_t> buffer(size / 8 + 1);
    r = t.CryptoCipherCreate(ZQ_CIPHER_AES, mode, bits, key.data(), static_cast<uint32_t>(key.size()), buffer.data(),
                             &size, &ctx);
    if (!zqtool::Check(r, "CryptoCipherCreate")) return 1;
    zqtool::Bytes out(in.size());
    uint32_t written = static_cast<uint32_t>(out.size());
    const auto call = encrypt ? t.CryptoCipherEncrypt : t.CryptoCipherDecrypt;
    r = call(ctx, in.data(), static_cast<uint32_t>(in.size()), iv.data(), static_cast<uint32_t>(iv.size()),
             out.data(), &written);
    const ZQ_RESULT destroyed = t.CryptoCipherDestroy(ctx);
    if (!zqtool::Check(r, encrypt ? "CryptoCipherEncrypt" : "CryptoCipherDecrypt")) return 1;
    if (!zqtool::Check(destroyed, "CryptoCipherDestroy")) return 1;
    out.resize(written);
    if (!zqtool::WriteAll(outPath, out)) {
        std::fprintf(stderr, "zqtool %s: cannot write %s\n", verb, outPath.c_str());
        return 1;
    }
    return 0;
}

int RunEnc(zqtool::Args& args) { return Run(args, true); }
int RunDec(zqtool::Args& args) { return Run(args, false); }

#define ZQTOOL_CIPHER_HELP(verb, what)                                                                              \
    "usage: zqtool " verb " --mode MODE [--bits 128|256] (--key HEX | --key-file FILE)\n"             \
    "                   [--iv HEX | --tweak HEX | --iv-file FILE]\n"                                            \
    "                   [--in FILE] [--out FILE]\n"                                                              \
    what " the whole input with AES in one call; the output is as long as the input\n"                          \
    "(no padding). FILE - (the default) is standard input or output.\n\n"                                        \
    "  --mode    ecb, cbc (data a multiple of 16 bytes), cfb8, cfb128 (any length),\n"                           \
    "            xts (16 bytes to 16 MiB, one data unit)\n"                                                       \
    "  --bits    AES key size: 128 (default) or 256; for xts the size of each of its two keys\n"                   \
    "  --key     the key in hex: 16 or 32 bytes, for xts 32 or 64 bytes (key 1, then key 2)\n"                     \
    "  --key-file the key as the raw bytes of a file\n"                                                         \
    "  --iv      the 16-byte IV in hex (cbc, cfb8, cfb128; not for ecb)\n"                                         \
    "  --iv-file the IV (or tweak) as the raw bytes of a file\n"                                                   \
    "  --tweak   xts: 1 to 16 bytes in hex, padded with zeros (a data-unit number goes\n"                          \
    "            in little-endian order, e.g. unit 5 is 05)\n\n"                                                  \
    "The module takes only keys with at most 56 secret bits per AES key: all but the\n"                          \
    "last 7 bytes of each AES key (of each half for xts) must be zero, e.g. for AES-128\n"                        \
    "  --key 00000000000000000011223344556677\n"                                                                  \
    "Other keys are refused with ZQ_E_NO_MATCH.\n"                                                                 \
    "On failure the result code's name and value are printed and the exit status is 1.\n"

ZQTOOL_COMMAND("enc", "encrypt a file with AES (ecb, cbc, cfb8, cfb128, xts)", ZQTOOL_CIPHER_HELP("enc", "Encrypts"),
               RunEnc);
ZQTOOL_COMMAND("dec", "decrypt a file with AES (ecb, cbc, cfb8, cfb128, xts)", ZQTOOL_CIPHER_HELP("dec", "Decrypts"),
               RunDec);

}  // namespace
