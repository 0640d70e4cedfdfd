// zqtool hmac: HMAC of files or standard input with SHA-1 or a SHA-2 digest,
// the key in hex or read from a file; output "HEX  NAME" like the digests.
#include "zqtool_digest.h"

namespace zqtool {
namespace {

// Computes the HMAC of each input under one key and prints it as hex and name. Options are taken
// and checked first, then the key is decoded or read, and then the Session is opened and one MAC
// context is created with the key. For each file the context is restarted, fed the whole content
// and finished, so the key is handed over just once per run. The context is destroyed explicitly
// before the Session ends. Wrong usage returns 2, and a file or a module call that fails returns
// 1.
int RunHmac(Args& args) {
    const DigestAlgo* a = TakeDigestOption(args, "hmac");
    if (a == nullptr) return 2;
    // TakeDigestOption accepts the SHA-3 names too, so they are refused here, before a key is
    // read.
    if (a->family == ZQ_DIGEST_SHA3) {
        std::fprintf(stderr, "zqtool hmac: HMAC takes sha1, sha224, sha256, sha384 or sha512\n");
        return 2;
    }
    std::string keyHex, keyFile;
    const bool hex = TakeOption(args, "--key", keyHex);
    const bool file = TakeOption(args, "--key-file", keyFile);
    std::string in, outPath;
    while (TakeOption(args, "--in", in)) args.push_back(in);
    const bool toFile = TakeOption(args, "--out", outPath);
    if (!NoUnknownOptions(args, "hmac")) return 2;
    // True when both options or neither was given.
    if (hex == file) {
        std::fprintf(stderr, "zqtool hmac: give the key with exactly one of --key HEX and --key-file FILE\n");
        return 2;
    }
    // Reopening truncates the file, so it comes after the option checks: a mistyped option leaves
    // an existing output file alone.
    if (toFile && std::freopen(outPath.c_str(), "w", stdout) == nullptr) {
        std::fprintf(stderr, "zqtool hmac: cannot write %s\n", outPath.c_str());
        return 1;
    }
    Bytes key;
    if (hex && !ParseHex(keyHex, key)) {
        std::fprintf(stderr, "zqtool hmac: --key is not hex\n");
        return 2;
    }
    if (file && !ReadAll(keyFile, key)) {
        std::fprintf(stderr, "zqtool hmac: cannot read %s\n", keyFile.c_str());
        return 1;
    }
    Session session;
    if (!session.ok()) return 1;
    const CryptoExportTable& t = Table();
    uint32_t size = 0;
    ZqMacContext* ctx = nullptr;
    static const uint8_t none = 0;
    // data() of an empty vector may be null. The empty key is therefore passed as a valid pointer
    // with length 0.
    const uint8_t* k = key.empty() ? &none : key.data();
    const uint32_t kLength = static_cast<uint32_t>(key.size());
    // Asks for the context size; the same arguments with a real buffer follow below.
    ZQ_RESULT r = t.CryptoMacCreate(a->family, 0, a->bits, k, kLength, nullptr, &size, &ctx);
    if (r != ZQ_E_BUFFER_TOO_SMALL && !Check(r, "CryptoMacCreate")) return 1;
    // Holds the context, so it must live and keep its size until CryptoMacDestroy.
    Bytes buffer(size);
    if (!Check(t.CryptoMacCreate(a->family, 0, a->bits, k, kLength, buffer.data(), &size, &ctx), "CryptoMacCreate")) {
        return 1;
    }
    if (args.empty()) args.push_back("-");
    int status = 0;
    for (const std::string& path : args) {
        Bytes data;
        if (!ReadAll(path, data)) {
            std::fprintf(stderr, "zqtool hmac: %s: cannot read\n", path.c_str());
            // One unreadable file does not stop the others; it only changes the exit code.
            status = 1;
            continue;
        }
        Bytes mac(a->bits / 8);
        // The context keeps the key: each input restarts it without the key.
        if (!Check(t.CryptoMacInit(ctx, nullptr, 0), "CryptoMacInit") ||
            !Check(UpdateAll(t.CryptoMacUpdate, ctx, data), "CryptoMacUpdate") ||
            !Check(t.CryptoMacFinal(ctx, mac.data(), static_cast<uint32_t>(mac.size())), "CryptoMacFinal")) {
            status = 1;
            // Leaves the loop instead of returning, so that CryptoMacDestroy below is still
            // reached.
            break;
        }
        std::printf("%s  %s\n", Hex(mac).c_str(), path.c_str());
    }
    if (!Check(t.CryptoMacDestroy(ctx), "CryptoMacDestroy")) status = 1;
    return status;
}

ZQTOOL_COMMAND("hmac", "HMAC of files or standard input, key in hex or from a file",
               "usage: zqtool hmac [-a ALGORITHM] (--key HEX | --key-file FILE) [--in FILE] [--out FILE] [FILE...]\n"
               "Prints the HMAC of each FILE (standard input when none or '-') as \"HEX  NAME\".\n"
               "  -a, --algorithm  sha1, sha224, sha256 (default), sha384, sha512\n"
               "  --key HEX        the key as hex digits (an empty string is the empty key)\n"
               "  --key-file FILE  the key as the raw bytes of FILE\n"
               "  --in FILE        a file to authenticate (the same as naming it; may repeat)\n"
               "  --out FILE       write the lines to FILE instead of standard output\n",
               RunHmac);

}  // namespace
}  // namespace zqtool
