// zqtool rsa (genkey, pub, enc, dec, info) and zqtool blob (build, parse):
// RSA keys kept as RsaKeyBlob files. Key generation draws from an RNG
// context the tool seeds from the operating system's random source, and so
// do the random bytes of the encryption paddings.
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "zqtool.h"

namespace {

// Used both as printed labels and, with "--" in front, as option names of blob build. The order
// must match the pairs arrays in PrintComponents and RunBlob, which are read with the same index.
const char* const kComponentNames[8] = {"e", "d", "n", "p", "q", "dmp1", "dmq1", "iqmp"};

struct PaddingName {
    const char* name;
    uint32_t id;
};
// Serves two purposes: Padding looks names up here, and Info walks the table to print one limit
// per padding.
const PaddingName kPaddings[] = {{"oaep", ZQ_RSA_PAD_OAEP}, {"pkcs1", ZQ_RSA_PAD_PKCS1}, {"none", ZQ_RSA_PAD_NONE}};

// Usage errors end with status 2, as opposed to 1 for failures of files or library calls.
int Fail(const char* verb, const std::string& message) {
    std::fprintf(stderr, "zqtool %s: %s (see zqtool %s --help)\n", verb, message.c_str(), verb);
    return 2;
}

uint32_t Len(const zqtool::Bytes& b) { return static_cast<uint32_t>(b.size()); }

// An initialised session with the RSA slots switched on.
class RsaSession {
public:
    // The && keeps the parameter call from being made when the session itself failed. session_ is
    // declared before ok_ and so is already constructed when this expression reads it.
    RsaSession() : ok_(session_.ok() && zqtool::Check(zqtool::Table().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1),
                                                      "CryptoSetParameter(ZQ_PARAM_RSA_ENABLE)")) {}
    bool ok() const { return ok_; }

private:
    // Must stay the first member, since members are initialised in order of declaration and ok_
    // depends on it.
    zqtool::Session session_;
    bool ok_;
};

// An asymmetric key context over a key blob file.
class Key {
public:
    // Covers the paths that leave without Close. After Close ctx_ is null, so the context is not
    // destroyed twice.
    ~Key() {
        if (ctx_ != nullptr) destroyed_ = zqtool::Table().CryptoAsymDestroy(ctx_);
    }
    // Reads the blob and creates the context in two calls, one for the size and one for the work.
    // On false the reason has been printed and ctx_ is null. The RSA session must be open first.
    bool Load(const std::string& path, const char* verb) {
        zqtool::Bytes blob;
        if (!zqtool::ReadAll(path, blob)) {
            std::fprintf(stderr, "zqtool %s: cannot read %s\n", verb, path.c_str());
            return false;
        }
        const CryptoExportTable& t = zqtool::Table();
        uint32_t size = 0;
        // OAEP is named here whatever padding the command wants; Crypt passes the wanted padding
        // again with each encrypt or decrypt call.
        ZQ_RESULT r = t.CryptoAsymCreate(ZQ_ALG_RSA, ZQ_RSA_PAD_OAEP, blob.data(), Len(blob), nullptr, &size, &ctx_);
        // A first call that succeeds without a buffer has made nothing usable, so it counts as
        // ZQ_E_UNEXPECTED and not as a loaded key.
        if (r != ZQ_E_BUFFER_TOO_SMALL) {
            ctx_ = nullptr;
            return zqtool::Check(r == ZQ_S_OK ? ZQ_E_UNEXPECTED : r, "CryptoAsymCreate");
        }
        // Whole 64-bit words keep the context aligned, and the extra word makes up for the
        // division rounding down: 100 bytes need 13 words.
        buffer_.assign(size / 8 + 1, 0);
        r = t.CryptoAsymCreate(ZQ_ALG_RSA, ZQ_RSA_PAD_OAEP, blob.data(), Len(blob), buffer_.data(), &size, &ctx_);
        // The blob may hold the private key, so this copy is overwritten once the context has been
        // created or refused.
        std::fill(blob.begin(), blob.end(), 0);
        if (ZQ_FAILED(r)) ctx_ = nullptr;
        return zqtool::Check(r, "CryptoAsymCreate");
    }
    // Destroy now; false (with the code printed) when it failed.
    bool Close() {
        // The result is kept in destroyed_, so a second Close finds no context and gives the same
        // answer again. With no key loaded, the starting value ZQ_S_OK makes Close succeed.
        if (ctx_ != nullptr) destroyed_ = zqtool::Table().CryptoAsymDestroy(ctx_);
        ctx_ = nullptr;
        return zqtool::Check(destroyed_, "CryptoAsymDestroy");
    }
    ZqAsymContext* get() const { return ctx_; }

private:
    // Memory of the context behind ctx_; it has to live, unmoved, until the context is destroyed.
    std::vector<uint64_t> buffer_;
    ZqAsymContext* ctx_ = nullptr;
    ZQ_RESULT destroyed_ = ZQ_S_OK;
};

// An RNG context seeded from the operating system.
class Rng {
public:
    ~Rng() {
        // The destroy result is dropped here, unlike in Key, where Close reports it to the
        // command.
        if (ctx_ != nullptr) zqtool::Table().CryptoRngDestroy(ctx_);
    }
    // The entropy input and nonce from the files named, else from the system.
    bool Create(const std::string& entropyPath = "", const std::string& noncePath = "") {
        const CryptoExportTable& t = zqtool::Table();
        // The library states how much entropy and nonce it wants; these sizes apply to the system
        // source, while files are used at whatever length they have.
        RngLimits l;
        if (!zqtool::Check(t.CryptoRngGetLimits(ZQ_RNG_HMAC_SHA2, 256, &l), "CryptoRngGetLimits")) return false;
        zqtool::Bytes entropy, nonce;
        // An empty path selects the system source, so the default arguments and an option that was
        // not given mean the same. The nonce is chosen separately in the same way.
        if (!entropyPath.empty() ? !zqtool::ReadAll(entropyPath, entropy) : !zqtool::SystemRandom(entropy, l.minEntropy)) {
            std::fprintf(stderr, "zqtool rsa: cannot read the entropy input\n");
            return false;
        }
        if (!noncePath.empty() ? !zqtool::ReadAll(noncePath, nonce) : !zqtool::SystemRandom(nonce, l.minNonce)) {
            std::fprintf(stderr, "zqtool rsa: cannot read the nonce\n");
            return false;
        }
        uint32_t size = 0;
        ZQ_RESULT r = t.CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy.data(), Len(entropy), nonce.data(), Len(nonce),
                                        nullptr, 0, nullptr, &size, &ctx_);
        // All outcomes meet below instead of returning here, so that the entropy is overwritten
        // and ctx_ put right on each of them.
        if (r == ZQ_E_BUFFER_TOO_SMALL) {
            buffer_.assign(size / 8 + 1, 0);
            r = t.CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy.data(), Len(entropy), nonce.data(), Len(nonce),
                                  nullptr, 0, buffer_.data(), &size, &ctx_);
        } else if (r == ZQ_S_OK) {
            // The size query cannot count as a created context, so success at this point is turned
            // into an error.
            r = ZQ_E_UNEXPECTED;
        }
        // Has to wait until after the second create call, which reads the same entropy again.
        std::fill(entropy.begin(), entropy.end(), 0);
        if (ZQ_FAILED(r)) ctx_ = nullptr;
        return zqtool::Check(r, "CryptoRngCreate");
    }
    ZqRngContext* get() const { return ctx_; }

private:
    std::vector<uint64_t> buffer_;
    ZqRngContext* ctx_ = nullptr;
};

// Looks a padding up by name. id must be 0 on entry: it is left alone when nothing matches, and
// the result is read from it, so an old value would make an unknown name look valid.
bool Padding(const std::string& name, uint32_t& id) {
    for (const PaddingName& p : kPaddings)
        if (name == p.name) id = p.id;
    return id != 0;
}

// Returns an exit status, 0 or 1, and not a bool, so commands can return it directly or hold it
// while they clear buffers.
int Write(const char* verb, const std::string& path, const zqtool::Bytes& data) {
    if (zqtool::WriteAll(path, data)) return 0;
    std::fprintf(stderr, "zqtool %s: cannot write %s\n", verb, path.c_str());
    return 1;
}

// Output as given, or as one line of hex with --hex.
int WriteOut(const char* verb, const std::string& path, const zqtool::Bytes& data, bool hex) {
    // Raw data goes out unchanged, without a newline; the line end is added to hex output alone.
    if (!hex) return Write(verb, path, data);
    const std::string text = zqtool::Hex(data) + "\n";
    return Write(verb, path, zqtool::Bytes(text.begin(), text.end()));
}

// The key blob file: --key-file FILE, or the older --key FILE.
bool TakeKeyPath(zqtool::Args& args, std::string& path) {
    // Both spellings are looked up in separate steps. Joined by || in one expression, --key would
    // be skipped when --key-file was found, and then be reported as left over. When both are
    // given, --key is read last and its path is used.
    const bool file = zqtool::TakeOption(args, "--key-file", path);
    return zqtool::TakeOption(args, "--key", path) || file;
}

// What is left after the options were taken: an unknown option or a stray argument.
int Leftover(const char* verb, const zqtool::Args& args) {
    // args must not be empty, as its first element is read. rfind with position 0 tests just the
    // start of the string, so a lone "-" is called an option too.
    if (args[0].rfind("-", 0) == 0) return Fail(verb, "unknown option " + args[0]);
    return Fail(verb, "unexpected argument " + args[0]);
}

// Makes a key pair and writes it as a blob. Arguments are checked first, then the session is
// opened, then the generator is seeded, and the key is drawn last. The session is declared before
// rng so that it outlives the generator's context.
int GenKey(zqtool::Args& args) {
    std::string bitsText = "512", eText = "65537", outPath, entropyPath, noncePath;
    zqtool::TakeOption(args, "--bits", bitsText);
    zqtool::TakeOption(args, "--e", eText);
    const bool haveOut = zqtool::TakeOption(args, "--out", outPath);
    zqtool::TakeOption(args, "--entropy-file", entropyPath);
    zqtool::TakeOption(args, "--nonce-file", noncePath);
    if (!args.empty()) return Leftover("rsa", args);
    // There is no default to standard output here, unlike in the other commands that write a blob.
    if (!haveOut) return Fail("rsa", "genkey needs --out FILE");
    uint32_t bits = 0, e = 0;
    if (!zqtool::ParseU32(bitsText, bits)) return Fail("rsa", "--bits must be a number");
    // ParseU32 comes first so that e is tested after it has been read. 1 and 2 are refused by e <
    // 3, 4 by the parity test, while 3 and 65537 pass.
    if (!zqtool::ParseU32(eText, e) || e < 3 || e % 2 == 0) return Fail("rsa", "--e must be an odd number above 1");
    RsaSession session;
    if (!session.ok()) return 1;
    const CryptoExportTable& t = zqtool::Table();
    // This entry of the table can be null, so it is tested before use; the test comes before
    // seeding, which spares the system source and the seed files.
    if (t.CryptoAsymGenerateKey == nullptr) {
        std::fprintf(stderr, "zqtool rsa: this library has no RSA key generation\n");
        return 1;
    }
    Rng rng;
    if (!rng.Create(entropyPath, noncePath)) return 1;
    uint32_t size = 0;
    // Asks for the blob size first. The second call has to repeat the same bits, exponent and
    // generator, or the size would belong to another request.
    ZQ_RESULT r = t.CryptoAsymGenerateKey(ZQ_ALG_RSA, bits, e, rng.get(), nullptr, &size);
    if (r != ZQ_E_BUFFER_TOO_SMALL) return zqtool::Check(r == ZQ_S_OK ? ZQ_E_UNEXPECTED : r, "CryptoAsymGenerateKey") ? 0 : 1;
    zqtool::Bytes blob(size);
    r = t.CryptoAsymGenerateKey(ZQ_ALG_RSA, bits, e, rng.get(), blob.data(), &size);
    if (!zqtool::Check(r, "CryptoAsymGenerateKey")) return 1;
    // Cuts the buffer to the length reported by the second call, so no unused tail reaches the
    // file.
    blob.resize(size);
    // The status is held in rc so that the private key can be overwritten before returning, also
    // when the write failed.
    const int rc = Write("rsa", outPath, blob);
    std::fill(blob.begin(), blob.end(), 0);
    return rc;
}

// Loads the full key and has the library export its public part, so the choice of what leaves the
// context is made by ZQ_KEY_EXPORT_PUBLIC and not by editing the blob here.
int Pub(zqtool::Args& args) {
    std::string keyPath, outPath = "-";
    const bool haveKey = TakeKeyPath(args, keyPath);
    zqtool::TakeOption(args, "--out", outPath);
    const bool hex = zqtool::TakeFlag(args, "--hex");
    if (!args.empty()) return Leftover("rsa", args);
    if (!haveKey) return Fail("rsa", "pub needs --key-file FILE");
    RsaSession session;
    if (!session.ok()) return 1;
    Key key;
    if (!key.Load(keyPath, "rsa")) return 1;
    const CryptoExportTable& t = zqtool::Table();
    uint32_t size = 0;
    ZQ_RESULT r = t.CryptoAsymExportKey(key.get(), ZQ_KEY_EXPORT_PUBLIC, nullptr, &size);
    // Any answer but "too small" means there is no size to allocate, so the command ends with the
    // code printed.
    if (r != ZQ_E_BUFFER_TOO_SMALL) return zqtool::Check(r == ZQ_S_OK ? ZQ_E_UNEXPECTED : r, "CryptoAsymExportKey") ? 0 : 1;
    zqtool::Bytes blob(size);
    if (!zqtool::Check(t.CryptoAsymExportKey(key.get(), ZQ_KEY_EXPORT_PUBLIC, blob.data(), &size),
                       "CryptoAsymExportKey"))
        return 1;
    blob.resize(size);
    // The key is closed before anything is written: if the destroy fails, the command ends with 1
    // and produces no output.
    if (!key.Close()) return 1;
    return WriteOut("rsa", outPath, blob, hex);
}

// Shared by enc and dec, which differ in the library call, the random bytes and the clearing of
// the result. The whole input is read into memory, and the output is written after the key has
// been closed, so a failure on the way leaves no partial output.
int Crypt(zqtool::Args& args, bool encrypt) {
    std::string keyPath, paddingText = "oaep", inPath = "-", outPath = "-", inHex;
    const bool haveKey = TakeKeyPath(args, keyPath);
    zqtool::TakeOption(args, "--padding", paddingText);
    const bool haveInHex = zqtool::TakeOption(args, "--in-hex", inHex);
    const bool haveIn = zqtool::TakeOption(args, "--in", inPath);
    zqtool::TakeOption(args, "--out", outPath);
    const bool hex = zqtool::TakeFlag(args, "--hex");
    if (!args.empty()) return Leftover("rsa", args);
    if (!haveKey) return Fail("rsa", "enc and dec need --key-file FILE");
    // Both options have been taken by now, so giving the two together is seen here and not
    // silently settled in favour of one.
    if (haveIn && haveInHex) return Fail("rsa", "give the input with one of --in FILE and --in-hex HEX");
    // Starts at 0 because Padding relies on it to recognise an unknown name.
    uint32_t padding = 0;
    if (!Padding(paddingText, padding)) return Fail("rsa", "--padding must be oaep, pkcs1 or none");
    zqtool::Bytes in;
    if (haveInHex) {
        if (!zqtool::ParseHex(inHex, in)) return Fail("rsa", "--in-hex is not hex");
    } else if (!zqtool::ReadAll(inPath, in)) {
        std::fprintf(stderr, "zqtool rsa: cannot read %s\n", inPath.c_str());
        return 1;
    }
    // Refused here, before the session opens, so neither direction passes a zero-length input to
    // the library.
    if (in.empty()) return Fail("rsa", "the input is empty");
    RsaSession session;
    if (!session.ok()) return 1;
    // Declared after session, so on an early return the key context is destroyed while the session
    // is still open.
    Key key;
    if (!key.Load(keyPath, "rsa")) return 1;
    const CryptoExportTable& t = zqtool::Table();
    zqtool::Bytes out;
    ZQ_RESULT r;
    if (encrypt) {
        // One call learns both sizes; the random bytes come from the system.
        uint32_t randomLength = 0, outLength = 0;
        r = t.CryptoAsymEncrypt(key.get(), padding, in.data(), Len(in), nullptr, &randomLength, nullptr, &outLength);
        // "Too small" is the normal answer to the size query. Other failures end here, while a
        // success goes on with the sizes that were reported.
        if (r != ZQ_E_BUFFER_TOO_SMALL && !zqtool::Check(r, "CryptoAsymEncrypt")) return 1;
        zqtool::Bytes random;
        if (!zqtool::SystemRandom(random, randomLength)) {
            std::fprintf(stderr, "zqtool rsa: the system random source failed\n");
            return 1;
        }
        out.assign(outLength, 0);
        // When no random bytes are asked for the vector is empty, and a null pointer is passed
        // explicitly, since data() of an empty vector may or may not be null.
        r = t.CryptoAsymEncrypt(key.get(), padding, in.data(), Len(in), random.empty() ? nullptr : random.data(),
                                &randomLength, out.data(), &outLength);
        if (!zqtool::Check(r, "CryptoAsymEncrypt")) return 1;
        out.resize(outLength);
    } else {
        uint32_t outLength = 0;
        // Decryption needs no random bytes, so the size query concerns the output alone.
        r = t.CryptoAsymDecrypt(key.get(), padding, in.data(), Len(in), nullptr, &outLength);
        if (r != ZQ_E_BUFFER_TOO_SMALL && !zqtool::Check(r, "CryptoAsymDecrypt")) return 1;
        out.assign(outLength, 0);
        r = t.CryptoAsymDecrypt(key.get(), padding, in.data(), Len(in), out.data(), &outLength);
        if (!zqtool::Check(r, "CryptoAsymDecrypt")) return 1;
        // The size reported first is room to work in; the second call sets the real length.
        // Plaintext can be shorter than its block once the padding is gone, so without this cut
        // the output would end in zero bytes.
        out.resize(outLength);
    }
    if (!key.Close()) return 1;
    const int rc = WriteOut("rsa", outPath, out, hex);
    // Decrypted text is overwritten after writing; the result of enc is ciphertext and is left as
    // it is.
    if (!encrypt) std::fill(out.begin(), out.end(), 0);
    return rc;
}

// The components of a blob, one "name = hex" line each (absent ones left out).
bool PrintComponents(const zqtool::Bytes& blob) {
    // Needs an open session but no loaded key, which lets Info and blob parse share it, the latter
    // under a plain Session.
    RsaKeyComponents c;
    // CryptoBuffer wants a pointer to non-const data although the blob comes in as const, hence
    // the cast.
    if (!zqtool::Check(zqtool::Table().CryptoRsaBlobParse(CryptoBuffer{const_cast<uint8_t*>(blob.data()), Len(blob)}, &c),
                       "CryptoRsaBlobParse"))
        return false;
    std::printf("bits = %u\n", c.bitLength);
    // Same order as kComponentNames: index 0 pairs "e" with publicExponent and index 7 pairs
    // "iqmp" with coefficient. Changing one list without the other would print values under wrong
    // names.
    const RsaKeyComponent* pairs[8] = {&c.publicExponent, &c.privateExponent, &c.modulus,   &c.prime1,
                                       &c.prime2,         &c.exponent1,       &c.exponent2, &c.coefficient};
    // A length of 0 marks an absent component, so a public blob prints just the parts it has.
    for (int i = 0; i < 8; ++i)
        if (pairs[i]->length != 0)
            std::printf("%s = %s\n", kComponentNames[i], zqtool::Hex(pairs[i]->data, pairs[i]->length).c_str());
    return true;
}

// Works in two stages: the components are printed from the blob itself, then the key is loaded to
// ask for the limits. A blob that parses but cannot be loaded therefore shows its components
// before the command fails.
int Info(zqtool::Args& args) {
    std::string keyPath;
    const bool haveKey = TakeKeyPath(args, keyPath);
    if (!args.empty()) return Leftover("rsa", args);
    if (!haveKey) return Fail("rsa", "info needs --key-file FILE");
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
        // A padding for which the library gives no limit is skipped and does not affect the exit
        // status.
        if (ZQ_SUCCEEDED(r)) std::printf("max input (%s) = %u bytes per block\n", p.name, v);
    }
    // The output is already printed at this point, so a failed destroy shows in the message and
    // the exit status.
    return key.Close() ? 0 : 1;
}

const char kGenKeyHelp[] =
    "usage: zqtool rsa genkey [--bits N] [--e E] --out FILE [--entropy-file FILE] [--nonce-file FILE]\n"
    "A new RSA key pair as a key blob file (RsaKeyBlob, all eight components), drawn from an\n"
    "RNG context (HMAC_DRBG, SHA-256). The module has no entropy source: the entropy input\n"
    "and nonce come from the files given, otherwise from the operating system. --bits defaults to\n"
    "512; moduli are at most 512 bits, and a larger --bits is kept as the blob's nominal size.\n"
    "--e is the public exponent (odd, default 65537). The file holds the private key\n"
    "unprotected: keep it as secret as the key.\n";
const char kPubHelp[] =
    "usage: zqtool rsa pub --key-file FILE [--out FILE] [--hex]\n"
    "The public part (modulus and public exponent) of a key blob, as a key blob (raw, or\n"
    "one line of hex with --hex). --key FILE is the older spelling of --key-file.\n";
// The block sizes follow from a 64-byte modulus: pkcs1 padding takes 11 bytes, leaving 53, and
// oaep with a 20-byte hash takes 2 * 20 + 2 = 42, leaving 22. So 50 bytes under oaep split into
// 22, 22 and 6 and give 3 * 64 = 192 bytes.
const char kEncHelp[] =
    "usage: zqtool rsa enc|dec --key-file FILE [--padding oaep|pkcs1|none]\n"
    "                          [--in FILE | --in-hex HEX] [--out FILE] [--hex]\n"
    "enc encrypts input of any length in blocks (under a 512-bit key: oaep 22 bytes per\n"
    "block, pkcs1 53, none exactly 64 and below the modulus), 64 bytes out per block; the\n"
    "padding's random bytes come from the operating system. dec decrypts 64-byte blocks\n"
    "with the same padding (default oaep). Input from --in FILE (default standard input)\n"
    "or --in-hex; output raw to --out FILE (default standard output), or as hex with --hex.\n"
    "--key FILE is the older spelling of --key-file.\n";
const char kInfoHelp[] =
    "usage: zqtool rsa info --key-file FILE\n"
    "Prints the key blob's nominal bits and components (\"name = hex\") and the largest\n"
    "encryption block per padding. --key FILE is the older spelling of --key-file.\n";

// Takes the subcommand off the front and passes the rest on, so each handler sees its own options
// alone and can treat anything left over as an error.
int RunRsa(zqtool::Args& args) {
    if (args.empty()) return Fail("rsa", "a subcommand is required");
    // Copied and not referenced, because the erase on the next line shifts the elements of args.
    const std::string verb = args[0];
    args.erase(args.begin());
    // enc and dec share one text, as they share Crypt and its options.
    const struct {
        const char* name;
        const char* help;
    } helps[] = {{"genkey", kGenKeyHelp}, {"pub", kPubHelp}, {"enc", kEncHelp}, {"dec", kEncHelp}, {"info", kInfoHelp}};
    // Help is looked for before the handlers run, so it works without the options they require. An
    // unknown subcommand matches no row, and --help after it still ends in the error below.
    for (const auto& h : helps)
        if (verb == h.name && (zqtool::TakeFlag(args, "--help") || zqtool::TakeFlag(args, "-h"))) {
            std::fputs(h.help, stdout);
            return 0;
        }
    if (verb == "genkey") return GenKey(args);
    if (verb == "pub") return Pub(args);
    if (verb == "enc") return Crypt(args, true);
    if (verb == "dec") return Crypt(args, false);
    if (verb == "info") return Info(args);
    return Fail("rsa", "unknown subcommand " + verb);
}

const char kBlobBuildHelp[] =
    "usage: zqtool blob build [--bits N] [--e HEX] [--d HEX] [--n HEX] [--p HEX] [--q HEX]\n"
    "                         [--dmp1 HEX] [--dmq1 HEX] [--iqmp HEX] [--out FILE] [--hex]\n"
    "Packs big-endian hex components into a key blob (RsaKeyBlob) as given; nothing is\n"
    "checked. --bits is the nominal size (default 0). The blob goes raw to --out FILE\n"
    "(default standard output), or as hex with --hex.\n";
const char kBlobParseHelp[] =
    "usage: zqtool blob parse [--in FILE]\n"
    "Prints a key blob's nominal bits and components, one \"name = hex\" line each (absent\n"
    "components left out). The blob comes from --in FILE or standard input.\n";

// parse turns a blob into text and build does the reverse. The packing and unpacking are left to
// the library, so both open a session, but a plain one without the RSA parameter that RsaSession
// sets.
int RunBlob(zqtool::Args& args) {
    if (args.empty()) return Fail("blob", "a subcommand is required");
    const std::string verb = args[0];
    args.erase(args.begin());
    // The verb is tested first so that --help after an unknown word is not taken for a valid
    // request.
    if ((verb == "parse" || verb == "build") && (zqtool::TakeFlag(args, "--help") || zqtool::TakeFlag(args, "-h"))) {
        std::fputs(verb == "parse" ? kBlobParseHelp : kBlobBuildHelp, stdout);
        return 0;
    }
    if (verb == "parse") {
        std::string inPath = "-";
        zqtool::TakeOption(args, "--in", inPath);
        if (!args.empty()) return Leftover("blob", args);
        zqtool::Bytes blob;
        if (!zqtool::ReadAll(inPath, blob)) {
            std::fprintf(stderr, "zqtool blob: cannot read %s\n", inPath.c_str());
            return 1;
        }
        // Opened after the blob has been read, so an unreadable file is reported without any
        // library call.
        zqtool::Session session;
        if (!session.ok()) return 1;
        return PrintComponents(blob) ? 0 : 1;
    }
    if (verb != "build") return Fail("blob", "unknown subcommand " + verb);
    std::string bitsText = "0", outPath = "-", hex;
    zqtool::TakeOption(args, "--bits", bitsText);
    zqtool::TakeOption(args, "--out", outPath);
    // Owns the bytes of the components. The structure filled below just points into these vectors,
    // so they must stay unchanged until the second build call is done.
    zqtool::Bytes parts[8];
    // Values are hex here, also for --e, which genkey reads as a decimal number: --e 010001 here
    // is the same exponent as --e 65537 there. An option that is missing leaves its vector empty.
    for (int i = 0; i < 8; ++i)
        if (zqtool::TakeOption(args, std::string("--") + kComponentNames[i], hex) && !zqtool::ParseHex(hex, parts[i]))
            return Fail("blob", std::string("--") + kComponentNames[i] + " is not hex");
    const bool hexOut = zqtool::TakeFlag(args, "--hex");
    if (!args.empty()) return Leftover("blob", args);
    // Zeroed at the start; bitLength and the eight components are then set one by one.
    RsaKeyComponents c{};
    if (!zqtool::ParseU32(bitsText, c.bitLength)) return Fail("blob", "--bits must be a number");
    // Must keep the order of kComponentNames, since parts was filled by that index and is copied
    // across by the same one.
    RsaKeyComponent* pairs[8] = {&c.publicExponent, &c.privateExponent, &c.modulus,   &c.prime1,
                                 &c.prime2,         &c.exponent1,       &c.exponent2, &c.coefficient};
    // An option that was not given becomes a component of length 0, the form in which
    // PrintComponents recognises an absent one.
    for (int i = 0; i < 8; ++i) *pairs[i] = RsaKeyComponent{parts[i].data(), Len(parts[i])};
    zqtool::Session session;
    if (!session.ok()) return 1;
    const CryptoExportTable& t = zqtool::Table();
    uint32_t size = 0;
    // The empty buffer makes this a size query; the components are already in place because the
    // size depends on their lengths.
    ZQ_RESULT r = t.CryptoRsaBlobBuild(&c, CryptoBuffer{nullptr, 0}, &size);
    if (r != ZQ_E_BUFFER_TOO_SMALL) return zqtool::Check(r == ZQ_S_OK ? ZQ_E_UNEXPECTED : r, "CryptoRsaBlobBuild") ? 0 : 1;
    zqtool::Bytes blob(size);
    // The size pointer is null this time: the buffer already carries its length, and the blob is
    // written out at the full size found above.
    if (!zqtool::Check(t.CryptoRsaBlobBuild(&c, CryptoBuffer{blob.data(), size}, nullptr), "CryptoRsaBlobBuild"))
        return 1;
    // Kept in rc so that the blob, which may contain private components, is overwritten before the
    // command returns.
    const int rc = WriteOut("blob", outPath, blob, hexOut);
    std::fill(blob.begin(), blob.end(), 0);
    return rc;
}

// The text for the command as a whole; RunRsa prints the separate texts above when --help follows
// a subcommand.
const char kRsaHelp[] =
    "usage: zqtool rsa genkey [--bits N] [--e E] --out FILE [--entropy-file FILE] [--nonce-file FILE]\n"
    "       zqtool rsa pub --key-file FILE [--out FILE] [--hex]\n"
    "       zqtool rsa enc|dec --key-file FILE [--padding oaep|pkcs1|none]\n"
    "                          [--in FILE | --in-hex HEX] [--out FILE] [--hex]\n"
    "       zqtool rsa info --key-file FILE\n"
    "RSA with keys kept as key blob files (RsaKeyBlob). FILE - is standard input or output;\n"
    "--key FILE is the older spelling of --key-file. zqtool rsa SUBCOMMAND --help describes\n"
    "each.\n\n"
    "  genkey  a new key pair from an RNG context seeded from the system (HMAC_DRBG, SHA-256);\n"
    "          --bits (default 512; moduli are at most 512 bits, the blob keeps the bits asked\n"
    "          for as its nominal size), --e the public exponent (default 65537)\n"
    "  pub     the public part (modulus and public exponent) of a key blob\n"
    "  enc     encrypts input of any length in blocks (oaep: 22 bytes per block under a 512-bit\n"
    "          key, pkcs1: 53, none: exactly 64 and below the modulus); the padding's random\n"
    "          bytes come from the system; the output is 64 bytes per block\n"
    "  dec     decrypts 64-byte blocks with the same padding\n"
    "  info    the key's components in hex and the largest block per padding\n"
    "--hex writes the output as one line of hex instead of raw bytes.\n"
    "On failure the result code's name and value are printed and the exit status is 1.\n";

const char kBlobHelp[] =
    "usage: zqtool blob build [--bits N] [--e HEX] [--d HEX] [--n HEX] [--p HEX] [--q HEX]\n"
    "                         [--dmp1 HEX] [--dmq1 HEX] [--iqmp HEX] [--out FILE] [--hex]\n"
    "       zqtool blob parse [--in FILE]\n"
    "build packs big-endian hex components into a key blob as given (nothing is checked);\n"
    "parse prints a blob's nominal bits and components, one \"name = hex\" line each.\n"
    "On failure the result code's name and value are printed and the exit status is 1.\n";

// Both commands go through a function that picks the subcommand, so a new one needs a branch
// there, a row or case for its help, and a line in the general text passed here.
ZQTOOL_COMMAND("rsa", "RSA keys as blob files: genkey, pub, enc, dec, info", kRsaHelp, RunRsa, true);
ZQTOOL_COMMAND("blob", "RSA key blobs from hex components and back: build, parse", kBlobHelp, RunBlob, true);

}  // namespace
