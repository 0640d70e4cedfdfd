// zqtool rsa (genkey, pub, enc, dec, info) and zqtool blob (build, parse):
// RSA keys kept as RsaKeyBlob files. Key generation draws from an RNG
// context the tool seeds from the operating system's random source, and so
// do the random bytes of the encryption paddings.
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "zqtool.h"

namespace {

const char* const kComponentNames[8] = {"e", "d", "n", "p", "q", "dmp1", "dmq1", "iqmp"};

struct PaddingName {
    const char* name;
    uint32_t id;
};
const PaddingName kPaddings[] = {{"oaep", ZQ_RSA_PAD_OAEP}, {"pkcs1", ZQ_RSA_PAD_PKCS1}, {"none", ZQ_RSA_PAD_NONE}};

int Fail(const char* verb, const std::string& message) {
    std::fprintf(stderr, "zqtool %s: %s (see zqtool %s --help)\n", verb, message.c_str(), verb);
    return 2;
}

bool SystemRandom(zqtool::Bytes& out, size_t n) {
    out.assign(n, 0);
    size_t done = 0;
    while (done < n) {
        const ssize_t got = getrandom(out.data() + done, n - done, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

uint32_t Len(const zqtool::Bytes& b) { return static_cast<uint32_t>(b.size()); }

// An initialised session with the RSA slots switched on.
class RsaSession {
public:
    RsaSession() : ok_(session_.ok() && zqtool::Check(zqtool::Table().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1),
                                                      "CryptoSetParameter(ZQ_PARAM_RSA_ENABLE)")) {}
    bool ok() const { return ok_; }

private:
    zqtool::Session session_;
    bool ok_;
};

// An asymmetric key context over a key blob file.
class Key {
public:
    ~Key() {
        if (ctx_ != nullptr) destroyed_ = zqtool::Table().CryptoAsymDestroy(ctx_);
    }
    bool Load(const std::string& path, const char* verb) {
        zqtool::Bytes blob;
        if (!zqtool::ReadAll(path, blob)) {
            std::fprintf(stderr, "zqtool %s: cannot read %s\n", verb, path.c_str());
            return false;
        }
        const CryptoExportTable& t = zqtool::Table();
        uint32_t size = 0;
        ZQ_RESULT r = t.CryptoAsymCreate(ZQ_ALG_RSA, ZQ_RSA_PAD_OAEP, blob.data(), Len(blob), nullptr, &size, &ctx_);
        if (r != ZQ_E_BUFFER_TOO_SMALL) {
            ctx_ = nullptr;
            return zqtool::Check(r == ZQ_S_OK ? ZQ_E_UNEXPECTED : r, "CryptoAsymCreate");
        }
        buffer_.assign(size / 8 + 1, 0);
        r = t.CryptoAsymCreate(ZQ_ALG_RSA, ZQ_RSA_PAD_OAEP, blob.data(), Len(blob), buffer_.data(), &size, &ctx_);
        std::fill(blob.begin(), blob.end(), 0);
        if (ZQ_FAILED(r)) ctx_ = nullptr;
        return zqtool::Check(r, "CryptoAsymCreate");
    }
    // Destroy now; false (with the code printed) when it failed.
    bool Close() {
        if (ctx_ != nullptr) destroyed_ = zqtool::Table().CryptoAsymDestroy(ctx_);
        ctx_ = nullptr;
        return zqtool::Check(destroyed_, "CryptoAsymDestroy");
    }
    ZqAsymContext* get() const { return ctx_; }

private:
    std::vector<uint64_t> buffer_;
    ZqAsymContext* ctx_ = nullptr;
    ZQ_RESULT destroyed_ = ZQ_S_OK;
};

// An RNG context seeded from the operating system.
class Rng {
public:
    ~Rng() {
        if (ctx_ != nullptr) zqtool::Table().CryptoRngDestroy(ctx_);
    }
    bool Create() {
        const CryptoExportTable& t = zqtool::Table();
        RngLimits l;
        if (!zqtool::Check(t.CryptoRngGetLimits(ZQ_RNG_HMAC_SHA2, 256, &l), "CryptoRngGetLimits")) return false;
        zqtool::Bytes entropy, nonce;
        if (!SystemRandom(entropy, l.minEntropy) || !SystemRandom(nonce, l.minNonce)) {
            std::fprintf(stderr, "zqtool: the system random source failed\n");
            return false;
        }
        uint32_t size = 0;
        ZQ_RESULT r = t.CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy.data(), Len(entropy), nonce.data(), Len(nonce),
                                        nullptr, 0, nullptr, &size, &ctx_);
        if (r == ZQ_E_BUFFER_TOO_SMALL) {
            buffer_.assign(size / 8 + 1, 0);
            r = t.CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy.data(), Len(entropy), nonce.data(), Len(nonce),
                                  nullptr, 0, buffer_.data(), &size, &ctx_);
        } else if (r == ZQ_S_OK) {
            r = ZQ_E_UNEXPECTED;
        }
        std::fill(entropy.begin(), entropy.end(), 0);
        if (ZQ_FAILED(r)) ctx_ = nullptr;
        return zqtool::Check(r, "CryptoRngCreate");
    }
    ZqRngContext* get() const { return ctx_; }

private:
    std::vector<uint64_t> buffer_;
    ZqRngContext* ctx_ = nullptr;
};

bool Padding(const std::string& name, uint32_t& id) {
    for (const PaddingName& p : kPaddings)
        if (name == p.name) id = p.id;
    return id != 0;
}

int Write(const char* verb, const std::string& path, const zqtool::Bytes& data) {
    if (zqtool::WriteAll(path, data)) return 0;
    std::fprintf(stderr, "zqtool %s: cannot write %s\n", verb, path.c_str());
    return 1;
}

int GenKey(zqtool::Args& args) {
    std::string bitsText = "512", eText = "65537", outPath;
    zqtool::TakeOption(args, "--bits", bitsText);
    zqtool::TakeOption(args, "--e", eText);
    const bool haveOut = zqtool::TakeOption(args, "--out", outPath);
    if (!args.empty()) return Fail("rsa", "unknown option " + args[0]);
    if (!haveOut) return Fail("rsa", "genkey needs --out FILE");
    uint32_t bits = 0, e = 0;
    if (!zqtool::ParseU32(bitsText, bits)) return Fail("rsa", "--bits must be a number");
    if (!zqtool::ParseU32(eText, e) || e < 3 || e % 2 == 0) return Fail("rsa", "--e must be an odd number above 1");
    RsaSession session;
    if (!session.ok()) return 1;
    const CryptoExportTable& t = zqtool::Table();
    if (t.CryptoAsymGenerateKey == nullptr) {
        std::fprintf(stderr, "zqtool rsa: this library has no RSA key generation\n");
        return 1;
    }
    Rng rng;
    if (!rng.Create()) return 1;
    uint32_t size = 0;
    ZQ_RESULT r = t.CryptoAsymGenerateKey(ZQ_ALG_RSA, bits, e, rng.get(), nullptr, &size);
    if (r != ZQ_E_BUFFER_TOO_SMALL) return zqtool::Check(r == ZQ_S_OK ? ZQ_E_UNEXPECTED : r, "CryptoAsymGenerateKey") ? 0 : 1;
    zqtool::Bytes blob(size);
    r = t.CryptoAsymGenerateKey(ZQ_ALG_RSA, bits, e, rng.get(), blob.data(), &size);
    if (!zqtool::Check(r, "CryptoAsymGenerateKey")) return 1;
    blob.resize(size);
    const int rc = Write("rsa", outPath, blob);
    std::fill(blob.begin(), blob.end(), 0);
    return rc;
}

int Pub(zqtool::Args& args) {
    std::string keyPath, outPath = "-";
    const bool haveKey = zqtool::TakeOption(args, "--key", keyPath);
    zqtool::TakeOption(args, "--out", outPath);
    if (!args.empty()) return Fail("rsa", "unknown option " + args[0]);
    if (!haveKey) return Fail("rsa", "pub needs --key FILE");
    RsaSession session;
    if (!session.ok()) return 1;
    Key key;
    if (!key.Load(keyPath, "rsa")) return 1;
    const CryptoExportTable& t = zqtool::Table();
    uint32_t size = 0;
    ZQ_RESULT r = t.CryptoAsymExportKey(key.get(), ZQ_KEY_EXPORT_PUBLIC, nullptr, &size);
    if (r != ZQ_E_BUFFER_TOO_SMALL) return zqtool::Check(r == ZQ_S_OK ? ZQ_E_UNEXPECTED : r, "CryptoAsymExportKey") ? 0 : 1;
    zqtool::Bytes blob(size);
    if (!zqtool::Check(t.CryptoAsymExportKey(key.get(), ZQ_KEY_EXPORT_PUBLIC, blob.data(), &size),
                       "CryptoAsymExportKey"))
        return 1;
    blob.resize(size);
    if (!key.Close()) return 1;
    return Write("rsa", outPath, blob);
}

int Crypt(zqtool::Args& args, bool encrypt) {
    std::string keyPath, paddingText = "oaep", inPath = "-", outPath = "-";
    const bool haveKey = zqtool::TakeOption(args, "--key", keyPath);
    zqtool::TakeOption(args, "--padding", paddingText);
    zqtool::TakeOption(args, "--in", inPath);
    zqtool::TakeOption(args, "--out", outPath);
    if (!args.empty()) return Fail("rsa", "unknown option " + args[0]);
    if (!haveKey) return Fail("rsa", "enc and dec need --key FILE");
    uint32_t padding = 0;
    if (!Padding(paddingText, padding)) return Fail("rsa", "--padding must be oaep, pkcs1 or none");
    zqtool::Bytes in;
    if (!zqtool::ReadAll(inPath, in)) {
        std::fprintf(stderr, "zqtool rsa: cannot read %s\n", inPath.c_str());
        return 1;
    }
    if (in.empty()) return Fail("rsa", "the input is empty");
    RsaSession session;
    if (!session.ok()) return 1;
    Key key;
    if (!key.Load(keyPath, "rsa")) return 1;
    const CryptoExportTable& t = zqtool::Table();
    zqtool::Bytes out;
    ZQ_RESULT r;
    if (encrypt) {
        // One call learns both sizes; the random bytes come from the system.
        uint32_t randomLength = 0, outLength = 0;
        r = t.CryptoAsymEncrypt(key.get(), padding, in.data(), Len(in), nullptr, &randomLength, nullptr, &outLength);
        if (r != ZQ_E_BUFFER_TOO_SMALL && !zqtool::Check(r, "CryptoAsymEncrypt")) return 1;
        zqtool::Bytes random;
        if (!SystemRandom(random, randomLength)) {
            std::fprintf(stderr, "zqtool rsa: the system random source failed\n");
            return 1;
        }
        out.assign(outLength, 0);
        r = t.CryptoAsymEncrypt(key.get(), padding, in.data(), Len(in), random.empty() ? nullptr : random.data(),
                                &randomLength, out.data(), &outLength);
        if (!zqtool::Check(r, "CryptoAsymEncrypt")) return 1;
        out.resize(outLength);
    } else {
        uint32_t outLength = 0;
        r = t.CryptoAsymDecrypt(key.get(), padding, in.data(), Len(in), nullptr, &outLength);
        if (r != ZQ_E_BUFFER_TOO_SMALL && !zqtool::Check(r, "CryptoAsymDecrypt")) return 1;
        out.assign(outLength, 0);
        r = t.CryptoAsymDecrypt(key.get(), padding, in.data(), Len(in), out.data(), &outLength);
        if (!zqtool::Check(r, "CryptoAsymDecrypt")) return 1;
        out.resize(outLength);
    }
    if (!key.Close()) return 1;
    return Write("rsa", outPath, out);
}

// The components of a blob, one "name = hex" line each (absent ones left out).
bool PrintComponents(const zqtool::Bytes& blob) {
    RsaKeyComponents c;
    if (!zqtool::Check(zqtool::Table().CryptoRsaBlobParse(CryptoBuffer{const_cast<uint8_t*>(blob.data()), Len(blob)}, &c),
                       "CryptoRsaBlobParse"))
        return false;
    std::printf("bits = %u\n", c.bitLength);
    const RsaKeyComponent* pairs[8] = {&c.publicExponent, &c.privateExponent, &c.modulus,   &c.prime1,
                                       &c.prime2,         &c.exponent1,       &c.exponent2, &c.coefficient};
    for (int i = 0; i < 8; ++i)
        if (pairs[i]->length != 0)
            std::printf("%s = %s\n", kComponentNames[i], zqtool::Hex(pairs[i]->data, pairs[i]->length).c_str());
    return true;
}

int Info(zqtool::Args& args) {
    std::string keyPath;
    const bool haveKey = zqtool::TakeOption(args, "--key", keyPath);
    if (!args.empty()) return Fail("rsa", "unknown option " + args[0]);
    if (!haveKey) return Fail("rsa", "info needs --key FILE");
    zqtool::Bytes blob;
    if (!zqtool::ReadAll(keyPath, blob)) {
        std::fprintf(stderr, "zqtool rsa: cannot read %s\n", keyPath.c_str());
        return 1;
    }
    RsaSession session;
    if (!session.ok()) return 1;
    if (!PrintComponents(blob)) return 1;
    Key key;
    if (!key.Load(keyPath, "rsa")) return 1;
    for (const PaddingName& p : kPaddings) {
        uint32_t v = 0;
        const ZQ_RESULT r = zqtool::Table().CryptoAsymGetInfo(key.get(), p.id, ZQ_ASYM_INFO_MAX_INPUT, &v);
        if (ZQ_SUCCEEDED(r)) std::printf("max input (%s) = %u bytes per block\n", p.name, v);
    }
    return key.Close() ? 0 : 1;
}

#define ZQTOOL_RSA_FAILURE "On failure the result code's name and value are printed and the exit status is 1.\n"

const char kGenKeyHelp[] =
    "usage: zqtool rsa genkey [--bits N] [--e E] --out FILE\n"
    "Writes a new key pair as a key blob (RsaKeyBlob) to FILE (- is standard output), drawn\n"
    "from an RNG context seeded from the system (HMAC_DRBG, SHA-256).\n"
    "  --bits N  nominal size (default 512); moduli are at most 512 bits, the blob keeps the\n"
    "            bits asked for as its nominal size\n"
    "  --e E     the public exponent (default 65537)\n" ZQTOOL_RSA_FAILURE;

const char kPubHelp[] =
    "usage: zqtool rsa pub --key FILE [--out FILE]\n"
    "Writes the public part (modulus and public exponent) of a key blob as a key blob.\n"
    "FILE - is standard input or output; --out defaults to standard output.\n" ZQTOOL_RSA_FAILURE;

const char kEncHelp[] =
    "usage: zqtool rsa enc --key FILE [--padding oaep|pkcs1|none] [--in FILE] [--out FILE]\n"
    "Encrypts input of any length in blocks with the key blob's public key: oaep takes 22 bytes\n"
    "per block under a 512-bit key, pkcs1 53, none exactly 64 and below the modulus; the\n"
    "padding (default oaep) draws its random bytes from the system; the output is 64 bytes\n"
    "per block. FILE - is standard input or output, the default for --in and --out.\n" ZQTOOL_RSA_FAILURE;

const char kDecHelp[] =
    "usage: zqtool rsa dec --key FILE [--padding oaep|pkcs1|none] [--in FILE] [--out FILE]\n"
    "Decrypts 64-byte blocks (under a 512-bit key) with the key blob's private key and the\n"
    "padding they were encrypted with (default oaep). FILE - is standard input or output,\n"
    "the default for --in and --out.\n" ZQTOOL_RSA_FAILURE;

const char kInfoHelp[] =
    "usage: zqtool rsa info --key FILE\n"
    "Prints the key blob's nominal bits and components in hex, one \"name = hex\" line each,\n"
    "and the largest encryption block per padding.\n" ZQTOOL_RSA_FAILURE;

const char kBuildHelp[] =
    "usage: zqtool blob build [--bits N] [--e HEX] [--d HEX] [--n HEX] [--p HEX] [--q HEX]\n"
    "                         [--dmp1 HEX] [--dmq1 HEX] [--iqmp HEX] [--out FILE]\n"
    "Packs big-endian hex components into a key blob as given (nothing is checked). --bits\n"
    "is the nominal size (default 0); --out defaults to - (standard output).\n" ZQTOOL_RSA_FAILURE;

const char kParseHelp[] =
    "usage: zqtool blob parse [--in FILE]\n"
    "Prints a key blob's nominal bits and components, one \"name = hex\" line each; --in\n"
    "defaults to - (standard input).\n" ZQTOOL_RSA_FAILURE;

struct SubcommandUsage {
    const char* name;
    const char* usage;
};
constexpr SubcommandUsage kSubcommandUsages[] = {
    {"rsa genkey", kGenKeyHelp}, {"rsa pub", kPubHelp},       {"rsa enc", kEncHelp},     {"rsa dec", kDecHelp},
    {"rsa info", kInfoHelp},     {"blob build", kBuildHelp}, {"blob parse", kParseHelp},
};

// "zqtool rsa genkey --help" describes genkey alone; main prints the whole
// help only for --help before any subcommand.
bool SubcommandHelp(zqtool::Args& args, const std::string& verb) {
    const char* usage = nullptr;
    for (const SubcommandUsage& u : kSubcommandUsages)
        if (verb == u.name) usage = u.usage;
    if (usage == nullptr || !(zqtool::TakeFlag(args, "--help") || zqtool::TakeFlag(args, "-h"))) return false;
    std::fputs(usage, stdout);
    return true;
}

int RunRsa(zqtool::Args& args) {
    if (args.empty()) return Fail("rsa", "a subcommand is required");
    const std::string verb = args[0];
    args.erase(args.begin());
    if (SubcommandHelp(args, "rsa " + verb)) return 0;
    if (verb == "genkey") return GenKey(args);
    if (verb == "pub") return Pub(args);
    if (verb == "enc") return Crypt(args, true);
    if (verb == "dec") return Crypt(args, false);
    if (verb == "info") return Info(args);
    return Fail("rsa", "unknown subcommand " + verb);
}

int RunBlob(zqtool::Args& args) {
    if (args.empty()) return Fail("blob", "a subcommand is required");
    const std::string verb = args[0];
    args.erase(args.begin());
    if (SubcommandHelp(args, "blob " + verb)) return 0;
    if (verb == "parse") {
        std::string inPath = "-";
        zqtool::TakeOption(args, "--in", inPath);
        if (!args.empty()) return Fail("blob", "unknown option " + args[0]);
        zqtool::Bytes blob;
        if (!zqtool::ReadAll(inPath, blob)) {
            std::fprintf(stderr, "zqtool blob: cannot read %s\n", inPath.c_str());
            return 1;
        }
        zqtool::Session session;
        if (!session.ok()) return 1;
        return PrintComponents(blob) ? 0 : 1;
    }
    if (verb != "build") return Fail("blob", "unknown subcommand " + verb);
    std::string bitsText = "0", outPath = "-", hex;
    zqtool::TakeOption(args, "--bits", bitsText);
    zqtool::TakeOption(args, "--out", outPath);
    zqtool::Bytes parts[8];
    for (int i = 0; i < 8; ++i)
        if (zqtool::TakeOption(args, std::string("--") + kComponentNames[i], hex) && !zqtool::ParseHex(hex, parts[i]))
            return Fail("blob", std::string("--") + kComponentNames[i] + " is not hex");
    if (!args.empty()) return Fail("blob", "unknown option " + args[0]);
    RsaKeyComponents c{};
    if (!zqtool::ParseU32(bitsText, c.bitLength)) return Fail("blob", "--bits must be a number");
    RsaKeyComponent* pairs[8] = {&c.publicExponent, &c.privateExponent, &c.modulus,   &c.prime1,
                                 &c.prime2,         &c.exponent1,       &c.exponent2, &c.coefficient};
    for (int i = 0; i < 8; ++i) *pairs[i] = RsaKeyComponent{parts[i].data(), Len(parts[i])};
    zqtool::Session session;
    if (!session.ok()) return 1;
    const CryptoExportTable& t = zqtool::Table();
    uint32_t size = 0;
    ZQ_RESULT r = t.CryptoRsaBlobBuild(&c, CryptoBuffer{nullptr, 0}, &size);
    if (r != ZQ_E_BUFFER_TOO_SMALL) return zqtool::Check(r == ZQ_S_OK ? ZQ_E_UNEXPECTED : r, "CryptoRsaBlobBuild") ? 0 : 1;
    zqtool::Bytes blob(size);
    if (!zqtool::Check(t.CryptoRsaBlobBuild(&c, CryptoBuffer{blob.data(), size}, nullptr), "CryptoRsaBlobBuild"))
        return 1;
    return Write("blob", outPath, blob);
}

const char kRsaHelp[] =
    "usage: zqtool rsa genkey [--bits N] [--e E] --out FILE\n"
    "       zqtool rsa pub --key FILE [--out FILE]\n"
    "       zqtool rsa enc|dec --key FILE [--padding oaep|pkcs1|none] [--in FILE] [--out FILE]\n"
    "       zqtool rsa info --key FILE\n"
    "RSA with keys kept as key blob files (RsaKeyBlob). FILE - is standard input or output.\n\n"
    "  genkey  a new key pair from an RNG context seeded from the system (HMAC_DRBG, SHA-256);\n"
    "          --bits (default 512; moduli are at most 512 bits, the blob keeps the bits asked\n"
    "          for as its nominal size), --e the public exponent (default 65537)\n"
    "  pub     the public part (modulus and public exponent) of a key blob\n"
    "  enc     encrypts input of any length in blocks (oaep: 22 bytes per block under a 512-bit\n"
    "          key, pkcs1: 53, none: exactly 64 and below the modulus); the padding's random\n"
    "          bytes come from the system; the output is 64 bytes per block\n"
    "  dec     decrypts 64-byte blocks with the same padding\n"
    "  info    the key's components in hex and the largest block per padding\n"
    "On failure the result code's name and value are printed and the exit status is 1.\n";

const char kBlobHelp[] =
    "usage: zqtool blob build [--bits N] [--e HEX] [--d HEX] [--n HEX] [--p HEX] [--q HEX]\n"
    "                         [--dmp1 HEX] [--dmq1 HEX] [--iqmp HEX] [--out FILE]\n"
    "       zqtool blob parse [--in FILE]\n"
    "build packs big-endian hex components into a key blob as given (nothing is checked);\n"
    "parse prints a blob's nominal bits and components, one \"name = hex\" line each.\n"
    "On failure the result code's name and value are printed and the exit status is 1.\n";

ZQTOOL_COMMAND("rsa", "RSA keys as blob files: genkey, pub, enc, dec, info", kRsaHelp, RunRsa, true);
ZQTOOL_COMMAND("blob", "RSA key blobs from hex components and back: build, parse", kBlobHelp, RunBlob, true);

}  // namespace
