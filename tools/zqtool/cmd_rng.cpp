// zqtool rng and zqtool keygen: a generator of any type and strength seeded
// by the tool (the module has no entropy source: the tool reads the entropy
// input, nonce and personalisation from files, or takes entropy and nonce
// from the operating system), and fresh AES keys drawn from one.
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "zqtool.h"

namespace {

// One row of the table that RngType searches by name.
struct TypeName {
    const char* name;
    uint32_t type;
};
const TypeName kTypes[] = {{"hash", 0}, {"hmac", 0}, {"ctr", ZQ_RNG_CTR_AES}, {"ctr-df", ZQ_RNG_CTR_AES_DF}};

// "hash" and "hmac" take SHA-1 at 160 bits and SHA-2 otherwise.
uint32_t RngType(const std::string& name, uint32_t bits) {
    // 160 picks the SHA-1 variant and every other number the SHA-2 one: hash with 160 gives
    // ZQ_RNG_HASH_SHA1, hash with 384 gives ZQ_RNG_HASH_SHA2. The size is not validated here; it
    // goes on to the library as typed.
    if (name == "hash") return bits == 160 ? ZQ_RNG_HASH_SHA1 : ZQ_RNG_HASH_SHA2;
    if (name == "hmac") return bits == 160 ? ZQ_RNG_HMAC_SHA1 : ZQ_RNG_HMAC_SHA2;
    // For the ctr names bits plays no part in the choice: ctr-df with 128 and with 256 both end at
    // ZQ_RNG_CTR_AES_DF, and the strength reaches the library as its own argument.
    for (const TypeName& t : kTypes)
        if (name == t.name) return t.type;
    // 0 stands for an unknown name, and RunRng turns it into a usage error.
    return 0;
}

// Returns 2, the exit status for bad usage, so that a caller can print and leave in one statement.
// Failures at run time give 1 instead.
int Fail(const char* verb, const std::string& message) {
    std::fprintf(stderr, "zqtool %s: %s (see zqtool %s --help)\n", verb, message.c_str(), verb);
    return 2;
}

// An RNG context in a buffer of the negotiated size.
class Generator {
public:
    // The body runs before buffer_ is freed, so the context's memory still exists during the call.
    // A Generator has to be declared after the Session it works under, because locals are
    // destroyed in reverse order and the context must go first.
    ~Generator() {
        if (ctx_ != nullptr) zqtool::Table().CryptoRngDestroy(ctx_);
    }
    bool Create(uint32_t type, uint32_t bits, const zqtool::Bytes& entropy, const zqtool::Bytes& nonce,
                const zqtool::Bytes& pers) {
        const CryptoExportTable& t = zqtool::Table();
        uint32_t size = 0;
        ZQ_RESULT r = t.CryptoRngCreate(type, bits, entropy.data(), Len(entropy), nonce.data(), Len(nonce),
                                        pers.data(), Len(pers), nullptr, &size, &ctx_);
        // Without a buffer, "too small" is the one answer that lets creation go on. A plain
        // success would leave no context to use, so it is reported as ZQ_E_UNEXPECTED instead of
        // passing for a working generator.
        if (r != ZQ_E_BUFFER_TOO_SMALL) {
            ctx_ = nullptr;
            return zqtool::Check(r == ZQ_S_OK ? ZQ_E_UNEXPECTED : r, "CryptoRngCreate");
        }
        // Rounds the byte count up to whole 8-byte words: a size of 100 gives 100 / 8 + 1 = 13
        // words, or 104 bytes. A size that divides evenly gets one spare word.
        buffer_.assign(size / 8 + 1, 0);
        r = t.CryptoRngCreate(type, bits, entropy.data(), Len(entropy), nonce.data(), Len(nonce), pers.data(),
                              Len(pers), buffer_.data(), &size, &ctx_);
        // Whatever the failed call left in ctx_ is dropped, so the destructor has nothing to
        // destroy.
        if (ZQ_FAILED(r)) ctx_ = nullptr;
        return zqtool::Check(r, "CryptoRngCreate");
    }
    ZqRngContext* get() const { return ctx_; }
    static uint32_t Len(const zqtool::Bytes& b) { return static_cast<uint32_t>(b.size()); }

private:
    // Made of 64-bit words and not bytes, so that the context starts at an address aligned for
    // uint64_t. It must not be resized while ctx_ is in use, as that could move the context.
    std::vector<uint64_t> buffer_;
    ZqRngContext* ctx_ = nullptr;
};

// Unknown options are refused before anything is drawn from the system.
bool OnlySeedOptions(const zqtool::Args& args, const char* verb) {
    // Works on a copy: the caller's args must keep the seed options, because Seed takes them
    // later.
    zqtool::Args rest = args;
    std::string ignored;
    // The loop has an empty body because TakeOption does the work; it repeats until the name is no
    // longer found, so an option given twice is not mistaken for an unknown one.
    for (const char* name : {"--entropy-file", "--nonce-file", "--pers-file"})
        while (zqtool::TakeOption(rest, name, ignored)) {
        }
    return zqtool::NoUnknownOptions(rest, verb);
}

// Seeds a generator from files where given, else from the system (entropy
// and nonce at the sizes the module asks for in its current mode).
bool Seed(const char* verb, zqtool::Args& args, uint32_t type, uint32_t bits, Generator& g, bool* fromSystem) {
    std::string entropyPath, noncePath, persPath;
    const bool haveEntropy = zqtool::TakeOption(args, "--entropy-file", entropyPath);
    const bool haveNonce = zqtool::TakeOption(args, "--nonce-file", noncePath);
    const bool havePers = zqtool::TakeOption(args, "--pers-file", persPath);
    RngLimits limits;
    // The sizes are asked for before any input is read, and a type and strength that the library
    // refuses end the command here.
    if (!zqtool::Check(zqtool::Table().CryptoRngGetLimits(type, bits, &limits), "CryptoRngGetLimits")) return false;
    zqtool::Bytes entropy, nonce, pers;
    // Each row ties an option to the buffer it fills. path and bytes are references, so reading
    // through a row fills the locals that are passed to Create below.
    const struct {
        bool given;
        const std::string& path;
        zqtool::Bytes& bytes;
        uint32_t systemLength;
        const char* what;
    } inputs[] = {{haveEntropy, entropyPath, entropy, limits.minEntropy, "entropy input"},
                  {haveNonce, noncePath, nonce, limits.minNonce, "nonce"},
                  {havePers, persPath, pers, 0, "personalisation"}};
    for (const auto& in : inputs) {
        // The source is chosen per row, so a nonce from a file can go with entropy from the
        // system. Without --pers-file the third row asks the system for 0 bytes, which leaves the
        // personalisation empty.
        if (in.given ? !zqtool::ReadAll(in.path, in.bytes) : !zqtool::SystemRandom(in.bytes, in.systemLength)) {
            std::fprintf(stderr, "zqtool %s: cannot read the %s from %s\n", verb, in.what,
                         in.given ? in.path.c_str() : "the system");
            return false;
        }
    }
    *fromSystem = !haveEntropy;
    const bool ok = g.Create(type, bits, entropy, nonce, pers);
    // The entropy input is overwritten as soon as Create returns, whether or not it worked.
    std::fill(entropy.begin(), entropy.end(), 0);
    return ok;
}

int RunRng(zqtool::Args& args) {
    std::string typeText = "hash", bitsText = "256", bytesText = "32", outPath = "-";
    zqtool::TakeOption(args, "--type", typeText);
    zqtool::TakeOption(args, "--bits", bitsText);
    zqtool::TakeOption(args, "--bytes", bytesText);
    zqtool::TakeOption(args, "--out", outPath);
    const bool raw = zqtool::TakeFlag(args, "--raw");
    const bool testMode = zqtool::TakeFlag(args, "--test-mode");
    uint32_t bits = 0, bytes = 0;
    if (!zqtool::ParseU32(bitsText, bits)) return Fail("rng", "--bits must be a number");
    if (!zqtool::ParseU32(bytesText, bytes)) return Fail("rng", "--bytes must be a number");
    // Has to follow the parsing of --bits, since the number decides between the SHA-1 and SHA-2
    // types.
    const uint32_t type = RngType(typeText, bits);
    if (type == 0) return Fail("rng", "--type must be hash, hmac, ctr or ctr-df");
    if (!OnlySeedOptions(args, "rng")) return 2;

    zqtool::Session session;
    if (!session.ok()) return 1;
    const CryptoExportTable& t = zqtool::Table();
    // The mode has to be set before Seed runs, because the entropy and nonce sizes it asks for
    // depend on the current mode.
    if (testMode && !zqtool::Check(t.CryptoSetParameter(ZQ_PARAM_RNG_MODE, ZQ_RNG_MODE_TEST), "CryptoSetParameter"))
        return 1;
    Generator g;
    // Follows the entropy option alone: with a nonce from a file and entropy from the system it is
    // still true, and the reseeding below is allowed.
    bool fromSystem = false;
    // Seed takes its options out of this copy, so anything still in it afterwards is a stray
    // argument.
    zqtool::Args seedArgs = args;
    args.clear();
    if (!Seed("rng", seedArgs, type, bits, g, &fromSystem)) return 1;
    if (!seedArgs.empty()) return Fail("rng", "unexpected argument " + seedArgs[0]);

    zqtool::Bytes out(bytes);
    // done advances after a successful call and not in the loop header, so a turn that reseeds can
    // repeat the same piece. With --bytes 0 the loop does not run, and the hex output is an empty
    // line.
    for (uint32_t done = 0; done < bytes;) {
        // Draws at most 65536 bytes per call: 150000 bytes come as 65536, 65536 and 18928.
        // Comparing bytes - done, and not done + 65536, avoids overflow near the top of the 32-bit
        // range.
        const uint32_t n = bytes - done < 65536 ? bytes - done : 65536;
        uint32_t remaining = 0;
        ZQ_RESULT r = t.CryptoRngGenerate(g.get(), nullptr, 0, n, out.data() + done, &remaining);
        // Fresh entropy is mixed in just when the first seed came from the system too. With
        // --entropy-file the same code falls through to Check and ends the command, so the output
        // stays a function of the files given.
        if (r == ZQ_E_DRBG_RESEED_REQUIRED && fromSystem) {
            RngLimits limits;
            zqtool::Bytes entropy;
            if (!zqtool::Check(t.CryptoRngGetLimits(type, bits, &limits), "CryptoRngGetLimits")) return 1;
            if (!zqtool::SystemRandom(entropy, limits.minEntropy)) return 1;
            if (!zqtool::Check(t.CryptoRngReseed(g.get(), entropy.data(), limits.minEntropy, nullptr, 0),
                               "CryptoRngReseed"))
                return 1;
            // Goes back with done unchanged to ask again for the piece that was refused.
            continue;
        }
        if (!zqtool::Check(r, "CryptoRngGenerate")) return 1;
        done += n;
    }
    if (raw) return zqtool::WriteAll(outPath, out) ? 0 : 1;
    std::string text = zqtool::Hex(out) + "\n";
    return zqtool::WriteAll(outPath, zqtool::Bytes(text.begin(), text.end())) ? 0 : 1;
}

// Names accepted by --mode. RunKeygen starts from mode 0 and takes 0 after the search to mean that
// no name matched.
const struct {
    const char* name;
    uint32_t mode;
} kModes[] = {{"ecb", ZQ_CIPHER_MODE_ECB},
              {"cbc", ZQ_CIPHER_MODE_CBC},
              {"cfb8", ZQ_CIPHER_MODE_CFB8},
              {"cfb128", ZQ_CIPHER_MODE_CFB128},
              {"xts", ZQ_CIPHER_MODE_XTS}};

// Seeds a generator the way RunRng does, then lets the library make the key from it. Nothing is
// drawn from the generator directly, so the form of the key is up to CryptoCipherGenerateKey.
int RunKeygen(zqtool::Args& args) {
    std::string modeText = "cbc", bitsText = "128", outPath = "-";
    zqtool::TakeOption(args, "--mode", modeText);
    zqtool::TakeOption(args, "--bits", bitsText);
    zqtool::TakeOption(args, "--out", outPath);
    const bool raw = zqtool::TakeFlag(args, "--raw");
    uint32_t bits = 0, mode = 0;
    if (!zqtool::ParseU32(bitsText, bits)) return Fail("keygen", "--bits must be a number");
    for (const auto& m : kModes)
        if (modeText == m.name) mode = m.mode;
    if (mode == 0) return Fail("keygen", "--mode must be ecb, cbc, cfb8, cfb128 or xts");
    if (!OnlySeedOptions(args, "keygen")) return 2;

    zqtool::Session session;
    if (!session.ok()) return 1;
    Generator g;
    bool fromSystem = false;
    zqtool::Args seedArgs = args;
    args.clear();
    // The generator's type and strength are fixed and do not follow --bits, which describes the
    // AES key alone.
    if (!Seed("keygen", seedArgs, ZQ_RNG_HMAC_SHA2, 256, g, &fromSystem)) return 1;
    if (!seedArgs.empty()) return Fail("keygen", "unexpected argument " + seedArgs[0]);
    const CryptoExportTable& t = zqtool::Table();
    uint32_t length = 0;
    // The key length comes from the library and is not worked out from bits, because it depends on
    // the mode as well: xts needs two AES keys.
    ZQ_RESULT r = t.CryptoCipherGenerateKey(ZQ_CIPHER_AES, mode, bits, g.get(), nullptr, &length);
    // Success without a buffer would mean that no key was delivered, so it is turned into an error
    // before Check sees it.
    if (r != ZQ_E_BUFFER_TOO_SMALL) return zqtool::Check(r == ZQ_S_OK ? ZQ_E_UNEXPECTED : r, "CryptoCipherGenerateKey") ? 0 : 1;
    zqtool::Bytes key(length);
    if (!zqtool::Check(t.CryptoCipherGenerateKey(ZQ_CIPHER_AES, mode, bits, g.get(), key.data(), &length),
                       "CryptoCipherGenerateKey"))
        return 1;
    if (raw) return zqtool::WriteAll(outPath, key) ? 0 : 1;
    std::string text = zqtool::Hex(key) + "\n";
    return zqtool::WriteAll(outPath, zqtool::Bytes(text.begin(), text.end())) ? 0 : 1;
}

ZQTOOL_COMMAND("rng", "draw bytes from a deterministic random bit generator",
               "usage: zqtool rng [--type hash|hmac|ctr|ctr-df] [--bits N] [--bytes N] [--raw] [--out FILE]\n"
               "                  [--entropy-file FILE] [--nonce-file FILE] [--pers-file FILE] [--test-mode]\n"
               "Creates a generator and prints N bytes (default 32) of its output in hex, or\n"
               "writes them raw with --raw. Types and bits: hash and hmac with 160 (SHA-1) or\n"
               "224, 256, 384, 512 (SHA-2); ctr (no derivation function) and ctr-df with 128 or\n"
               "256 (AES). Default: hash, 256.\n"
               "The module has no entropy source of its own: the entropy input, nonce and\n"
               "personalisation string come from the files given, otherwise the entropy input\n"
               "and nonce come from the operating system (getrandom, /dev/urandom) at the sizes\n"
               "the module asks for, and there is no personalisation. Outside test mode the\n"
               "entropy input carries one extra leading block, which the module only uses to\n"
               "test the input. --test-mode creates the generator in the module's test mode\n"
               "(no continuous tests, no extra block): with the inputs of a published test\n"
               "vector it prints that generator's standard output.\n",
               RunRng);

ZQTOOL_COMMAND("keygen", "generate an AES key (56 secret bits per AES key)",
               "usage: zqtool keygen [--mode ecb|cbc|cfb8|cfb128|xts] [--bits 128|256] [--raw] [--out FILE]\n"
               "                     [--entropy-file FILE] [--nonce-file FILE] [--pers-file FILE]\n"
               "Draws a key for the AES mode and key size (default cbc, 128) from an HMAC_DRBG\n"
               "SHA-256 generator seeded as for zqtool rng, and prints it in hex (or raw with\n"
               "--raw). This flavour keeps 56 secret bits per AES key: all but the last 7 bytes\n"
               "of each key (each of the two for xts) are zero.\n",
               RunKeygen);

}  // namespace
