// zqtool ec: EC keys on the module's three curves. genkey writes a key as an
// EC state blob file, pub prints its public point (compressed, hex), derive
// prints the ECDH shared secret with a peer's public point.
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "zqtool.h"

namespace {

// Generates EC keys, prints their public points and derives shared secrets, with a state blob file
// as the link between separate runs. RunEc splits off the subcommand and passes the remaining
// arguments to Genkey, Pub or Derive. These take their options first and refuse leftovers before
// they open a Session. Key and Rng objects are declared after that Session, so their destructors
// release the module's objects while it is still open. Genkey writes the blob; the other two read
// it back through Key::Load and send their result through Emit.
const struct {
    const char* name;
    uint32_t id;
} kCurves[] = {{"secp192k1", ZQ_EC_CURVE_SECP192K1},
               {"secp224k1", ZQ_EC_CURVE_SECP224K1},
               {"secp384r1", ZQ_EC_CURVE_SECP384R1}};

const struct {
    const char* name;
    uint32_t type;
} kExports[] = {{"public", ZQ_KEY_EXPORT_PUBLIC},
                {"private", ZQ_KEY_EXPORT_PRIVATE},
                {"pair", ZQ_KEY_EXPORT_PAIR},
                {"full", ZQ_KEY_EXPORT_FULL}};

const char kGenkeyUsage[] =
    "usage: zqtool ec genkey [--curve secp192k1|secp224k1|secp384r1] [--export full|pair|private|public]\n"
    "                        --out FILE [--entropy-file FILE] [--nonce-file FILE]\n"
    "Generates a key pair on the curve (default secp384r1) from an HMAC_DRBG SHA-256\n"
    "generator and writes it to FILE as an EC state blob holding the parts --export\n"
    "selects (default full: public point and private scalar). The module has no\n"
    "entropy source: the entropy input and nonce come from the files given, otherwise\n"
    "from the operating system. The blob holds the private scalar unprotected: keep\n"
    "the file as secret as the key.\n";
const char kPubUsage[] =
    "usage: zqtool ec pub --key-file FILE [--out FILE] [--raw]\n"
    "Prints the public point of the key in the EC state blob FILE: SEC 1 octets in\n"
    "compressed form, in hex (--raw: the octets themselves), to standard output or\n"
    "--out FILE. --key FILE is the older spelling of --key-file.\n";
const char kDeriveUsage[] =
    "usage: zqtool ec derive --key-file FILE (--peer HEX | --peer-file FILE) [--out FILE] [--raw]\n"
    "Prints the ECDH shared secret (the x-coordinate, one field element, no key\n"
    "derivation) of the private key in FILE with the peer's public point, given as\n"
    "SEC 1 octets (compressed or uncompressed) in hex or in a file of raw octets. The\n"
    "secret is written in hex (--raw: as bytes) to standard output or --out FILE.\n"
    "--key FILE is the older spelling of --key-file.\n";
const char kEcUsage[] =
    "usage: zqtool ec genkey|pub|derive [OPTIONS]\n"
    "EC keys and ECDH on secp192k1, secp224k1 and secp384r1. zqtool ec SUBCOMMAND\n"
    "--help describes each:\n"
    "  genkey   generate a key pair into an EC state blob file\n"
    "  pub      print the public point of a key\n"
    "  derive   print the ECDH shared secret with a peer's public point\n"
    "Keys are EC state blob files (--key-file FILE, or the older --key FILE); output is\n"
    "hex on standard output, or --out FILE, raw bytes with --raw.\n";

// Reports a mistake on the command line and returns the exit code 2, so callers can write return
// Fail(...).
int Fail(const char* verb, const std::string& message) {
    std::fprintf(stderr, "zqtool ec %s: %s (see zqtool ec %s --help)\n", verb, message.c_str(), verb);
    return 2;
}

// Whatever is left after the options were taken: an unknown option or a stray argument.
int Leftover(const char* verb, const zqtool::Args& args) {
    // args must not be empty here, which the callers test first. rfind with position 0 matches
    // only at the start, so it is a prefix test.
    if (args[0].rfind("-", 0) == 0) return Fail(verb, "unknown option " + args[0]);
    return Fail(verb, "unexpected argument " + args[0]);
}

// The table takes 32-bit lengths, so a vector passed through here must be shorter than 2^32 bytes.
uint32_t Len(const zqtool::Bytes& b) { return static_cast<uint32_t>(b.size()); }

// A key object loaded from a state blob file, destroyed on the way out.
class Key {
public:
    // Covers keys from Load and keys that Genkey had written through out(); without a key there is
    // nothing to destroy.
    ~Key() {
        if (key_ != nullptr) zqtool::Table().CryptoEcKeyDestroy(key_);
    }
    // Meant for one call per object: a second one would overwrite key_ without destroying the
    // first key. Prints its own error, so callers just return 1.
    bool Load(const char* verb, const std::string& path) {
        zqtool::Bytes blob;
        if (!zqtool::ReadAll(path, blob)) {
            std::fprintf(stderr, "zqtool ec %s: cannot read %s\n", verb, path.c_str());
            return false;
        }
        // Goes in as the capacity of buffer_; the import call gets its address and may change it.
        uint32_t size = sizeof buffer_;
        const bool ok =
            zqtool::Check(zqtool::Table().CryptoEcImportState(blob.data(), Len(blob), buffer_, &size, &key_),
                          "CryptoEcImportState");
        // The blob may hold the private scalar, so it is zeroed whether or not the import
        // succeeded; ok was kept beforehand for that reason.
        std::fill(blob.begin(), blob.end(), 0);
        return ok;
    }
    ZqEcKey* get() const { return key_; }
    void* buffer() { return buffer_; }
    // Where CryptoEcGenerateKey stores the new key. From then on this object owns it and destroys
    // it.
    ZqEcKey** out() { return &key_; }

private:
    // The key object is built in this memory, so the Key must stay in place while key_ is used.
    // Genkey passes the capacity as the literal 16, which has to change together with this array.
    alignas(8) uint8_t buffer_[16];
    ZqEcKey* key_ = nullptr;
};

// A random generator context together with the memory it lives in, destroyed on the way out.
class Rng {
public:
    ~Rng() {
        if (ctx_ != nullptr) zqtool::Table().CryptoRngDestroy(ctx_);
    }
    // Calls CryptoRngCreate twice with the same inputs: first without memory to learn the size,
    // then with a buffer to build the generator. The caller may wipe the entropy once this has
    // returned.
    bool Create(const zqtool::Bytes& entropy, const zqtool::Bytes& nonce) {
        const CryptoExportTable& t = zqtool::Table();
        uint32_t size = 0;
        ZQ_RESULT r = t.CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy.data(), Len(entropy), nonce.data(),
                                        Len(nonce), nullptr, 0, nullptr, &size, &ctx_);
        // No memory was given, so even ZQ_S_OK is wrong here. It is turned into ZQ_E_UNEXPECTED,
        // because Check would otherwise accept it and Create would return true without a context.
        if (r != ZQ_E_BUFFER_TOO_SMALL) {
            ctx_ = nullptr;
            return zqtool::Check(r == ZQ_S_OK ? ZQ_E_UNEXPECTED : r, "CryptoRngCreate");
        }
        // 64-bit elements give the context 8-byte alignment. The count covers any remainder: 100
        // bytes need 100 / 8 + 1 = 13 words, or 104 bytes. An exact multiple gets one spare word.
        buffer_.assign(size / 8 + 1, 0);
        r = t.CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy.data(), Len(entropy), nonce.data(), Len(nonce), nullptr,
                              0, buffer_.data(), &size, &ctx_);
        // Without this the destructor could destroy a context whose creation failed.
        if (ZQ_FAILED(r)) ctx_ = nullptr;
        return zqtool::Check(r, "CryptoRngCreate");
    }
    ZqRngContext* get() const { return ctx_; }

private:
    std::vector<uint64_t> buffer_;
    ZqRngContext* ctx_ = nullptr;
};

int Genkey(zqtool::Args& args) {
    std::string curveText = "secp384r1", exportText = "full", outPath, entropyPath, noncePath;
    zqtool::TakeOption(args, "--curve", curveText);
    zqtool::TakeOption(args, "--export", exportText);
    const bool haveOut = zqtool::TakeOption(args, "--out", outPath);
    const bool haveEntropy = zqtool::TakeOption(args, "--entropy-file", entropyPath);
    const bool haveNonce = zqtool::TakeOption(args, "--nonce-file", noncePath);
    if (!args.empty()) return Leftover("genkey", args);
    // Zero means that no name matched, which works as long as no curve id or export type in the
    // tables is 0.
    uint32_t curve = 0, type = 0;
    for (const auto& c : kCurves)
        if (curveText == c.name) curve = c.id;
    for (const auto& e : kExports)
        if (exportText == e.name) type = e.type;
    if (curve == 0) return Fail("genkey", "--curve must be secp192k1, secp224k1 or secp384r1");
    if (type == 0) return Fail("genkey", "--export must be full, pair, private or public");
    if (!haveOut) return Fail("genkey", "--out FILE is required");

    zqtool::Session session;
    if (!session.ok()) return 1;
    const CryptoExportTable& t = zqtool::Table();
    // The limits tell how many bytes to draw from the system. Entropy or a nonce read from a file
    // is passed on whole, at the file's own length.
    RngLimits limits;
    if (!zqtool::Check(t.CryptoRngGetLimits(ZQ_RNG_HMAC_SHA2, 256, &limits), "CryptoRngGetLimits")) return 1;
    zqtool::Bytes entropy, nonce;
    if (haveEntropy ? !zqtool::ReadAll(entropyPath, entropy) : !zqtool::SystemRandom(entropy, limits.minEntropy))
        return Fail("genkey", "cannot read the entropy input");
    if (haveNonce ? !zqtool::ReadAll(noncePath, nonce) : !zqtool::SystemRandom(nonce, limits.minNonce))
        return Fail("genkey", "cannot read the nonce");
    Rng rng;
    const bool created = rng.Create(entropy, nonce);
    // The generator has been seeded or has failed by now, so the entropy is no longer needed.
    // Wiping it before created is tested covers both outcomes.
    std::fill(entropy.begin(), entropy.end(), 0);
    if (!created) return 1;

    // Memory of the curve parameters; it has to last until CryptoEcParamsDestroy below.
    uint8_t paramsBuffer[8];
    uint32_t size = sizeof paramsBuffer;
    ZqEcParams* params = nullptr;
    if (!zqtool::Check(t.CryptoEcParamsCreate(ZQ_ALG_EC, curve, paramsBuffer, &size, &params), "CryptoEcParamsCreate"))
        return 1;
    Key key;
    // size held the parameter size until now; it is set anew to the capacity of the Key's buffer.
    size = 16;
    ZQ_RESULT r = t.CryptoEcGenerateKey(params, rng.get(), key.buffer(), &size, key.out());
    // Comes before r is tested, so the parameters are released whether or not a key was generated.
    t.CryptoEcParamsDestroy(params);
    if (!zqtool::Check(r, "CryptoEcGenerateKey")) return 1;
    uint32_t blobLength = 0;
    r = t.CryptoEcExportState(key.get(), type, nullptr, &blobLength);
    // As in Rng::Create, a call without a buffer must answer that it is too small; success is
    // reported as unexpected.
    if (r != ZQ_E_BUFFER_TOO_SMALL) {
        zqtool::Check(r == ZQ_S_OK ? ZQ_E_UNEXPECTED : r, "CryptoEcExportState");
        return 1;
    }
    zqtool::Bytes blob(blobLength);
    if (!zqtool::Check(t.CryptoEcExportState(key.get(), type, blob.data(), &blobLength), "CryptoEcExportState"))
        return 1;
    const bool written = zqtool::WriteAll(outPath, blob);
    // Zeroed before the result of the write is looked at, so the failing path does not skip it.
    std::fill(blob.begin(), blob.end(), 0);
    if (!written) {
        std::fprintf(stderr, "zqtool ec genkey: cannot write %s\n", outPath.c_str());
        return 1;
    }
    return 0;
}

// The key file: --key-file FILE, or the older --key FILE.
bool TakeKeyPath(zqtool::Args& args, std::string& path) {
    // Both spellings are always looked up, so neither is left in args to be refused. --key is read
    // last and wins when both are given. Putting file first in the || would skip that second
    // lookup.
    const bool file = zqtool::TakeOption(args, "--key-file", path);
    return zqtool::TakeOption(args, "--key", path) || file;
}

// Hex and a newline, or the raw bytes with --raw.
bool Emit(const std::string& path, const uint8_t* p, size_t n, bool raw) {
    zqtool::Bytes out(p, p + n);
    if (!raw) {
        // Each byte becomes two digits, plus the newline: a compressed secp384r1 point of 49
        // octets gives 99 characters.
        const std::string text = zqtool::Hex(out) + "\n";
        // Done before assign, which may move to a larger block and would leave the old bytes
        // behind in the released one.
        std::fill(out.begin(), out.end(), 0);
        out.assign(text.begin(), text.end());
    }
    const bool ok = zqtool::WriteAll(path, out);
    std::fill(out.begin(), out.end(), 0);
    if (!ok) std::fprintf(stderr, "zqtool ec: cannot write %s\n", path.c_str());
    return ok;
}

int Pub(zqtool::Args& args) {
    std::string keyPath, outPath = "-";
    const bool haveKey = TakeKeyPath(args, keyPath);
    zqtool::TakeOption(args, "--out", outPath);
    const bool raw = zqtool::TakeFlag(args, "--raw");
    if (!args.empty()) return Leftover("pub", args);
    if (!haveKey) return Fail("pub", "--key-file FILE is required");
    zqtool::Session session;
    if (!session.ok()) return 1;
    Key key;
    if (!key.Load("pub", keyPath)) return 1;
    uint8_t out[128];
    // Capacity on the way in, length of the point on the way out; Emit writes just that many
    // bytes.
    uint32_t length = sizeof out;
    if (!zqtool::Check(zqtool::Table().CryptoEcGetPublicKey(key.get(), out, &length), "CryptoEcGetPublicKey"))
        return 1;
    return Emit(outPath, out, length, raw) ? 0 : 1;
}

int Derive(zqtool::Args& args) {
    std::string keyPath, peerHex, peerPath, outPath = "-";
    const bool haveKey = TakeKeyPath(args, keyPath);
    const bool haveHex = zqtool::TakeOption(args, "--peer", peerHex);
    const bool haveFile = zqtool::TakeOption(args, "--peer-file", peerPath);
    zqtool::TakeOption(args, "--out", outPath);
    const bool raw = zqtool::TakeFlag(args, "--raw");
    if (!args.empty()) return Leftover("derive", args);
    if (!haveKey) return Fail("derive", "--key-file FILE is required");
    // Equal flags mean that neither or both were given, so one test refuses the two cases.
    if (haveHex == haveFile) return Fail("derive", "give the peer's point with --peer HEX or --peer-file FILE");
    zqtool::Bytes peer;
    if (haveHex && !zqtool::ParseHex(peerHex, peer)) return Fail("derive", "--peer must be hex");
    if (haveFile && !zqtool::ReadAll(peerPath, peer)) return Fail("derive", "cannot read " + peerPath);
    zqtool::Session session;
    if (!session.ok()) return 1;
    Key key;
    if (!key.Load("derive", keyPath)) return 1;
    uint8_t secret[64];
    uint32_t length = sizeof secret;
    if (!zqtool::Check(zqtool::Table().CryptoEcDeriveSecret(key.get(), peer.data(), Len(peer), secret, &length),
                       "CryptoEcDeriveSecret"))
        return 1;
    // The number of bytes printed follows from the field size, rounded up to whole bytes: 192, 224
    // and 384 bits give 24, 28 and 48.
    uint32_t bits = 0;
    if (!zqtool::Check(zqtool::Table().CryptoEcGetInfo(key.get(), ZQ_EC_INFO_FIELD_BITS, &bits), "CryptoEcGetInfo"))
        return 1;
    const bool ok = Emit(outPath, secret, (bits + 7) / 8, raw);
    // Emit works on a copy of its own and wipes that, so this array has to be cleared here.
    std::memset(secret, 0, sizeof secret);
    return ok ? 0 : 1;
}

int RunEc(zqtool::Args& args) {
    if (args.empty()) {
        std::fputs(kEcUsage, stderr);
        return 2;
    }
    // Copied, because args is cleared two lines further down and the name is still needed for the
    // lookup and the message.
    const std::string sub = args[0];
    zqtool::Args rest(args.begin() + 1, args.end());
    args.clear();
    const struct {
        const char* name;
        const char* usage;
        int (*run)(zqtool::Args&);
    } subs[] = {{"genkey", kGenkeyUsage, Genkey}, {"pub", kPubUsage, Pub}, {"derive", kDeriveUsage, Derive}};
    for (const auto& s : subs) {
        if (sub != s.name) continue;
        // Looked for before the subcommand runs, so help works anywhere after its name and without
        // the required options.
        if (zqtool::TakeFlag(rest, "--help") || zqtool::TakeFlag(rest, "-h")) {
            std::fputs(s.usage, stdout);
            return 0;
        }
        return s.run(rest);
    }
    std::fprintf(stderr, "zqtool ec: unknown subcommand '%s'\n", sub.c_str());
    std::fputs(kEcUsage, stderr);
    return 2;
}

ZQTOOL_COMMAND("ec", "EC keys and ECDH: genkey, pub, derive", kEcUsage, RunEc, true);

}  // namespace
