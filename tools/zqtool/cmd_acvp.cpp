// zqtool acvp: answers a NIST ACVP vector set (the prompt file of the ACVP
// server: vsId, algorithm, revision, testGroups with tests) through the
// export table and writes the response in the same format, tcIds matched.
//
// Cases this module cannot answer as asked (AES keys the 56-bit key rule
// refuses, sizes or options it does not offer) are left out of the response;
// cases the flavour changes (PBKDF output masked to its last 7 bytes) are
// answered with the module's output. Both kinds are listed per tcId on
// standard error with the reason, never passed over silently.
//
// This file holds the driver and the digest, HMAC and PBKDF algorithms.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "zqtool_acvp.h"
#include "zqtool_digest.h"

namespace zqtool {
namespace acvp {

namespace {
std::vector<Algorithm>& AlgorithmList() {
    static std::vector<Algorithm> list;
    return list;
}
}  // namespace

AlgorithmRegistrar::AlgorithmRegistrar(const Algorithm& a) { AlgorithmList().push_back(a); }
const std::vector<Algorithm>& Algorithms() { return AlgorithmList(); }

void Run::NotAnswered(int64_t tgId, int64_t tcId, const std::string& why) {
    ++notAnswered;
    std::fprintf(stderr, "tcId %lld (tgId %lld): not answered: %s\n", static_cast<long long>(tcId),
                 static_cast<long long>(tgId), why.c_str());
}
void Run::Changed(int64_t tgId, int64_t tcId, const std::string& why) {
    ++changed;
    std::fprintf(stderr, "tcId %lld (tgId %lld): answered, changed by the flavour: %s\n",
                 static_cast<long long>(tcId), static_cast<long long>(tgId), why.c_str());
}
void Run::Failed(int64_t tgId, int64_t tcId, const std::string& why) {
    ++failed;
    std::fprintf(stderr, "tcId %lld (tgId %lld): failed: %s\n", static_cast<long long>(tcId),
                 static_cast<long long>(tgId), why.c_str());
}
std::string Run::Code(const char* call, ZQ_RESULT r) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: %s (0x%08X)", call, ZqResultName(r), static_cast<unsigned>(r));
    return text;
}

bool HexField(const Value& test, const char* name, Bytes& out) {
    const Value* v = test.find(name);
    return v != nullptr && v->isString() && ParseHex(v->str(), out);
}
bool IntField(const Value& v, const char* name, int64_t& out) {
    const Value* f = v.find(name);
    return f != nullptr && f->integer(out);
}
std::string UpperHex(const Bytes& b) {
    std::string s = Hex(b);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
int64_t TcId(const Value& test) {
    int64_t id = -1;
    IntField(test, "tcId", id);
    return id;
}

namespace {

uint32_t Len(const Bytes& b) { return static_cast<uint32_t>(b.size()); }

// ---- Digests ----------------------------------------------------------------

// A digest context reused for every message of a group.
class Digest {
public:
    Digest(const CryptoExportTable& t, uint32_t family, uint32_t bits) : t_(t), family_(family), bits_(bits) {}
    ~Digest() {
        if (ctx_ != nullptr) t_.CryptoDigestDestroy(ctx_);
    }
    // Starts a message; false with the reason.
    ZQ_RESULT Start() {
        if (ctx_ != nullptr) return t_.CryptoDigestReset(ctx_);
        uint32_t size = 0;
        ZQ_RESULT r = t_.CryptoDigestCreate(family_, bits_, nullptr, &size, &ctx_);
        if (r != ZQ_E_BUFFER_TOO_SMALL) return ZQ_SUCCEEDED(r) ? ZQ_E_UNEXPECTED : r;
        buffer_.assign(size / 8 + 1, 0);
        r = t_.CryptoDigestCreate(family_, bits_, buffer_.data(), &size, &ctx_);
        if (ZQ_FAILED(r)) ctx_ = nullptr;
        return r;
    }
    ZQ_RESULT Update(const uint8_t* p, size_t n) {
        while (n > 0) {
            const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(n, 1u << 24));
            const ZQ_RESULT r = t_.CryptoDigestUpdate(ctx_, p, piece);
            if (ZQ_FAILED(r)) return r;
            p += piece;
            n -= piece;
        }
        return ZQ_S_OK;
    }
    ZQ_RESULT Final(Bytes& md) {
        md.assign(bits_ / 8, 0);
        return t_.CryptoDigestFinal(ctx_, md.data(), Len(md));
    }
    ZQ_RESULT Hash(const Bytes& msg, Bytes& md) {
        ZQ_RESULT r = Start();
        if (ZQ_SUCCEEDED(r)) r = Update(msg.data(), msg.size());
        if (ZQ_SUCCEEDED(r)) r = Final(md);
        return r;
    }

private:
    const CryptoExportTable& t_;
    uint32_t family_, bits_;
    std::vector<uint64_t> buffer_;
    ZqDigestContext* ctx_ = nullptr;
};

struct DigestName {
    const char* acvp;
    uint32_t family, bits;
};
const DigestName kDigestNames[] = {
    {"SHA-1", ZQ_DIGEST_SHA1, 160},    {"SHA2-224", ZQ_DIGEST_SHA2, 224}, {"SHA2-256", ZQ_DIGEST_SHA2, 256},
    {"SHA2-384", ZQ_DIGEST_SHA2, 384}, {"SHA2-512", ZQ_DIGEST_SHA2, 512}, {"SHA3-224", ZQ_DIGEST_SHA3, 224},
    {"SHA3-256", ZQ_DIGEST_SHA3, 256}, {"SHA3-384", ZQ_DIGEST_SHA3, 384}, {"SHA3-512", ZQ_DIGEST_SHA3, 512},
};
const DigestName* FindDigestName(const std::string& name) {
    for (const DigestName& d : kDigestNames)
        if (name == d.acvp) return &d;
    return nullptr;
}

// A message of the prompt: "msg" in hex with "len" in bits (whole bytes only).
bool Message(Run& run, int64_t tgId, const Value& test, Bytes& msg) {
    int64_t len = -1;
    if (!HexField(test, "msg", msg)) {
        run.Failed(tgId, TcId(test), "no hex \"msg\"");
        return false;
    }
    if (IntField(test, "len", len) && (len % 8 != 0 || static_cast<uint64_t>(len) / 8 > msg.size())) {
        run.NotAnswered(tgId, TcId(test), "a message of " + std::to_string(len) +
                                              " bits: the module hashes whole bytes only");
        return false;
    }
    if (len >= 0) msg.resize(static_cast<size_t>(len / 8));
    return true;
}

void Answer(Run& run, Value& tests, const Value& test, const char* field, const Bytes& value) {
    Value out = Value::Object();
    out.set("tcId", Value::Number(TcId(test)));
    out.set(field, Value::String(UpperHex(value)));
    tests.push(std::move(out));
    ++run.answered;
}

// SHAVS Monte Carlo (SHA-1, SHA-2): three chained digests per step.
ZQ_RESULT MonteSha2(Digest& d, Bytes seed, Value& results) {
    for (int j = 0; j < 100; ++j) {
        Bytes a = seed, b = seed, c = seed, m;
        for (int i = 0; i < 1000; ++i) {
            m.clear();
            m.insert(m.end(), a.begin(), a.end());
            m.insert(m.end(), b.begin(), b.end());
            m.insert(m.end(), c.begin(), c.end());
            Bytes md;
            const ZQ_RESULT r = d.Hash(m, md);
            if (ZQ_FAILED(r)) return r;
            a = std::move(b);
            b = std::move(c);
            c = std::move(md);
        }
        seed = c;
        Value entry = Value::Object();
        entry.set("md", Value::String(UpperHex(c)));
        results.push(std::move(entry));
    }
    return ZQ_S_OK;
}

// SHA3VS Monte Carlo: each digest is the message of the next. The published
// SHA3-256 set labels its group "alternate" and follows this chain.
ZQ_RESULT MonteSha3(Digest& d, Bytes md, Value& results) {
    for (int j = 0; j < 100; ++j) {
        for (int i = 0; i < 1000; ++i) {
            Bytes next;
            const ZQ_RESULT r = d.Hash(md, next);
            if (ZQ_FAILED(r)) return r;
            md = std::move(next);
        }
        Value entry = Value::Object();
        entry.set("md", Value::String(UpperHex(md)));
        results.push(std::move(entry));
    }
    return ZQ_S_OK;
}

// Large data: "content" repeated to "fullLength" bits.
ZQ_RESULT LargeMessage(Digest& d, const Bytes& content, uint64_t fullBytes, Bytes& md) {
    Bytes piece;
    while (piece.size() < (1u << 20)) piece.insert(piece.end(), content.begin(), content.end());
    ZQ_RESULT r = d.Start();
    for (uint64_t done = 0; ZQ_SUCCEEDED(r) && done < fullBytes;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), fullBytes - done));
        r = d.Update(piece.data(), n);
        done += n;
    }
    return ZQ_SUCCEEDED(r) ? d.Final(md) : r;
}

void RunDigestGroup(Run& run, const Value& vs, const Value& group, int64_t tgId, Value& tests) {
    const Value* alg = vs.find("algorithm");
    const DigestName* name = FindDigestName(alg->str());
    const Value* type = group.find("testType");
    const std::string testType = type != nullptr && type->isString() ? type->str() : "";
    const Value* mct = group.find("mctVersion");
    Digest d(run.table(), name->family, name->bits);
    for (const Value& test : group.find("tests")->items()) {
        const int64_t tcId = TcId(test);
        if (testType == "AFT") {
            Bytes msg, md;
            if (!Message(run, tgId, test, msg)) continue;
            const ZQ_RESULT r = d.Hash(msg, md);
            if (ZQ_FAILED(r)) {
                run.Failed(tgId, tcId, Run::Code("digest", r));
                continue;
            }
            Answer(run, tests, test, "md", md);
        } else if (testType == "MCT") {
            Bytes seed;
            if (!Message(run, tgId, test, seed)) continue;
            const bool sha3 = name->family == ZQ_DIGEST_SHA3;
            if (!sha3 && mct != nullptr && mct->str() == "alternate") {
                run.NotAnswered(tgId, tcId, "the \"alternate\" Monte Carlo test of SHA-1/SHA-2 is not implemented");
                continue;
            }
            Value results = Value::Array();
            const ZQ_RESULT r = sha3 ? MonteSha3(d, seed, results) : MonteSha2(d, seed, results);
            if (ZQ_FAILED(r)) {
                run.Failed(tgId, tcId, Run::Code("digest", r));
                continue;
            }
            Value out = Value::Object();
            out.set("tcId", Value::Number(tcId));
            out.set("resultsArray", std::move(results));
            tests.push(std::move(out));
            ++run.answered;
        } else if (testType == "LDT") {
            const Value* large = test.find("largeMsg");
            Bytes content, md;
            int64_t contentLength = 0, fullLength = 0;
            const Value* technique = large != nullptr ? large->find("expansionTechnique") : nullptr;
            if (large == nullptr || !HexField(*large, "content", content) ||
                !IntField(*large, "contentLength", contentLength) || !IntField(*large, "fullLength", fullLength) ||
                content.empty()) {
                run.Failed(tgId, tcId, "malformed \"largeMsg\"");
                continue;
            }
            if (technique == nullptr || technique->str() != "repeating" || contentLength % 8 != 0 ||
                fullLength % 8 != 0 || static_cast<uint64_t>(contentLength / 8) != content.size()) {
                run.NotAnswered(tgId, tcId, "only whole-byte \"repeating\" large messages are supported");
                continue;
            }
            const ZQ_RESULT r = LargeMessage(d, content, static_cast<uint64_t>(fullLength) / 8, md);
            if (ZQ_FAILED(r)) {
                run.Failed(tgId, tcId, Run::Code("digest", r));
                continue;
            }
            Answer(run, tests, test, "md", md);
        } else {
            run.NotAnswered(tgId, tcId, "test type \"" + testType + "\" is not supported");
        }
    }
}

ZQTOOL_ACVP_ALGORITHM("SHA-1", RunDigestGroup);
ZQTOOL_ACVP_ALGORITHM("SHA2-224", RunDigestGroup);
ZQTOOL_ACVP_ALGORITHM("SHA2-256", RunDigestGroup);
ZQTOOL_ACVP_ALGORITHM("SHA2-384", RunDigestGroup);
ZQTOOL_ACVP_ALGORITHM("SHA2-512", RunDigestGroup);
ZQTOOL_ACVP_ALGORITHM("SHA3-224", RunDigestGroup);
ZQTOOL_ACVP_ALGORITHM("SHA3-256", RunDigestGroup);
ZQTOOL_ACVP_ALGORITHM("SHA3-384", RunDigestGroup);
ZQTOOL_ACVP_ALGORITHM("SHA3-512", RunDigestGroup);

// ---- HMAC and PBKDF ---------------------------------------------------------------

// A MAC context of the group's digest; its key is replaced per case.
class Mac {
public:
    Mac(const CryptoExportTable& t, uint32_t family, uint32_t bits) : t_(t), family_(family), bits_(bits) {}
    ~Mac() {
        if (ctx_ != nullptr) t_.CryptoMacDestroy(ctx_);
    }
    ZQ_RESULT Create() {
        if (ctx_ != nullptr) return ZQ_S_OK;
        uint32_t size = 0;
        ZQ_RESULT r = t_.CryptoMacCreate(family_, ZQ_MAC_VARIANT_HMAC, bits_, nullptr, 0, nullptr, &size, &ctx_);
        if (r != ZQ_E_BUFFER_TOO_SMALL) return ZQ_SUCCEEDED(r) ? ZQ_E_UNEXPECTED : r;
        buffer_.assign(size / 8 + 1, 0);
        r = t_.CryptoMacCreate(family_, ZQ_MAC_VARIANT_HMAC, bits_, nullptr, 0, buffer_.data(), &size, &ctx_);
        if (ZQ_FAILED(r)) ctx_ = nullptr;
        return r;
    }
    // A non-null key pointer even for an empty key: null keeps the old key.
    ZQ_RESULT Compute(const Bytes& key, const Bytes& msg, Bytes& mac, const char*& call) {
        static const uint8_t none = 0;
        ZQ_RESULT r = Create();
        call = "CryptoMacCreate";
        if (ZQ_SUCCEEDED(r)) r = t_.CryptoMacInit(ctx_, key.empty() ? &none : key.data(), Len(key)), call = "CryptoMacInit";
        if (ZQ_SUCCEEDED(r) && !msg.empty()) r = t_.CryptoMacUpdate(ctx_, msg.data(), Len(msg)), call = "CryptoMacUpdate";
        mac.assign(bits_ / 8, 0);
        if (ZQ_SUCCEEDED(r)) r = t_.CryptoMacFinal(ctx_, mac.data(), Len(mac)), call = "CryptoMacFinal";
        return r;
    }
    ZqMacContext* get() const { return ctx_; }

private:
    const CryptoExportTable& t_;
    uint32_t family_, bits_;
    std::vector<uint64_t> buffer_;
    ZqMacContext* ctx_ = nullptr;
};

void RunHmacGroup(Run& run, const Value& vs, const Value& group, int64_t tgId, Value& tests) {
    const std::string alg = vs.find("algorithm")->str();
    const DigestName* name = FindDigestName(alg.substr(5));  // "HMAC-" + digest
    int64_t macLen = 0;
    const bool haveMacLen = IntField(group, "macLen", macLen);
    Mac mac(run.table(), name->family, name->bits);
    for (const Value& test : group.find("tests")->items()) {
        const int64_t tcId = TcId(test);
        Bytes key, msg, out;
        if (!HexField(test, "key", key) || !HexField(test, "msg", msg)) {
            run.Failed(tgId, tcId, "no hex \"key\" or \"msg\"");
            continue;
        }
        const int64_t bits = haveMacLen ? macLen : static_cast<int64_t>(name->bits);
        if (bits <= 0 || bits % 8 != 0 || bits > static_cast<int64_t>(name->bits)) {
            run.NotAnswered(tgId, tcId, "a MAC of " + std::to_string(bits) + " bits is not offered (whole bytes up to the digest length)");
            continue;
        }
        const char* call = "";
        const ZQ_RESULT r = mac.Compute(key, msg, out, call);
        if (ZQ_FAILED(r)) {
            run.Failed(tgId, tcId, Run::Code(call, r));
            continue;
        }
        out.resize(static_cast<size_t>(bits / 8));  // the tag is the leading macLen bits
        Answer(run, tests, test, "mac", out);
    }
}

ZQTOOL_ACVP_ALGORITHM("HMAC-SHA-1", RunHmacGroup);
ZQTOOL_ACVP_ALGORITHM("HMAC-SHA2-224", RunHmacGroup);
ZQTOOL_ACVP_ALGORITHM("HMAC-SHA2-256", RunHmacGroup);
ZQTOOL_ACVP_ALGORITHM("HMAC-SHA2-384", RunHmacGroup);
ZQTOOL_ACVP_ALGORITHM("HMAC-SHA2-512", RunHmacGroup);

void RunPbkdfGroup(Run& run, const Value&, const Value& group, int64_t tgId, Value& tests) {
    const Value* hmacAlg = group.find("hmacAlg");
    const DigestName* name = hmacAlg != nullptr && hmacAlg->isString() ? FindDigestName(hmacAlg->str()) : nullptr;
    for (const Value& test : group.find("tests")->items()) {
        const int64_t tcId = TcId(test);
        if (name == nullptr || name->family == ZQ_DIGEST_SHA3) {
            run.NotAnswered(tgId, tcId, "PBKDF with HMAC-" + (hmacAlg != nullptr ? hmacAlg->str() : std::string("?")) +
                                            " is not offered (SHA-1 and SHA-2 only)");
            continue;
        }
        Bytes salt;
        int64_t keyLen = 0, iterations = 0;
        const Value* password = test.find("password");
        if (!HexField(test, "salt", salt) || !IntField(test, "keyLen", keyLen) ||
            !IntField(test, "iterationCount", iterations) || password == nullptr || !password->isString()) {
            run.Failed(tgId, tcId, "malformed PBKDF case");
            continue;
        }
        // Published PBKDF sets ask for at most 4096 bits; a megabyte bounds what is allocated.
        if (keyLen <= 0 || keyLen % 8 != 0 || keyLen / 8 > (1 << 20) || iterations <= 0 || iterations > 0x7FFFFFFF) {
            run.NotAnswered(tgId, tcId, "key length or iteration count outside what the module takes");
            continue;
        }
        Mac mac(run.table(), name->family, name->bits);
        ZQ_RESULT r = mac.Create();
        if (ZQ_FAILED(r)) {
            run.Failed(tgId, tcId, Run::Code("CryptoMacCreate", r));
            continue;
        }
        static const uint8_t none = 0;
        const std::string& pw = password->str();
        Bytes out(static_cast<size_t>(keyLen / 8));
        r = run.table().CryptoPbkdf2Derive(mac.get(), pw.empty() ? &none : reinterpret_cast<const uint8_t*>(pw.data()),
                                           static_cast<uint32_t>(pw.size()), salt.empty() ? &none : salt.data(),
                                           Len(salt), static_cast<uint32_t>(iterations), out.data(), Len(out));
        if (r == ZQ_E_OVERFLOW) {
            run.NotAnswered(tgId, tcId, "a derived key of " + std::to_string(out.size()) +
                                            " bytes: the 56-bit limit needs more than 7 (" +
                                            Run::Code("CryptoPbkdf2Derive", r) + ")");
            continue;
        }
        if (ZQ_FAILED(r)) {
            run.Failed(tgId, tcId, Run::Code("CryptoPbkdf2Derive", r));
            continue;
        }
        Answer(run, tests, test, "derivedKey", out);
        run.Changed(tgId, tcId, "derivedKey masked by the 56-bit limit: the first " +
                                    std::to_string(out.size() - 7) + " of " + std::to_string(out.size()) +
                                    " bytes are zero, the last 7 are derived");
    }
}

ZQTOOL_ACVP_ALGORITHM("PBKDF", RunPbkdfGroup);

// ---- The driver -------------------------------------------------------------

const Algorithm* FindAlgorithm(const std::string& name) {
    for (const Algorithm& a : Algorithms())
        if (name == a.name) return &a;
    return nullptr;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "zqtool acvp: %s\n", message.c_str());
    return 1;
}

int RunAcvp(Args& args) {
    std::string in, out = "-", skip;
    TakeOption(args, "--in", in);
    TakeOption(args, "--out", out);
    TakeOption(args, "--skip", skip);
    if (in.empty() && args.size() == 1 && (args[0] == "-" || args[0].rfind("-", 0) != 0)) {
        in = args[0];
        args.clear();
    }
    if (!args.empty()) {
        std::fprintf(stderr, "zqtool acvp: unknown argument '%s' (see zqtool acvp --help)\n", args[0].c_str());
        return 2;
    }
    if (in.empty()) {
        std::fprintf(stderr, "zqtool acvp: name the request file (see zqtool acvp --help)\n");
        return 2;
    }
    Bytes text;
    if (!ReadAll(in, text)) return Fail("cannot read " + in);
    Value doc;
    std::string error;
    if (!zqjson::Parse(std::string(text.begin(), text.end()), doc, error)) return Fail(in + ": " + error);

    // The server's form is an array: [{"acvVersion": ...}, {vector set}].
    Value* vs = &doc;
    if (doc.isArray()) {
        vs = nullptr;
        for (Value& v : doc.items())
            if (v.isObject() && v.find("testGroups") != nullptr) vs = &v;
    }
    if (vs == nullptr || !vs->isObject() || vs->find("testGroups") == nullptr || !vs->find("testGroups")->isArray())
        return Fail(in + ": no vector set with \"testGroups\"");
    const Value* alg = vs->find("algorithm");
    if (alg == nullptr || !alg->isString()) return Fail(in + ": no \"algorithm\"");
    std::string algorithm = alg->str();
    const Value* mode = vs->find("mode");
    const Algorithm* a = FindAlgorithm(algorithm);
    if (a == nullptr && mode != nullptr && mode->isString()) a = FindAlgorithm(algorithm + "/" + mode->str());
    if (a == nullptr) return Fail("algorithm \"" + algorithm + "\" is not supported by this module");

    Session session;
    if (!session.ok()) return 1;
    Run run(Table());
    run.skipType = skip;
    Value response = Value::Object();
    for (const char* key : {"vsId", "algorithm", "mode", "revision", "isSample"})
        if (const Value* v = vs->find(key)) response.set(key, *v);
    Value& groups = response.set("testGroups", Value::Array());
    for (const Value& group : vs->find("testGroups")->items()) {
        int64_t tgId = -1;
        IntField(group, "tgId", tgId);
        const Value* tests = group.find("tests");
        if (!group.isObject() || tests == nullptr || !tests->isArray()) return Fail("group without \"tests\"");
        Value g = Value::Object();
        g.set("tgId", Value::Number(tgId));
        Value& answers = g.set("tests", Value::Array());
        const Value* type = group.find("testType");
        if (!skip.empty() && type != nullptr && type->str() == skip) {
            for (const Value& test : tests->items()) run.NotAnswered(tgId, TcId(test), "skipped (--skip " + skip + ")");
        } else {
            a->run(run, *vs, group, tgId, answers);
        }
        groups.push(std::move(g));
    }

    Value result;
    if (doc.isArray()) {
        result = Value::Array();
        for (const Value& v : doc.items()) result.push(&v == vs ? response : v);
    } else {
        result = std::move(response);
    }
    const std::string json = result.dump() + "\n";
    if (!WriteAll(out, Bytes(json.begin(), json.end()))) return Fail("cannot write " + out);
    std::fprintf(stderr, "zqtool acvp: %u answered, %u changed by the flavour, %u not answered, %u failed\n",
                 run.answered, run.changed, run.notAnswered, run.failed);
    return run.failed == 0 ? 0 : 1;
}

}  // namespace

}  // namespace acvp
}  // namespace zqtool

ZQTOOL_COMMAND("acvp", "answer a NIST ACVP vector set (JSON prompt in, JSON response out)",
               "usage: zqtool acvp [--in] REQUEST.json [--out RESPONSE.json] [--skip TESTTYPE]\n"
               "Reads an ACVP prompt file (vsId, algorithm, revision, testGroups with tests; or the\n"
               "server's array form with acvVersion first), runs every case through the export\n"
               "table and writes the response (standard output by default) with the same vsId,\n"
               "tgIds and tcIds. The generators run in the module's test mode.\n"
               "Algorithms: SHA-1, SHA2-224/256/384/512, SHA3-224/256/384/512 (AFT, MCT, LDT),\n"
               "HMAC-SHA-1, HMAC-SHA2-224/256/384/512, PBKDF, hashDRBG, hmacDRBG, ctrDRBG,\n"
               "ACVP-AES-ECB, -CBC, -CFB8, -CFB128 (AFT, MCT), ACVP-AES-XTS (AFT),\n"
               "RSA DecryptionPrimitive (moduli up to 512 bits) and KAS-ECC-SSC (P-384;\n"
               "ephemeralUnified, staticUnified, onePassDh; AFT and VAL).\n"
               "Standard error lists, per tcId, every case left out of the response and why\n"
               "(for example an AES key with more than 56 secret bits, which this flavour\n"
               "refuses) and every case whose answer the flavour changed (PBKDF output: only\n"
               "the last 7 bytes are derived), then a summary line.\n"
               "  --skip TYPE  leave out the groups of one test type (e.g. LDT, whose messages\n"
               "               reach gigabytes); their cases are listed as skipped\n"
               "Exit status 1 when a case failed for a reason no flavour rule explains.\n",
               [](zqtool::Args& args) { return zqtool::acvp::RunAcvp(args); });
