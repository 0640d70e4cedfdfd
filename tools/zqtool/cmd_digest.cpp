// zqtool dgst (or digest): hash files or standard input with any of the nine
// digests, in the output format of sha256sum, and check such a list.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>

#include "zqtool_digest.h"

namespace zqtool {
namespace {

// Hashes whole inputs held in memory through one digest context and prints or checks lines of hex
// digest and name. RunDigest takes the options out of the arguments, so what remains is the list
// of files; with --check, CheckList feeds the files named in a list through the same Hasher. The
// Session is opened before the Hasher is built, so the digest context is destroyed while the
// Session still stands. The algorithm table ties a name to a family and a size, since sha256 and
// sha3-256 differ in family alone, and FindDigest and TakeDigestOption hand out pointers into it.
const DigestAlgo kDigests[] = {
    {"sha1", ZQ_DIGEST_SHA1, 160},     {"sha224", ZQ_DIGEST_SHA2, 224},   {"sha256", ZQ_DIGEST_SHA2, 256},
    {"sha384", ZQ_DIGEST_SHA2, 384},   {"sha512", ZQ_DIGEST_SHA2, 512},   {"sha3-224", ZQ_DIGEST_SHA3, 224},
    {"sha3-256", ZQ_DIGEST_SHA3, 256}, {"sha3-384", ZQ_DIGEST_SHA3, 384}, {"sha3-512", ZQ_DIGEST_SHA3, 512},
};

// Brings a user's spelling to the form used in kDigests: "SHA-512" becomes "sha512" and "SHA3_384"
// becomes "sha3-384". The hyphen of the sha3 names survives because their fourth character is '3',
// not '-'. The cast to unsigned char is needed because tolower is undefined for negative char
// values.
std::string Canonical(const std::string& s) {
    std::string out;
    for (char c : s) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // "sha-256" -> "sha256", "sha3_256" -> "sha3-256"
    if (out.rfind("sha-", 0) == 0) out.erase(3, 1);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

// One digest context for the whole run, reset for each input.
class Hasher {
public:
    explicit Hasher(const DigestAlgo& a) : algo_(a) {}
    // The context lives in buffer_, which is released after this body has run, so the destroy call
    // still finds its memory.
    ~Hasher() {
        if (ctx_ != nullptr) Check(Table().CryptoDigestDestroy(ctx_), "CryptoDigestDestroy");
    }
    // Creates the context on the first call and resets it on later ones. Returns false as soon as
    // a call of the table fails; out is then not to be used.
    bool Hash(const Bytes& data, Bytes& out) {
        const CryptoExportTable& t = Table();
        if (ctx_ == nullptr) {
            uint32_t size = 0;
            // With a null buffer this call asks for the context size. ZQ_E_BUFFER_TOO_SMALL is the
            // expected answer, so it alone among the failures is let through.
            const ZQ_RESULT r = t.CryptoDigestCreate(algo_.family, algo_.bits, nullptr, &size, &ctx_);
            if (r != ZQ_E_BUFFER_TOO_SMALL && !Check(r, "CryptoDigestCreate")) return false;
            buffer_.assign(size, 0);
            if (!Check(t.CryptoDigestCreate(algo_.family, algo_.bits, buffer_.data(), &size, &ctx_),
                       "CryptoDigestCreate")) {
                // Keeps the destructor from destroying a context that was not created, and lets a
                // later Hash start again from the size query.
                ctx_ = nullptr;
                return false;
            }
        } else {
            // Begins a new message, so nothing of the previous input enters this digest, even if
            // that input stopped halfway.
            const ZQ_RESULT r = t.CryptoDigestReset(ctx_);
            if (!Check(r, "CryptoDigestReset")) return false;
        }
        if (!Check(UpdateAll(t.CryptoDigestUpdate, ctx_, data), "CryptoDigestUpdate")) return false;
        // Bits to bytes: sha384 gives 384 / 8 = 48.
        out.assign(algo_.bits / 8, 0);
        return Check(t.CryptoDigestFinal(ctx_, out.data(), static_cast<uint32_t>(out.size())), "CryptoDigestFinal");
    }

private:
    // Refers to an entry of the static kDigests, which outlives the Hasher.
    const DigestAlgo& algo_;
    // Memory of the context behind ctx_; it must not be resized while ctx_ is in use.
    Bytes buffer_;
    ZqDigestContext* ctx_ = nullptr;
};

// sha256sum -c: "HEX  NAME" or "HEX *NAME" per line; "NAME: OK" / "NAME: FAILED".
int CheckList(Hasher& h, const DigestAlgo& a, const std::string& listPath) {
    Bytes list;
    if (!ReadAll(listPath, list)) {
        std::fprintf(stderr, "zqtool dgst: cannot read %s\n", listPath.c_str());
        return 1;
    }
    const std::string text(list.begin(), list.end());
    size_t failed = 0, unreadable = 0, lines = 0, at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline ends at the end of the text; at then becomes size + 1 and
        // the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // Accepts lists with CRLF line ends; otherwise the '\r' would become part of the file
        // name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const size_t hexLength = a.bits / 4;
        Bytes want;
        // For sha256 the digits fill positions 0 to 63, position 64 is a space, 65 a space or '*',
        // and the name starts at 66. The minimum of 67 characters makes the name non-empty, and
        // testing it first keeps the two index reads inside the line.
        if (line.size() < hexLength + 3 || line[hexLength] != ' ' || (line[hexLength + 1] != ' ' && line[hexLength + 1] != '*') ||
            !ParseHex(line.substr(0, hexLength), want)) {
            std::fprintf(stderr, "zqtool dgst: %s: improperly formatted line\n", listPath.c_str());
            ++unreadable;
            continue;
        }
        // Counts well-formed lines, including those whose file then cannot be read; malformed ones
        // go to unreadable instead.
        ++lines;
        const std::string name = line.substr(hexLength + 2);
        Bytes data, got;
        if (!ReadAll(name, data)) {
            std::printf("%s: FAILED open or read\n", name.c_str());
            ++failed;
            continue;
        }
        // A failing digest call says nothing about the file, so the check ends here instead of
        // reporting a mismatch.
        if (!h.Hash(data, got)) return 1;
        const bool ok = got == want;
        std::printf("%s: %s\n", name.c_str(), ok ? "OK" : "FAILED");
        if (!ok) ++failed;
    }
    if (failed != 0) std::fprintf(stderr, "zqtool dgst: WARNING: %zu of %zu computed checksums did NOT match\n", failed, lines);
    // A list without one well-formed line also gives 1, so an empty list does not pass as
    // verified.
    return failed == 0 && unreadable == 0 && lines != 0 ? 0 : 1;
}

int RunDigest(Args& args) {
    const DigestAlgo* a = TakeDigestOption(args, "dgst");
    if (a == nullptr) return 2;
    std::string list, in, outPath;
    // The second lookup is skipped when --check was found, so a -c given as well stays in args.
    const bool check = TakeOption(args, "--check", list) || TakeOption(args, "-c", list);
    while (TakeOption(args, "--in", in)) args.push_back(in);
    const bool toFile = TakeOption(args, "--out", outPath);
    if (!NoUnknownOptions(args, "dgst")) return 2;
    // --out: the lines go to a file instead of standard output.
    if (toFile && std::freopen(outPath.c_str(), "w", stdout) == nullptr) {
        std::fprintf(stderr, "zqtool dgst: cannot write %s\n", outPath.c_str());
        return 1;
    }
    Session session;
    if (!session.ok()) return 1;
    Hasher h(*a);
    if (check) {
        if (!args.empty()) {
            std::fprintf(stderr, "zqtool dgst: --check takes one list\n");
            return 2;
        }
        return CheckList(h, *a, list);
    }
    if (args.empty()) args.push_back("-");
    int status = 0;
    for (const std::string& path : args) {
        Bytes data, out;
        if (!ReadAll(path, data)) {
            std::fprintf(stderr, "zqtool dgst: %s: cannot read\n", path.c_str());
            // An unreadable file marks the run as failed, but the files after it are still hashed.
            status = 1;
            continue;
        }
        if (!h.Hash(data, out)) return 1;
        std::printf("%s  %s\n", Hex(out).c_str(), path.c_str());
    }
    return status;
}

const char kUsage[] =
    "usage: zqtool dgst [-a ALGORITHM] [--in FILE] [--out FILE] [FILE...]\n"
    "       zqtool dgst [-a ALGORITHM] --check LIST\n"
    "Prints the digest of each FILE (standard input when none or '-') as\n"
    "\"HEX  NAME\", the format of sha256sum, which 'sha256sum -c' reads.\n"
    "With --check (or -c), reads such a list and prints \"NAME: OK\" or\n"
    "\"NAME: FAILED\" per line; exits 1 when any line fails.\n"
    "  -a, --algorithm  sha1, sha224, sha256 (default), sha384, sha512,\n"
    "                   sha3-224, sha3-256, sha3-384, sha3-512\n"
    "  --in FILE        a file to hash (the same as naming it; may repeat)\n"
    "  --out FILE       write the lines to FILE instead of standard output\n"
    "'zqtool digest' is the same command.\n";

ZQTOOL_COMMAND("dgst", "hash files or standard input (sha256sum format), or check a list", kUsage, RunDigest);
ZQTOOL_COMMAND("digest", "the same as dgst", kUsage, RunDigest);

}  // namespace

// Returns null for an unknown name. The pointer leads into a static table, so callers may keep it
// and must not free it.
const DigestAlgo* FindDigest(const std::string& name) {
    const std::string c = Canonical(name);
    for (const DigestAlgo& a : kDigests)
        if (c == a.name) return &a;
    return nullptr;
}

std::string DigestNames() {
    std::string s;
    // The separator is left out while s is still empty, so the text has no leading comma.
    for (const DigestAlgo& a : kDigests) s += std::string(s.empty() ? "" : ", ") + a.name;
    return s;
}

// Removes the algorithm option from args; -a is tried first and --algorithm only when it is
// absent, with sha256 as the default. On an unknown name it prints the message itself and returns
// null, so the caller just exits; command serves that message alone.
const DigestAlgo* TakeDigestOption(Args& args, const char* command) {
    std::string name = "sha256";
    if (!TakeOption(args, "-a", name)) TakeOption(args, "--algorithm", name);
    const DigestAlgo* a = FindDigest(name);
    if (a == nullptr) std::fprintf(stderr, "zqtool %s: unknown algorithm '%s' (%s)\n", command, name.c_str(), DigestNames().c_str());
    return a;
}

}  // namespace zqtool
