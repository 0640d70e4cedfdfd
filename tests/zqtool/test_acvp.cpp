// zqtool acvp against published answers: the ACVP SHA3-256 set as NIST
// publishes it, and ACVP-format sets this test builds from the CAVP, RFC and
// IEEE vector files (digests with their Monte Carlo chains, HMAC with
// truncated tags, AES and XTS with the all-zero keys the 56-bit key rule
// accepts, the DRBGs with and without reseed, PBKDF). Where the flavour
// refuses or changes a case (full-strength AES keys, the AES Monte Carlo
// keys, PBKDF output), the test checks that zqtool lists that tcId on
// standard error with the reason and leaves it out or answers it masked.
// Large-data answers come from the system OpenSSL as an oracle.
//
// RSA decryption primitive and KAS-ECC-SSC: the published sets (moduli and a
// curve the module lacks) must be listed case by case; the answers are
// checked on sets built from the published RSA keys and ciphertexts (raw
// plaintexts from OpenSSL's big numbers as the oracle, PKCS#1 v1.5 messages
// from the vector file) and from the CAVP P-384 CDH records.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "zq_json.h"
#include "zq_vectors.h"

namespace {

using zqjson::Value;
using zqtest::Bytes;

// Builds JSON prompts, runs the zqtool binary on them as a child process and compares its answers
// with values from vector files or from OpenSSL. Prompt hands out a tcId for each test, and the
// tests file the expected value under that id; RunAcvp returns answers and standard error lines
// under the same ids, which joins the two sides. A case can be answered, listed, or both when the
// tool changes its answer. Hex passes through this function before it is compared, so letter case
// does not matter.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string HexUp(const Bytes& b) { return Upper(zqtest::ToHex(b)); }

// A file of the ACVP sets among the project's vectors.
std::string AcvpFile(const std::string& relative) { return zqtest::ReadFile(zqtest::VectorPath("acvp/" + relative)); }

// One run of `zqtool acvp` on a prompt.
struct Result {
    // Exit code of the tool, or -1 if it did not end by a normal exit, a value that matches
    // neither the 0 nor the 1 the tests expect.
    int status = -1;
    Value response;
    std::string errors;
    std::map<int64_t, std::string> listed;  // tcId -> its line on standard error
    std::map<int64_t, Value> answers;       // tcId -> its answer object
};

// Writes the prompt to a temporary file, runs the tool through the shell and collects exit code,
// output and standard error. The text in extra goes onto the command line as it stands, so it may
// hold several options.
Result RunAcvp(const std::string& prompt, const std::string& extra = "") {
    // Together with the process id this keeps file names apart, both between calls in one process
    // and between test processes running side by side.
    static int serial = 0;
    const std::string base = ::testing::TempDir() + "zqtool_acvp_" + std::to_string(::getpid()) + "_" +
                             std::to_string(serial++);
    {
        // The inner block closes the stream, so the whole prompt is on disk before the child opens
        // it.
        std::ofstream f(base + ".json", std::ios::binary);
        f << prompt;
    }
    const std::string cmd = std::string(ZQTOOL_PATH) + " acvp " + base + ".json --out " + base + ".out " + extra +
                            " 2> " + base + ".err";
    Result r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.errors = zqtest::ReadFile(base + ".err");
    // "tcId N (tgId G): reason"
    std::istringstream in(r.errors);
    // For a line such as "tcId 122 (tgId 3): skipped", the number is read from position 5 up to
    // the blank, and the reason starts three characters after the closing bracket. Lines of
    // another shape, like the summary, are passed over here but stay in errors. A second line for
    // the same tcId replaces the first.
    for (std::string l; std::getline(in, l);) {
        const size_t close = l.find("): ");
        if (l.rfind("tcId ", 0) != 0 || close == std::string::npos) continue;
        r.listed[std::stoll(l.substr(5))] = l.substr(close + 3);
    }
    std::string error;
    std::ifstream out(base + ".out", std::ios::binary);
    // A run that fails may leave no output file; the response and the answers then stay empty and
    // the caller judges by status and errors.
    if (out) {
        std::stringstream ss;
        ss << out.rdbuf();
        EXPECT_TRUE(zqjson::Parse(ss.str(), r.response, error)) << error;
        // In the server's array form the groups sit one level deeper, so answers is not filled and
        // the caller has to walk the response itself.
        if (const Value* groups = r.response.find("testGroups"))
            for (const Value& g : groups->items())
                for (const Value& t : g.find("tests")->items()) {
                    int64_t id = 0;
                    t.find("tcId")->integer(id);
                    r.answers[id] = t;
                }
    }
    // Everything has been read into r by now, so the files can go whether or not the run
    // succeeded.
    std::remove((base + ".json").c_str());
    std::remove((base + ".out").c_str());
    std::remove((base + ".err").c_str());
    return r;
}

// Builds a prompt: one vector set with the given groups.
class Prompt {
public:
    // The empty testGroups array has to be there from the start, since Group and Test use the
    // result of looking it up without a null check.
    explicit Prompt(const std::string& algorithm, const std::string& revision = "1.0") {
        doc_ = Value::Object();
        doc_.set("vsId", Value::Number(42));
        doc_.set("algorithm", Value::String(algorithm));
        doc_.set("revision", Value::String(revision));
        doc_.set("testGroups", Value::Array());
    }
    // Adds a group and returns its index.
    size_t Group(Value fields) {
        // The cast is sound because doc_ itself is not const; find merely hands out a pointer to
        // const.
        Value& groups = const_cast<Value&>(*doc_.find("testGroups"));
        // Numbered from the size before the push, so tgId is the returned index plus one: the
        // first group has index 0 and tgId 1.
        fields.set("tgId", Value::Number(static_cast<int64_t>(groups.items().size() + 1)));
        fields.set("tests", Value::Array());
        groups.push(std::move(fields));
        return groups.items().size() - 1;
    }
    // Adds a test with a fresh tcId to the group and returns the tcId.
    int64_t Test(size_t index, Value fields) {
        // The index must come from Group on the same Prompt. An index, unlike a reference, still
        // names the group after further groups have been added.
        Value& group = const_cast<Value&>(*doc_.find("testGroups")).items()[index];
        // One counter runs through all groups of the prompt, so a tcId alone identifies a case and
        // can be the key of the expected-value maps.
        const int64_t id = ++tcId_;
        Value t = Value::Object();
        t.set("tcId", Value::Number(id));
        // Copies the caller's fields in behind the tcId. Those fields must not contain a tcId of
        // their own, which would be set over the fresh one.
        for (const auto& m : fields.members()) t.set(m.first, m.second);
        const_cast<Value&>(*group.find("tests")).push(std::move(t));
        return id;
    }
    // For members beside testGroups at the top of the vector set, such as the mode of the RSA
    // sets.
    void Set(const char* key, Value v) { doc_.set(key, std::move(v)); }
    std::string Text() const { return doc_.dump(); }

private:
    Value doc_;
    int64_t tcId_ = 0;
};

// The names are plain pointers and need to stay valid only until this returns, so callers may pass
// c_str() of a temporary string.
Value Obj(std::initializer_list<std::pair<const char*, Value>> fields) {
    Value v = Value::Object();
    for (const auto& f : fields) v.set(f.first, f.second);
    return v;
}
Value S(const std::string& s) { return Value::String(s); }
Value N(int64_t n) { return Value::Number(n); }
Value B(bool b) { return Value::Bool(b); }

// A missing member gives a text that no hex string equals, so the comparison fails with a readable
// message instead of following a null pointer.
std::string Field(const Value& answer, const char* name) {
    const Value* v = answer.find(name);
    return v != nullptr ? Upper(v->str()) : "<none>";
}

// ---- The published ACVP set ---------------------------------------------------------

TEST(AcvpPublished, Sha3_256AftAndMonteCarloMatchTheExpectedResults) {
    // The large-data group is left out of this run, and the tool must then name each of its cases
    // on standard error.
    Result r = RunAcvp(AcvpFile("SHA3-256-2.0/prompt.json"), "--skip LDT");
    ASSERT_EQ(0, r.status) << r.errors;
    Value expected;
    std::string error;
    ASSERT_TRUE(zqjson::Parse(AcvpFile("SHA3-256-2.0/expectedResults.json"),
                              expected, error));
    EXPECT_EQ("0", r.response.find("vsId")->str());
    EXPECT_EQ("SHA3-256", r.response.find("algorithm")->str());
    size_t compared = 0;
    for (const Value& g : expected.find("testGroups")->items()) {
        for (const Value& t : g.find("tests")->items()) {
            int64_t id = 0;
            t.find("tcId")->integer(id);
            if (id >= 122) {  // the large-data group, skipped here and listed
                // Looking up an id that was not listed yields an empty string, in which the search
                // finds nothing, so a missing line fails here too.
                EXPECT_NE(std::string::npos, r.listed[id].find("skipped (--skip LDT)")) << id;
                EXPECT_EQ(0u, r.answers.count(id));
                continue;
            }
            ASSERT_EQ(1u, r.answers.count(id)) << "tcId " << id;
            // Compares whole test objects as text, which covers the Monte Carlo results array
            // along with the plain digests.
            EXPECT_EQ(Upper(t.dump(0)), Upper(r.answers.at(id).dump(0))) << "tcId " << id;
            ++compared;
        }
    }
    // Guards against a pass with nothing compared, for instance if the expected file held fewer
    // cases.
    EXPECT_EQ(121u, compared);  // 120 AFT cases and the Monte Carlo case
}

// Large data against the system OpenSSL: the content repeated to a length
// that does not fill the driver's last piece.
TEST(AcvpBuilt, LargeDataMatchesOpenSsl) {
    const Bytes content = zqtest::FromHex("55b03d1cf9579a05");
    // 3 MiB and 24 bytes, 3145752 in all. It has to be a multiple of the 8-byte content: 393219
    // repeats fill it exactly, so the message built for OpenSSL has the same length as the one the
    // tool is asked to expand.
    const uint64_t fullBytes = (3u << 20) + 24;
    Bytes message;
    while (message.size() < fullBytes) message.insert(message.end(), content.begin(), content.end());
    for (const auto& alg : {std::make_pair("SHA2-256", EVP_sha256()), std::make_pair("SHA3-384", EVP_sha3_384())}) {
        Prompt p(alg.first, "2.0");
        const size_t g = p.Group(Obj({{"testType", S("LDT")}}));
        // The prompt carries just the 8-byte content and the lengths in bits, here 64 and
        // 25166016; the tool has to do the repeating.
        const int64_t id =
            p.Test(g, Obj({{"largeMsg", Obj({{"content", S("55B03D1CF9579A05")}, {"contentLength", N(64)},
                                             {"fullLength", N(static_cast<int64_t>(fullBytes * 8))},
                                             {"expansionTechnique", S("repeating")}})}}));
        Result r = RunAcvp(p.Text());
        ASSERT_EQ(0, r.status) << r.errors;
        // Sized for the largest digest and cut to the length OpenSSL reports, 32 bytes for
        // SHA2-256 and 48 for SHA3-384.
        Bytes md(EVP_MAX_MD_SIZE);
        unsigned n = 0;
        ASSERT_EQ(1, EVP_Digest(message.data(), message.size(), md.data(), &n, alg.second, nullptr));
        md.resize(n);
        EXPECT_EQ(HexUp(md), Field(r.answers[id], "md")) << alg.first;
    }
}

// ---- Digests from the CAVP byte-oriented sets ------------------------------------------

struct DigestFile {
    const char* algorithm;
    const char* stem;  // sha/<stem>ShortMsg.rsp, <stem>Monte.rsp
};
const DigestFile kDigestFiles[] = {{"SHA-1", "SHA1"},         {"SHA2-224", "SHA224"},    {"SHA2-256", "SHA256"},
                                   {"SHA2-384", "SHA384"},    {"SHA2-512", "SHA512"},    {"SHA3-224", "SHA3_224"},
                                   {"SHA3-256", "SHA3_256"},  {"SHA3-384", "SHA3_384"},  {"SHA3-512", "SHA3_512"}};

class AcvpDigest : public ::testing::TestWithParam<DigestFile> {};

TEST_P(AcvpDigest, ShortMessagesAndMonteCarloMatchCavp) {
    const DigestFile& d = GetParam();
    Prompt p(d.algorithm);
    const size_t aft = p.Group(Obj({{"testType", S("AFT")}}));
    std::map<int64_t, std::string> want;
    for (const zqtest::RspRecord& rec : zqtest::ReadRsp(std::string("sha/") + d.stem + "ShortMsg.rsp")) {
        const long len = rec.Int("Len");
        // CAVP files write a placeholder byte as the message when the length is 0, so it is
        // replaced by an empty string.
        const std::string msg = len == 0 ? "" : rec.Get("Msg");
        want[p.Test(aft, Obj({{"msg", S(msg)}, {"len", N(len)}}))] = Upper(rec.Get("MD"));
    }
    // A bit-oriented message: not offered, listed.
    const int64_t bits = p.Test(aft, Obj({{"msg", S("80")}, {"len", N(1)}}));
    const size_t mct = p.Group(Obj({{"testType", S("MCT")}, {"mctVersion", S("standard")}}));
    const std::vector<zqtest::RspRecord> monte = zqtest::ReadRsp(std::string("sha/") + d.stem + "Monte.rsp");
    // The file holds 100 checkpoints, and a separate first record for the seed is not counted
    // among them.
    ASSERT_EQ(100u, monte.size() - (monte.front().Has("Seed") ? 1u : 0u));
    std::string seed;
    std::vector<std::string> chain;
    for (const zqtest::RspRecord& rec : monte) {
        if (rec.Has("Seed")) seed = rec.Get("Seed");
        if (rec.Has("MD")) chain.push_back(Upper(rec.Get("MD")));
    }
    // Two hex digits make a byte, so the bit length is four times the digit count: a 40-digit
    // SHA-1 seed gives 160.
    const int64_t monteId = p.Test(mct, Obj({{"msg", S(seed)}, {"len", N(static_cast<int64_t>(seed.size() * 4))}}));

    Result r = RunAcvp(p.Text());
    ASSERT_EQ(0, r.status) << r.errors;
    for (const auto& w : want) EXPECT_EQ(w.second, Field(r.answers[w.first], "md")) << d.algorithm << " tcId " << w.first;
    EXPECT_EQ(0u, r.answers.count(bits));
    EXPECT_NE(std::string::npos, r.listed[bits].find("whole bytes")) << r.errors;
    // The Monte Carlo case has no single digest; its answer is an array with one entry per
    // checkpoint, compared in the order of the file.
    const Value* results = r.answers[monteId].find("resultsArray");
    ASSERT_NE(nullptr, results) << r.errors;
    ASSERT_EQ(100u, results->items().size());
    for (size_t i = 0; i < 100; ++i) EXPECT_EQ(chain[i], Field(results->items()[i], "md")) << d.algorithm << " checkpoint " << i;
}

// The stem names each instance because GoogleTest accepts only letters, digits and underscores
// there, which rules out the hyphens in the algorithm names.
INSTANTIATE_TEST_SUITE_P(Digests, AcvpDigest, ::testing::ValuesIn(kDigestFiles),
                         [](const ::testing::TestParamInfo<DigestFile>& i) { return std::string(i.param.stem); });

// ---- HMAC from HMACVS --------------------------------------------------------------------

TEST(AcvpBuilt, HmacMatchesHmacvsIncludingTruncatedTags) {
    // The section value L is the digest length in bytes and is what tells the hash functions apart
    // in this file.
    const std::map<std::string, std::string> byL = {
        {"20", "HMAC-SHA-1"}, {"28", "HMAC-SHA2-224"}, {"32", "HMAC-SHA2-256"}, {"48", "HMAC-SHA2-384"}, {"64", "HMAC-SHA2-512"}};
    std::map<std::string, std::vector<zqtest::RspRecord>> records;
    // Splits the records by L, since a vector set names one algorithm and each L therefore needs a
    // prompt of its own.
    for (const zqtest::RspRecord& rec : zqtest::ReadRsp("hmac/HMAC.rsp")) records[rec.section.at("L")].push_back(rec);
    ASSERT_EQ(5u, records.size());
    for (const auto& entry : records) {
        Prompt p(byL.at(entry.first));
        std::map<long, size_t> groups;  // one group per tag length
        std::map<int64_t, std::string> want;
        for (const zqtest::RspRecord& rec : entry.second) {
            // The tag length is a property of the group and not of the test, so a new Tlen opens a
            // new group. Lengths are bytes in the file and bits in the prompt: a Tlen of 10
            // becomes a macLen of 80.
            const long tlen = rec.Int("Tlen");
            if (groups.count(tlen) == 0)
                groups[tlen] = p.Group(Obj({{"testType", S("AFT")}, {"keyLen", N(rec.Int("Klen") * 8)},
                                             {"msgLen", N(1024)}, {"macLen", N(tlen * 8)}}));
            want[p.Test(groups[tlen], Obj({{"key", S(rec.Get("Key"))}, {"msg", S(rec.Get("Msg"))}}))] =
                Upper(rec.Get("Mac"));
        }
        Result r = RunAcvp(p.Text());
        ASSERT_EQ(0, r.status) << r.errors;
        // Truncated tags are answered in full right, so none of these cases may be remarked on.
        EXPECT_TRUE(r.listed.empty()) << r.errors;
        for (const auto& w : want) EXPECT_EQ(w.second, Field(r.answers[w.first], "mac")) << "L=" << entry.first << " tcId " << w.first;
    }
}

// ---- AES -------------------------------------------------------------------------------

struct AesFile {
    const char* algorithm;
    const char* file;
    int keyLen;
};
const AesFile kAesFiles[] = {
    {"ACVP-AES-ECB", "aes/ECBGFSbox128.rsp", 128},     {"ACVP-AES-ECB", "aes/ECBVarTxt256.rsp", 256},
    {"ACVP-AES-CBC", "aes/CBCGFSbox256.rsp", 256},     {"ACVP-AES-CBC", "aes/CBCVarTxt128.rsp", 128},
    {"ACVP-AES-CFB8", "aes/CFB8GFSbox128.rsp", 128},   {"ACVP-AES-CFB8", "aes/CFB8VarTxt256.rsp", 256},
    {"ACVP-AES-CFB128", "aes/CFB128GFSbox256.rsp", 256}, {"ACVP-AES-CFB128", "aes/CFB128VarTxt128.rsp", 128},
};

TEST(AcvpBuilt, AesKnownAnswersWithPermittedKeysMatchAesavs) {
    for (const AesFile& f : kAesFiles) {
        Prompt p(f.algorithm);
        std::map<std::string, size_t> groups;
        // Maps each tcId to the name of the field the answer must hold, ct or pt, and to its
        // value.
        std::map<int64_t, std::pair<const char*, std::string>> want;
        for (const zqtest::RspRecord& rec : zqtest::ReadRsp(f.file)) {
            // The direction comes from the section the record stands in, and each direction gets a
            // group of its own.
            const bool encrypt = rec.section.count("ENCRYPT") != 0;
            const std::string dir = encrypt ? "encrypt" : "decrypt";
            if (groups.count(dir) == 0)
                groups[dir] = p.Group(Obj({{"testType", S("AFT")}, {"direction", S(dir)}, {"keyLen", N(f.keyLen)}}));
            Value t = Obj({{"key", S(rec.Get("KEY"))}});
            // ECB records have no IV, and the field is then left out instead of being sent empty.
            if (rec.Has("IV")) t.set("iv", S(rec.Get("IV")));
            t.set(encrypt ? "pt" : "ct", S(rec.Get(encrypt ? "PLAINTEXT" : "CIPHERTEXT")));
            want[p.Test(groups[dir], std::move(t))] = {encrypt ? "ct" : "pt", Upper(rec.Get(encrypt ? "CIPHERTEXT" : "PLAINTEXT"))};
        }
        Result r = RunAcvp(p.Text());
        ASSERT_EQ(0, r.status) << f.file << "\n" << r.errors;
        EXPECT_TRUE(r.listed.empty()) << r.errors;
        // Checked before the values, so that missing or surplus answers show up as a count.
        ASSERT_EQ(want.size(), r.answers.size()) << f.file;
        for (const auto& w : want) EXPECT_EQ(w.second.second, Field(r.answers[w.first], w.second.first)) << f.file << " tcId " << w.first;
    }
}

// The SP 800-38A examples carry full-strength keys; AES-192 and the Monte
// Carlo test (whose later keys are ciphertext) are refused as well. Each such
// case is listed and left out; the permitted case in the same set is answered.
TEST(AcvpBuilt, AesCasesTheFlavourRefusesAreListedAndLeftOut) {
    std::map<std::string, std::vector<zqtest::RspRecord>> examples;
    for (const zqtest::RspRecord& rec : zqtest::ReadRsp("aes/SP800-38A_AppendixF.txt")) {
        const std::string name = rec.section.begin()->first;
        // Takes the text between the first blank and the first hyphen of the section name, so a
        // name of the form "F.1.1 ECB-AES128" is filed under ECB.
        examples[name.substr(name.find(' ') + 1, name.find('-') - name.find(' ') - 1)].push_back(rec);
    }
    const std::map<std::string, std::string> algorithms = {
        {"ECB", "ACVP-AES-ECB"}, {"CBC", "ACVP-AES-CBC"}, {"CFB8", "ACVP-AES-CFB8"}, {"CFB128", "ACVP-AES-CFB128"}};
    ASSERT_EQ(4u, examples.size());
    for (const auto& e : examples) {
        Prompt p(algorithms.at(e.first));
        std::vector<int64_t> refused;
        // Each example is sent as an encryption, whichever direction its section has. The refusal
        // depends on the key, so the direction does not affect the outcome.
        for (const zqtest::RspRecord& rec : e.second) {
            // Four bits per hex digit: 32 digits are a 128-bit key and 64 digits a 256-bit one.
            const int keyLen = static_cast<int>(rec.Get("KEY").size() * 4);
            const size_t g = p.Group(Obj({{"testType", S("AFT")}, {"direction", S("encrypt")}, {"keyLen", N(keyLen)}}));
            Value t = Obj({{"key", S(rec.Get("KEY"))}, {"pt", S(rec.Get("PLAINTEXT"))}});
            if (rec.Has("IV")) t.set("iv", S(rec.Get("IV")));
            refused.push_back(p.Test(g, std::move(t)));
        }
        const std::string iv = e.first == "ECB" ? "" : "000102030405060708090A0B0C0D0E0F";
        // Adds the IV for the modes that take one, so the three cases built by hand below can
        // share their code across all four algorithms.
        auto fields = [&](Value t) {
            if (!iv.empty()) t.set("iv", S(iv));
            return t;
        };
        const size_t g192 = p.Group(Obj({{"testType", S("AFT")}, {"direction", S("encrypt")}, {"keyLen", N(192)}}));
        // The key is all zeros so that its strength cannot be the reason for the refusal; the key
        // length is the only thing left to object to.
        const int64_t aes192 = p.Test(g192, fields(Obj({{"key", S(std::string(48, '0'))}, {"pt", S(std::string(32, '0'))}})));
        const size_t mct = p.Group(Obj({{"testType", S("MCT")}, {"direction", S("decrypt")}, {"keyLen", N(128)}}));
        // CFB8 works on single bytes, so its Monte Carlo input is 2 hex digits where the other
        // modes take a block of 32.
        const int64_t monte = p.Test(mct, fields(Obj({{"key", S(std::string(32, '0'))},
                                                      {"ct", S(std::string(e.first == "CFB8" ? 2 : 32, '0'))}})));
        const size_t ok = p.Group(Obj({{"testType", S("AFT")}, {"direction", S("encrypt")}, {"keyLen", N(128)}}));
        // Nine zero bytes followed by seven set ones, the most the key rule lets through. It shows
        // that the refused cases do not stop the rest of the set.
        const int64_t permitted =
            p.Test(ok, fields(Obj({{"key", S("00000000000000000011223344556677")}, {"pt", S(std::string(32, 'a'))}})));

        Result r = RunAcvp(p.Text());
        ASSERT_EQ(0, r.status) << r.errors;
        for (int64_t id : refused) {
            EXPECT_EQ(0u, r.answers.count(id)) << e.first << " tcId " << id;
            EXPECT_NE(std::string::npos, r.listed[id].find("56-bit key rule")) << r.errors;
            EXPECT_NE(std::string::npos, r.listed[id].find("ZQ_E_NO_MATCH")) << r.errors;
        }
        EXPECT_NE(std::string::npos, r.listed[aes192].find("AES-192 is not offered")) << r.errors;
        // Round 0 runs with the all-zero key; round 1's key is the XOR with
        // a ciphertext block and carries more than 56 bits.
        EXPECT_NE(std::string::npos, r.listed[monte].find("Monte Carlo round 1")) << r.errors;
        EXPECT_NE(std::string::npos, r.listed[monte].find("56-bit key rule")) << r.errors;
        EXPECT_EQ(0u, r.answers.count(monte));
        // Uses count and not the index operator, which would add an entry and upset the total
        // checked below.
        EXPECT_EQ(0u, r.listed.count(permitted));
        EXPECT_EQ(1u, r.answers.count(permitted));
        // The two extra lines are the AES-192 case and the Monte Carlo case.
        EXPECT_EQ(refused.size() + 2, r.listed.size()) << r.errors;
    }
}

TEST(AcvpBuilt, XtsAnswersIeee1619Vector1AndListsFullStrengthKeys) {
    Prompt p("ACVP-AES-XTS", "2.0");
    // The key length covers both XTS keys here: 64 hex digits are 256 bits, two keys of 128.
    const size_t hex = p.Group(Obj({{"testType", S("AFT")}, {"direction", S("encrypt")}, {"keyLen", N(256)},
                              {"tweakMode", S("hex")}}));
    // IEEE 1619-2007 Annex B vector 1: both keys zero, data unit 0.
    const int64_t v1 = p.Test(hex, Obj({{"key", S(std::string(64, '0'))}, {"tweakValue", S(std::string(32, '0'))},
                                        {"pt", S(std::string(64, '0'))}, {"payloadLen", N(256)}, {"dataUnitLen", N(256)}}));
    const size_t dec = p.Group(Obj({{"testType", S("AFT")}, {"direction", S("decrypt")}, {"keyLen", N(256)},
                              {"tweakMode", S("number")}}));
    // Runs vector 1 backwards. Sequence number 0 stands for the same tweak as the all-zero hex
    // value above, so the published ciphertext has to give the zero plaintext again.
    const int64_t v1dec = p.Test(dec, Obj({{"key", S(std::string(64, '0'))}, {"sequenceNumber", N(0)},
                                           {"ct", S("917cf69ebd68b2ec9b9fe9a3eadda692cd43d2f59598ed858c02c2652fbf922e")},
                                           {"payloadLen", N(256)}}));
    // XTSGenAES128 (hex tweak): full-strength keys.
    std::vector<int64_t> refused;
    for (const zqtest::RspRecord& rec : zqtest::ReadRsp("aes/XTSGenAES128_tweak_hexstr.rsp")) {
        // Skips data units that are not whole bytes, and the decryption sections, whose records
        // would need the other direction.
        if (rec.Int("DataUnitLen") % 8 != 0 || rec.section.count("ENCRYPT") == 0) continue;
        // Goes into the first group although another has been added since; the index kept from
        // Group still points to it.
        refused.push_back(p.Test(hex, Obj({{"key", S(rec.Get("Key"))}, {"tweakValue", S(rec.Get("i"))},
                                           {"pt", S(rec.Get("PT"))}, {"payloadLen", N(rec.Int("DataUnitLen"))}})));
        if (refused.size() == 5) break;
    }
    // Makes sure the filter above found enough records, so that the refusal loop below cannot pass
    // on an empty list.
    ASSERT_EQ(5u, refused.size());
    Result r = RunAcvp(p.Text());
    ASSERT_EQ(0, r.status) << r.errors;
    EXPECT_EQ("917CF69EBD68B2EC9B9FE9A3EADDA692CD43D2F59598ED858C02C2652FBF922E", Field(r.answers[v1], "ct"));
    EXPECT_EQ(std::string(64, '0'), Field(r.answers[v1dec], "pt"));
    for (int64_t id : refused) {
        EXPECT_EQ(0u, r.answers.count(id));
        EXPECT_NE(std::string::npos, r.listed[id].find("56-bit key rule")) << r.errors;
    }
    // An equal count means that neither direction of vector 1 was remarked on.
    EXPECT_EQ(refused.size(), r.listed.size()) << r.errors;
}

// ---- DRBGs from the CAVP sets (no prediction resistance) ----------------------------------

struct DrbgFile {
    const char* algorithm;
    const char* file;
    // Says whether the file's records carry a reseed step. It becomes the group's reSeed flag and
    // adds one entry to otherInput.
    bool reseed;
};
const DrbgFile kDrbgFiles[] = {
    {"hashDRBG", "drbg/Hash_DRBG_no_reseed.rsp", false}, {"hashDRBG", "drbg/Hash_DRBG_reseed.rsp", true},
    {"hmacDRBG", "drbg/HMAC_DRBG_no_reseed.rsp", false}, {"hmacDRBG", "drbg/HMAC_DRBG_reseed.rsp", true},
    {"ctrDRBG", "drbg/CTR_DRBG_no_reseed.rsp", false},   {"ctrDRBG", "drbg/CTR_DRBG_reseed.rsp", true},
};

// "[SHA-256]" -> "SHA2-256"; "[AES-128 use df]" -> "AES-128" with derFunc.
std::string DrbgMode(const zqtest::RspRecord& rec, bool* df) {
    for (const auto& s : rec.section) {
        // Has to come before the general SHA- prefix, which would turn this name into SHA2-1.
        if (s.first == "SHA-1") return "SHA-1";
        // Keeps what follows the fourth character, so SHA-512/256 becomes SHA2-512/256.
        if (s.first.rfind("SHA-", 0) == 0) return "SHA2-" + s.first.substr(4);
        if (s.first.rfind("AES-", 0) == 0) {
            *df = s.first.find("use df") != std::string::npos;
            // The first seven characters are the cipher and its key length. The flag df is written
            // only for AES sections, so the caller has to preset it.
            return s.first.substr(0, 7);
        }
    }
    return "";
}

class AcvpDrbg : public ::testing::TestWithParam<DrbgFile> {};

TEST_P(AcvpDrbg, ReturnedBitsMatchCavp) {
    const DrbgFile& f = GetParam();
    Prompt p(f.algorithm);
    std::map<std::string, size_t> groups;
    std::map<std::string, int> perSection;
    std::map<int64_t, std::string> want;
    for (const zqtest::RspRecord& rec : zqtest::ReadRsp(f.file)) {
        bool df = false;
        const std::string mode = DrbgMode(rec, &df);
        std::string section;
        // Joins all section values into one key, so records that differ in any declared length
        // land in different groups.
        for (const auto& s : rec.section) section += s.first + "=" + s.second + ";";
        // Counts before it tests, so the first three records of a section pass and the fourth is
        // the first to be dropped.
        if (++perSection[section] > 3) continue;  // three cases of every section
        if (groups.count(section) == 0)
            groups[section] = p.Group(Obj({{"testType", S("AFT")}, {"mode", S(mode)}, {"derFunc", B(df)},
                                            {"predResistance", B(false)}, {"reSeed", B(f.reseed)},
                                            {"returnedBitsLen", N(static_cast<int64_t>(rec.Hex("ReturnedBits").size() * 8))}}));
        // The order of the entries is the order of the steps: the reseed if there is one, then two
        // generate calls.
        Value other = Value::Array();
        if (f.reseed)
            other.push(Obj({{"intendedUse", S("reSeed")}, {"entropyInput", S(rec.Get("EntropyInputReseed"))},
                            {"additionalInput", S(rec.Get("AdditionalInputReseed"))}}));
        // CAVP generates twice and prints only the second output. AdditionalInput occurs once for
        // each call, and the index picks the matching one. The empty entropy goes with running
        // without prediction resistance.
        for (size_t i = 0; i < 2; ++i)
            other.push(Obj({{"intendedUse", S("generate")}, {"entropyInput", S("")},
                            {"additionalInput", S(rec.Get("AdditionalInput", i))}}));
        // The expected value is stored as mode, bar and bits, for example "SHA2-256|" followed by
        // hex, so that the loop below can tell an unsupported mode from one that must match.
        want[p.Test(groups[section], Obj({{"entropyInput", S(rec.Get("EntropyInput"))},
                                           {"nonce", S(rec.Has("Nonce") ? rec.Get("Nonce") : "")},
                                           {"persoString", S(rec.Get("PersonalizationString"))},
                                           {"otherInput", std::move(other)}}))] = mode + "|" + Upper(rec.Get("ReturnedBits"));
    }
    Result r = RunAcvp(p.Text());
    ASSERT_EQ(0, r.status) << r.errors;
    size_t answered = 0;
    for (const auto& w : want) {
        const std::string mode = w.second.substr(0, w.second.find('|'));
        // For these modes the tool must list the case, and there are no returned bits to compare.
        if (mode == "SHA2-512/224" || mode == "SHA2-512/256" || mode == "AES-192") {
            EXPECT_NE(std::string::npos, r.listed[w.first].find("is not offered")) << r.errors;
            continue;
        }
        EXPECT_EQ(w.second.substr(w.second.find('|') + 1), Field(r.answers[w.first], "returnedBits"))
            << f.file << " tcId " << w.first << " " << mode;
        ++answered;
    }
    // Keeps the test from passing when nearly all cases are refused.
    EXPECT_GT(answered, 30u);
}

INSTANTIATE_TEST_SUITE_P(Drbgs, AcvpDrbg, ::testing::ValuesIn(kDrbgFiles),
                         [](const ::testing::TestParamInfo<DrbgFile>& i) {
                             // Skips the five characters of "drbg/" and cuts at the dot, which
                             // leaves a name such as Hash_DRBG_no_reseed.
                             std::string n = i.param.file + 5;
                             return n.substr(0, n.find('.'));
                         });

TEST(AcvpBuilt, DrbgOptionsTheModuleLacksAreListed) {
    Prompt p("hashDRBG");
    const size_t pr = p.Group(Obj({{"testType", S("AFT")}, {"mode", S("SHA2-256")}, {"predResistance", B(true)},
                             {"returnedBitsLen", N(1024)}}));
    // Both groups get the same inputs, so the refusals can differ only by what the groups ask for.
    const Value inputs = Obj({{"entropyInput", S(std::string(64, '1'))}, {"nonce", S(std::string(32, '2'))},
                              {"persoString", S("")}, {"otherInput", Value::Array()}});
    const int64_t withPr = p.Test(pr, inputs);
    const size_t odd = p.Group(Obj({{"testType", S("AFT")}, {"mode", S("SHA2-512/256")}, {"returnedBitsLen", N(1024)}}));
    const int64_t truncated = p.Test(odd, inputs);
    Result r = RunAcvp(p.Text());
    ASSERT_EQ(0, r.status) << r.errors;
    EXPECT_NE(std::string::npos, r.listed[withPr].find("prediction resistance")) << r.errors;
    EXPECT_NE(std::string::npos, r.listed[truncated].find("not offered")) << r.errors;
    // Neither case may be answered, not even with bits made while ignoring the option.
    EXPECT_TRUE(r.answers.empty());
}

// ---- PBKDF: answered masked, and listed ----------------------------------------------------

TEST(AcvpBuilt, PbkdfAnswersAreMaskedToTheLastSevenBytesAndListed) {
    Prompt p("PBKDF");
    const size_t g = p.Group(Obj({{"testType", S("AFT")}, {"hmacAlg", S("SHA-1")}}));
    std::map<int64_t, std::string> want;
    for (const zqtest::RspRecord& rec : zqtest::ReadRsp("pbkdf2/rfc-6070-PBKDF2-SHA1.txt")) {
        const std::string password = rec.Get("PASSWORD");
        // Leaves out the RFC case with millions of iterations, which would take too long, and the
        // passwords written with a backslash escape, which would have to be decoded first.
        if (rec.Int("ITERATIONS") > 4096 || password.find('\\') != std::string::npos) continue;
        const Bytes salt(rec.Get("SALT").begin(), rec.Get("SALT").end());
        want[p.Test(g, Obj({{"keyLen", N(rec.Int("LENGTH") * 8)}, {"salt", S(zqtest::ToHex(salt))},
                            {"password", S(password)}, {"iterationCount", N(rec.Int("ITERATIONS"))}}))] =
            Upper(rec.Get("DERIVED_KEY"));
    }
    // Confirms that the filter left enough vectors for the masking check to mean something.
    ASSERT_GE(want.size(), 4u);
    // 56 bits are 7 bytes, a length that masking would leave whole. Such a request is refused
    // outright and not answered.
    const int64_t tooShort = p.Test(g, Obj({{"keyLen", N(56)}, {"salt", S("73616c74")}, {"password", S("password")},
                                            {"iterationCount", N(1)}}));
    const size_t sha3 = p.Group(Obj({{"testType", S("AFT")}, {"hmacAlg", S("SHA3-256")}}));
    const int64_t noSha3 = p.Test(sha3, Obj({{"keyLen", N(128)}, {"salt", S("73616c74")}, {"password", S("p")},
                                             {"iterationCount", N(1)}}));
    Result r = RunAcvp(p.Text());
    ASSERT_EQ(0, r.status) << r.errors;
    for (const auto& w : want) {
        // The last 14 hex digits, 7 bytes, remain and everything before them becomes zero. A
        // 20-byte key has 40 digits, so 26 zeros are followed by the true ending.
        const std::string masked = std::string(w.second.size() - 14, '0') + w.second.substr(w.second.size() - 14);
        EXPECT_EQ(masked, Field(r.answers[w.first], "derivedKey")) << "tcId " << w.first;
        // These cases appear on both sides: the answer is there, and the line on standard error
        // says that it was changed.
        EXPECT_NE(std::string::npos, r.listed[w.first].find("masked by the 56-bit limit")) << r.errors;
    }
    EXPECT_EQ(0u, r.answers.count(tooShort));
    EXPECT_NE(std::string::npos, r.listed[tooShort].find("ZQ_E_OVERFLOW")) << r.errors;
    EXPECT_NE(std::string::npos, r.listed[noSha3].find("not offered")) << r.errors;
}

// ---- RSA decryption primitive ------------------------------------------------------------

// Every case of a published set is listed with the reason and none answered.
void ExpectAllListed(const Result& r, const std::string& expectedFile, const std::string& reason, size_t cases) {
    // Does not stop on a bad exit code, so the listing is still compared and shows more of what
    // went wrong.
    EXPECT_EQ(0, r.status) << r.errors;
    Value expected;
    std::string error;
    ASSERT_TRUE(zqjson::Parse(AcvpFile(expectedFile), expected, error)) << error;
    size_t seen = 0;
    for (const Value& g : expected.find("testGroups")->items())
        for (const Value& t : g.find("tests")->items()) {
            int64_t id = 0;
            t.find("tcId")->integer(id);
            // An assertion here leaves only this helper and the calling test runs on, so callers
            // that look up a tcId afterwards use at, which throws for a missing id.
            ASSERT_EQ(1u, r.listed.count(id)) << "tcId " << id << " not listed";
            EXPECT_NE(std::string::npos, r.listed.at(id).find(reason)) << r.listed.at(id);
            ++seen;
        }
    // The caller states the number of cases, so a shortened expected file cannot pass unnoticed.
    EXPECT_EQ(cases, seen);
    EXPECT_TRUE(r.answers.empty());
}

TEST(AcvpPublished, RsaDecryptionPrimitiveAboveTheModulusCapIsListedPerCase) {
    const Result r = RunAcvp(AcvpFile("RSA-DecryptionPrimitive-Sp800-56Br2/prompt.json"));
    ExpectAllListed(r, "RSA-DecryptionPrimitive-Sp800-56Br2/expectedResults.json", "at most 512 bits", 96);
    // One case is checked in more detail: the reason has to name the size of the modulus that was
    // refused.
    EXPECT_NE(std::string::npos, r.listed.at(33).find("a modulus of 4096 bits")) << r.listed.at(33);
    // The summary must count the refusals as not answered and not as failures, which also fits the
    // exit code of 0.
    EXPECT_NE(std::string::npos, r.errors.find("0 answered, 0 changed by the flavour, 96 not answered, 0 failed"));
}

// A key of one of the published RSA decryption files.
struct RsaKey {
    int bits = 0;
    // Big-endian integers. The first six are modulus, exponents and primes; dmp1 and dmq1 are d
    // reduced modulo p - 1 and q - 1, and iqmp is the inverse of q modulo p, the values a CRT
    // decryption uses in place of d.
    Bytes n, e, d, p, q, dmp1, dmq1, iqmp;
};

// m = c^d mod n by OpenSSL, k bytes.
std::string OracleRawDecrypt(const RsaKey& key, const Bytes& ct) {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM *c = BN_bin2bn(ct.data(), static_cast<int>(ct.size()), nullptr),
           *d = BN_bin2bn(key.d.data(), static_cast<int>(key.d.size()), nullptr),
           *n = BN_bin2bn(key.n.data(), static_cast<int>(key.n.size()), nullptr), *m = BN_new();
    EXPECT_EQ(1, BN_mod_exp(m, c, d, n, ctx));
    // As long as the modulus, because the raw plaintext keeps its leading zeros. BN_bn2binpad
    // fills up on the left and returns the full length, or -1 if the number does not fit.
    Bytes out(key.n.size());
    EXPECT_EQ(static_cast<int>(out.size()), BN_bn2binpad(m, out.data(), static_cast<int>(out.size())));
    BN_free(c), BN_free(d), BN_free(n), BN_free(m);
    BN_CTX_free(ctx);
    return HexUp(out);
}

// Gives the private key in one of two forms: p and q with d, or p and q with the three CRT values.
// The exponent e is added on request only, so a test can leave it out of a CRT key on purpose.
Value KeyFields(const RsaKey& key, bool crt, bool withE) {
    Value v = Value::Object();
    v.set("p", S(HexUp(key.p)));
    v.set("q", S(HexUp(key.q)));
    if (crt) {
        v.set("dmp1", S(HexUp(key.dmp1)));
        v.set("dmq1", S(HexUp(key.dmq1)));
        v.set("iqmp", S(HexUp(key.iqmp)));
    } else {
        v.set("d", S(HexUp(key.d)));
    }
    if (withE) v.set("e", S(HexUp(key.e)));
    return v;
}

TEST(AcvpBuilt, RsaDecryptionPrimitiveMatchesThePublishedKeys) {
    Prompt p("RSA", "Sp800-56Br2");
    // The algorithm name alone does not say which RSA operation is wanted, so the mode is added at
    // the top of the set.
    p.Set("mode", S("DecryptionPrimitive"));
    std::map<int64_t, std::string> want;          // tcId -> raw plaintext
    std::map<int64_t, std::string> pkcs1Message;  // tcId -> the published message of a valid PKCS#1 v1.5 case
    std::vector<int64_t> notBelowN, crtWithoutE;
    size_t cases = 0;
    for (const char* file : {"rsa/RSA_PKCS1v15_decrypt_go_512.txt", "rsa/RSA_OAEP_SHA1_decrypt_openssl_rsa_test.txt"}) {
        const bool pkcs1 = std::string(file).find("PKCS1v15") != std::string::npos;
        // Kept across records: a ciphertext record belongs to the last key record before it, and
        // so do the two group indexes.
        RsaKey key;
        size_t standard = 0, crt = 0;
        // A key record; in the OAEP file it holds its ciphertext as well.
        for (const zqtest::RspRecord& rec : zqtest::ReadRsp(file)) {
            if (rec.Has("n")) {
                key = RsaKey{static_cast<int>(rec.Int("ModulusBits")), rec.Hex("n"), rec.Hex("e"), rec.Hex("d"),
                             rec.Hex("p"), rec.Hex("q"), rec.Hex("dmp1"), rec.Hex("dmq1"), rec.Hex("iqmp")};
                standard = p.Group(Obj({{"modulo", N(key.bits)}, {"testType", S("AFT")}, {"keyMode", S("standard")}}));
                crt = p.Group(Obj({{"modulo", N(key.bits)}, {"testType", S("AFT")}, {"keyMode", S("crt")}}));
                // A ciphertext equal to n has no plaintext; a CRT key without e is refused.
                Value fields = KeyFields(key, false, false);
                // The modulus itself is the smallest value that is too large, since a ciphertext
                // has to be below n.
                fields.set("ct", S(HexUp(key.n)));
                notBelowN.push_back(p.Test(standard, fields));
                // Uses the same ciphertext but leaves e out. The case must be refused for its key
                // and not answered with a failed test.
                fields = KeyFields(key, true, false);
                fields.set("ct", S(HexUp(key.n)));
                crtWithoutE.push_back(p.Test(crt, fields));
            }
            // A record with only a key ends here. One that holds a ciphertext as well goes on with
            // the key just read.
            if (!rec.Has("CT")) continue;
            const Bytes ct = rec.Hex("CT");
            const std::string pt = OracleRawDecrypt(key, ct);
            // Each ciphertext is sent with both forms of the key and must give the same plaintext.
            // The CRT form carries e here, unlike the refused case above.
            for (const bool useCrt : {false, true}) {
                Value fields = KeyFields(key, useCrt, useCrt);
                fields.set("ct", S(HexUp(ct)));
                const int64_t id = p.Test(useCrt ? crt : standard, fields);
                want[id] = pt;
                // Ciphertexts marked otherwise still have a raw plaintext to compare, but no
                // published message to look for inside it.
                if (pkcs1 && rec.Get("Result") == "valid") pkcs1Message[id] = HexUp(rec.Hex("PT"));
                ++cases;
            }
        }
    }
    // Nine ciphertexts in one file and two in the other, each sent in two key forms, make 22.
    ASSERT_EQ(2u * (9 + 2), cases);
    // A modulus above the cap, given as its group says.
    const size_t big = p.Group(Obj({{"modulo", N(1024)}, {"testType", S("AFT")}, {"keyMode", S("standard")}}));
    // The numbers are tiny on purpose: the refusal has to follow from the modulo of the group and
    // not from the size of the values.
    const int64_t bigId = p.Test(big, Obj({{"ct", S("02")}, {"p", S("03")}, {"q", S("05")}, {"d", S("07")}}));

    Result r = RunAcvp(p.Text());
    ASSERT_EQ(0, r.status) << r.errors;
    for (const auto& w : want) {
        ASSERT_EQ(1u, r.answers.count(w.first)) << "tcId " << w.first << "\n" << r.errors;
        const std::string got = Field(r.answers.at(w.first), "pt");
        EXPECT_EQ(w.second, got) << "tcId " << w.first;
        const auto m = pkcs1Message.find(w.first);
        if (m != pkcs1Message.end()) {  // EM = 00 02 PS 00 M
            EXPECT_EQ("0002", got.substr(0, 4)) << "tcId " << w.first;
            // The message stands at the very end behind a zero byte, so the comparison starts two
            // digits before it: a message of 5 bytes is checked over the last 12 digits.
            EXPECT_EQ("00" + m->second, got.substr(got.size() - m->second.size() - 2)) << "tcId " << w.first;
        }
    }
    // Six valid messages, each in two key forms.
    EXPECT_EQ(12u, pkcs1Message.size());
    for (int64_t id : notBelowN) {
        ASSERT_EQ(1u, r.answers.count(id));
        // An out-of-range ciphertext is a legitimate test with a negative result, so it is
        // answered with testPassed false and no plaintext, and not treated as a case the module
        // lacks.
        EXPECT_EQ("false", r.answers.at(id).find("testPassed")->dump(0)) << "tcId " << id;
        EXPECT_EQ(nullptr, r.answers.at(id).find("pt"));
    }
    for (int64_t id : crtWithoutE) {
        EXPECT_EQ(0u, r.answers.count(id));
        EXPECT_NE(std::string::npos, r.listed[id].find("CRT key without e")) << r.errors;
    }
    EXPECT_EQ(0u, r.answers.count(bigId));
    EXPECT_NE(std::string::npos, r.listed[bigId].find("a modulus of 1024 bits")) << r.errors;
}

// ---- KAS-ECC-SSC -------------------------------------------------------------------------

TEST(AcvpPublished, KasEccSscOnACurveTheModuleLacksIsListedPerCase) {
    const Result r = RunAcvp(AcvpFile("KAS-ECC-SSC-Sp800-56Ar3/prompt.json"));
    ExpectAllListed(r, "KAS-ECC-SSC-Sp800-56Ar3/expectedResults.json", "curve K-233 is not offered", 40);
}

// (x, y) is a point of P-384, by OpenSSL.
bool OnP384(const std::string& x, const std::string& y) {
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_secp384r1);
    EC_POINT* point = EC_POINT_new(group);
    BIGNUM *bx = nullptr, *by = nullptr;
    // With a null pointer going in, BN_hex2bn allocates the number, so both have to be freed
    // below.
    BN_hex2bn(&bx, x.c_str());
    BN_hex2bn(&by, y.c_str());
    // OpenSSL may already refuse to set coordinates that are off the curve, so a failure of either
    // call means the point is not on it.
    const bool on = EC_POINT_set_affine_coordinates(group, point, bx, by, nullptr) == 1 &&
                    EC_POINT_is_on_curve(group, point, nullptr) == 1;
    BN_free(bx), BN_free(by);
    EC_POINT_free(point);
    EC_GROUP_free(group);
    return on;
}

Value KasGroup(const std::string& type, const std::string& curve, const std::string& scheme,
               const std::string& role = "initiator") {
    // The role is that of the module under test. Under onePassDh it decides which kind of key the
    // module brings: ephemeral as initiator, static as responder.
    return Obj({{"testType", S(type)},
                {"domainParameterGenerationMode", S(curve)},
                {"scheme", S(scheme)},
                {"kasRole", S(role)}});
}

// A CDH record as a VAL case: the server's key of kind `server`, the module's of kind `own`.
Value KasVal(const zqtest::RspRecord& rec, const std::string& own, const std::string& server) {
    // The kinds become part of the field names, so own "ephemeral" gives ephemeralPrivateIut and
    // server "static" gives staticPublicServerX. The temporary strings behind c_str() live until
    // the return expression is done, which is after Obj has used them.
    return Obj({{(server + "PublicServerX").c_str(), S(Upper(rec.Get("QCAVSx")))},
                {(server + "PublicServerY").c_str(), S(Upper(rec.Get("QCAVSy")))},
                {(own + "PrivateIut").c_str(), S(Upper(rec.Get("dIUT")))},
                {(own + "PublicIutX").c_str(), S(Upper(rec.Get("QIUTx")))},
                {(own + "PublicIutY").c_str(), S(Upper(rec.Get("QIUTy")))},
                {"z", S(Upper(rec.Get("ZIUT")))}});
}

// Flips the last hex digit's low bit.
std::string Spoil(std::string hex) {
    // Needs a non-empty string in upper case: the table is indexed by the digit's value, and a
    // lower-case letter would point past its end. Digit C has value 12 and turns into D.
    char& c = hex.back();
    c = "1032547698BADCFE"[std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10];
    return hex;
}

TEST(AcvpBuilt, KasEccSscValidationMatchesCavpP384Records) {
    const std::vector<zqtest::RspRecord> recs = zqtest::ReadRsp("ecdh/KAS_ECC_CDH_PrimitiveTest_P-384.txt");
    ASSERT_EQ(25u, recs.size());
    Prompt p("KAS-ECC-SSC", "Sp800-56Ar3");
    std::map<int64_t, bool> want;
    const size_t eph = p.Group(KasGroup("VAL", "P-384", "ephemeralUnified"));
    for (const zqtest::RspRecord& rec : recs) want[p.Test(eph, KasVal(rec, "ephemeral", "ephemeral"))] = true;
    // The same records under the other schemes with one CDH primitive.
    const size_t stat = p.Group(KasGroup("VAL", "P-384", "staticUnified", "responder"));
    const size_t onePass = p.Group(KasGroup("VAL", "P-384", "onePassDh", "initiator"));
    for (size_t i = 0; i < 3; ++i) {
        // The shared secret depends on the two points and not on the scheme, so the published Z
        // stays right while the field names change with the key kinds.
        want[p.Test(stat, KasVal(recs[i], "static", "static"))] = true;
        want[p.Test(onePass, KasVal(recs[i], "ephemeral", "static"))] = true;
    }
    // Cases that must fail: a changed Z, a server point off the curve, the
    // module's public point negated (right x, wrong y) or of another scalar.
    Value v = KasVal(recs[0], "ephemeral", "ephemeral");
    v.set("z", S(Spoil(Upper(recs[0].Get("ZIUT")))));
    want[p.Test(eph, v)] = false;
    v = KasVal(recs[1], "ephemeral", "ephemeral");
    // Changing y by one moves the point off the curve, while x and the published Z stay as they
    // were.
    v.set("ephemeralPublicServerY", S(Spoil(Upper(recs[1].Get("QCAVSy")))));
    want[p.Test(eph, v)] = false;
    v = KasVal(recs[2], "ephemeral", "ephemeral");
    {
        BIGNUM *prime = nullptr, *y = nullptr;
        BN_hex2bn(&prime, "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff");
        BN_hex2bn(&y, recs[2].Get("QIUTy").c_str());
        // The negative of a point has the same x and the y value p - y. It lies on the curve, so
        // neither a curve check nor a comparison of x alone would notice it; y has to be compared
        // as well.
        BN_sub(y, prime, y);
        char* text = BN_bn2hex(y);
        v.set("ephemeralPublicIutY", S(text));
        OPENSSL_free(text);
        BN_free(prime), BN_free(y);
    }
    want[p.Test(eph, v)] = false;
    v = KasVal(recs[3], "ephemeral", "ephemeral");
    // A sound point from the next record, but not the one that belongs to the private key of
    // record 3.
    v.set("ephemeralPublicIutX", S(Upper(recs[4].Get("QIUTx"))));
    v.set("ephemeralPublicIutY", S(Upper(recs[4].Get("QIUTy"))));
    want[p.Test(eph, v)] = false;

    Result r = RunAcvp(p.Text());
    ASSERT_EQ(0, r.status) << r.errors;
    for (const auto& w : want) {
        ASSERT_EQ(1u, r.answers.count(w.first)) << "tcId " << w.first << "\n" << r.errors;
        EXPECT_EQ(w.second ? "true" : "false", r.answers.at(w.first).find("testPassed")->dump(0)) << "tcId " << w.first;
    }
    // A failed validation is an answer in its own right, so even the cases that must fail are not
    // listed.
    EXPECT_TRUE(r.listed.empty()) << r.errors;
}

TEST(AcvpBuilt, KasEccSscAftAnswersAPointOfTheCurveAndListsWhatTheModuleLacks) {
    const std::vector<zqtest::RspRecord> recs = zqtest::ReadRsp("ecdh/KAS_ECC_CDH_PrimitiveTest_P-384.txt");
    ASSERT_FALSE(recs.empty());
    Prompt p("KAS-ECC-SSC", "Sp800-56Ar3");
    const size_t eph = p.Group(KasGroup("AFT", "P-384", "ephemeralUnified"));
    const size_t onePass = p.Group(KasGroup("AFT", "P-384", "onePassDh", "responder"));
    // Gives just the server's public point. In this test type the module makes its own key, so
    // there is no published Z to compare with.
    const auto server = [&](size_t i, const char* kind) {
        return Obj({{(std::string(kind) + "PublicServerX").c_str(), S(Upper(recs[i].Get("QCAVSx")))},
                    {(std::string(kind) + "PublicServerY").c_str(), S(Upper(recs[i].Get("QCAVSy")))}});
    };
    std::vector<std::pair<int64_t, std::string>> answered;  // tcId, the module's key kind
    for (size_t i = 0; i < 4; ++i) answered.emplace_back(p.Test(eph, server(i, "ephemeral")), "ephemeral");
    answered.emplace_back(p.Test(onePass, server(0, "ephemeral")), "static");  // the responder's key is static
    // The point belongs to P-384, but that does not matter here: the case has to be refused for
    // the curve its group names.
    const int64_t p256 = p.Test(p.Group(KasGroup("AFT", "P-256", "ephemeralUnified")), server(0, "ephemeral"));
    const int64_t mqv = p.Test(p.Group(KasGroup("AFT", "P-384", "fullMqv")), server(0, "ephemeral"));
    Value hashed = KasGroup("AFT", "P-384", "ephemeralUnified");
    // Asks for a hash of Z where the plain secret is expected in the other groups; the refusal has
    // to name this field.
    hashed.set("hashFunctionZ", S("SHA2-256"));
    const int64_t hashZ = p.Test(p.Group(hashed), server(0, "ephemeral"));

    Result r = RunAcvp(p.Text());
    ASSERT_EQ(0, r.status) << r.errors;
    std::set<std::string> secrets;
    for (const auto& a : answered) {
        ASSERT_EQ(1u, r.answers.count(a.first)) << r.errors;
        const Value& ans = r.answers.at(a.first);
        const std::string x = Field(ans, (a.second + "PublicIutX").c_str());
        const std::string y = Field(ans, (a.second + "PublicIutY").c_str());
        const std::string z = Field(ans, "z");
        // 48 bytes for a 384-bit field element, so leading zeros have to be kept.
        EXPECT_EQ(96u, x.size()) << x;
        EXPECT_EQ(96u, y.size()) << y;
        EXPECT_EQ(96u, z.size()) << z;
        EXPECT_TRUE(OnP384(x, y)) << "tcId " << a.first << ": " << x << ", " << y;
        secrets.insert(z);
    }
    // Two of the cases use the same server point, so equal secrets there would mean that the
    // module's key had been used twice.
    EXPECT_EQ(answered.size(), secrets.size());  // a fresh key per case
    EXPECT_NE(std::string::npos, r.listed[p256].find("curve P-256 is not offered")) << r.errors;
    EXPECT_NE(std::string::npos, r.listed[mqv].find("scheme \"fullMqv\" is not offered")) << r.errors;
    EXPECT_NE(std::string::npos, r.listed[hashZ].find("hashFunctionZ")) << r.errors;
    for (int64_t id : {p256, mqv, hashZ}) EXPECT_EQ(0u, r.answers.count(id));
}

// ---- The driver ----------------------------------------------------------------------------

TEST(AcvpDriver, ServerArrayFormKeepsItsHeaderAndUnknownInputFails) {
    // The server's form: [{"acvVersion"}, {vector set}].
    Prompt p("SHA2-256");
    const size_t g = p.Group(Obj({{"testType", S("AFT")}}));
    const int64_t id = p.Test(g, Obj({{"msg", S("616263")}, {"len", N(24)}}));
    // Wraps the ordinary set in an array behind a version object, which the response has to repeat
    // in the same place.
    const std::string arrayForm = "[{\"acvVersion\": \"1.0\"}, " + p.Text() + "]";
    Result r = RunAcvp(arrayForm);
    ASSERT_EQ(0, r.status) << r.errors;
    ASSERT_TRUE(r.response.isArray());
    // Read from the response by hand, because RunAcvp looks for groups at the top level only.
    EXPECT_EQ("1.0", r.response.items()[0].find("acvVersion")->str());
    const Value& tests = *r.response.items()[1].find("testGroups")->items()[0].find("tests");
    ASSERT_EQ(1u, tests.items().size());
    // FIPS 180-2 example: SHA-256("abc").
    EXPECT_EQ("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", Field(tests.items()[0], "md"));
    int64_t got = 0;
    tests.items()[0].find("tcId")->integer(got);
    EXPECT_EQ(id, got);

    // The set has no groups at all, so the failure can come only from the name of the algorithm.
    r = RunAcvp(Prompt("KAS-FFC-SSC").Text());
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.errors.find("\"KAS-FFC-SSC\" is not supported")) << r.errors;
    // Breaks off inside the array of groups. The parse error must say where in the text it
    // happened.
    r = RunAcvp("{\"vsId\": 1, \"algorithm\": \"SHA2-256\", \"testGroups\": [");
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.errors.find("offset")) << r.errors;
}

}  // namespace
