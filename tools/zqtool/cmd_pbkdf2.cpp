// zqtool pbkdf2: PBKDF2 (RFC 8018) with HMAC over a MAC context of the
// library. The module's key-strength limit applies: all but the last 7 bytes
// of the output are zero.
#include "zqtool_digest.h"

namespace zqtool {
namespace {

// --NAME TEXT or --NAME-hex HEX; false (with a message) when neither or both.
bool TakeBytes(Args& args, const std::string& name, Bytes& out) {
    // Filled by the two lookups below; the choice between them rests on whether each option was
    // present, not on whether its text is empty.
    std::string text, hex;
    // Both spellings are looked up before they are compared, so that neither stays behind in args
    // for the unknown-option check in RunPbkdf2.
    const bool t = TakeOption(args, "--" + name, text);
    const bool h = TakeOption(args, "--" + name + "-hex", hex);
    // One comparison covers both wrong cases: false and false when neither was given, true and
    // true when both were.
    if (t == h) {
        std::fprintf(stderr, "zqtool pbkdf2: give exactly one of --%s TEXT and --%s-hex HEX\n", name.c_str(),
                     name.c_str());
        return false;
    }
    if (h && !ParseHex(hex, out)) {
        std::fprintf(stderr, "zqtool pbkdf2: --%s-hex is not hex\n", name.c_str());
        return false;
    }
    if (t) out.assign(text.begin(), text.end());
    return true;
}

// Returns 2 for bad usage and 1 when a library call or the write fails. All options are taken and
// checked before the session opens. The MAC context is made without a key, because the password is
// handed over with the derive call instead.
int RunPbkdf2(Args& args) {
    const DigestAlgo* a = TakeDigestOption(args, "pbkdf2");
    if (a == nullptr) return 2;
    Bytes password, salt;
    std::string iterText = "10000", lengthText;
    uint32_t iterations = 0, length = 0;
    const bool havePassword = TakeBytes(args, "password", password);
    // TakeBytes stands before havePassword on purpose: the other way round, a bad password would
    // skip the salt, whose options would then be left in args and reported as unknown.
    const bool haveBytes = TakeBytes(args, "salt", salt) && havePassword;
    TakeOption(args, "--iterations", iterText) || TakeOption(args, "-i", iterText);
    // The default is the digest size in bytes, so a 256-bit digest gives 32.
    if (!TakeOption(args, "--length", lengthText)) lengthText = std::to_string(a->bits / 8);
    std::string outPath = "-";
    TakeOption(args, "--out", outPath);
    const bool raw = TakeFlag(args, "--raw");
    if (!NoUnknownOptions(args, "pbkdf2") || !haveBytes) return 2;
    if (!ParseU32(iterText, iterations) || !ParseU32(lengthText, length) || !args.empty()) {
        std::fprintf(stderr, "zqtool pbkdf2: bad arguments (see --help)\n");
        return 2;
    }
    Session session;
    if (!session.ok()) return 1;
    const CryptoExportTable& t = Table();
    uint32_t size = 0;
    ZqMacContext* ctx = nullptr;
    ZQ_RESULT r = t.CryptoMacCreate(a->family, 0, a->bits, nullptr, 0, nullptr, &size, &ctx);
    // The first call passes no buffer and is made for size, so "too small" is the expected answer
    // and does not end the command.
    if (r != ZQ_E_BUFFER_TOO_SMALL && !Check(r, "CryptoMacCreate")) return 1;
    // This memory holds the context, so it must stay in scope, and must not be resized, until
    // CryptoMacDestroy has run.
    Bytes buffer(size);
    if (!Check(t.CryptoMacCreate(a->family, 0, a->bits, nullptr, 0, buffer.data(), &size, &ctx), "CryptoMacCreate")) {
        return 1;
    }
    // A non-null pointer even for an empty password: null would mean the context's key.
    static const uint8_t none = 0;
    Bytes out(length);
    r = t.CryptoPbkdf2Derive(ctx, password.empty() ? &none : password.data(), static_cast<uint32_t>(password.size()),
                             salt.empty() ? &none : salt.data(), static_cast<uint32_t>(salt.size()), iterations,
                             out.empty() ? nullptr : out.data(), length);
    // A failed derivation does not return here, because ctx still has to be destroyed below.
    const bool ok = Check(r, "CryptoPbkdf2Derive");
    bool written = true;
    if (ok) {
        const std::string text = Hex(out) + "\n";
        written = WriteAll(outPath, raw ? out : Bytes(text.begin(), text.end()));
        if (!written) std::fprintf(stderr, "zqtool pbkdf2: cannot write %s\n", outPath.c_str());
    }
    const bool destroyed = Check(t.CryptoMacDestroy(ctx), "CryptoMacDestroy");
    // A failed destroy gives exit status 1 even when the output has already been written.
    return ok && destroyed && written ? 0 : 1;
}

ZQTOOL_COMMAND("pbkdf2", "derive key material from a password and a salt (PBKDF2-HMAC)",
               "usage: zqtool pbkdf2 [-a ALGORITHM] (--password TEXT | --password-hex HEX)\n"
               "                     (--salt TEXT | --salt-hex HEX) [--iterations N] [--length N]\n"
               "                     [--raw] [--out FILE]\n"
               "Prints the derived bytes in hex. The module keeps 56 bits of key material:\n"
               "all but the last 7 bytes of the output are zero, and 7 bytes or fewer are refused.\n"
               "  -a, --algorithm  sha1, sha224, sha256 (default), sha384, sha512\n"
               "  -i, --iterations the iteration count (default 10000)\n"
               "  --length         output bytes (default: the digest length)\n"
               "  --raw            write the bytes themselves instead of hex\n"
               "  --out FILE       write to FILE instead of standard output\n",
               RunPbkdf2);

}  // namespace
}  // namespace zqtool
