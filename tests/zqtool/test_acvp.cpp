// zqtool acvp against published answers: the ACVP SHA3-256 set as NIST
// publishes it, and ACVP-format sets this test builds from the CAVP, RFC and
// IEEE vector files (digests with their Monte Carlo chains, HMAC with
// truncated tags, AES and XTS with the all-zero keys the 56-bit key rule
// accepts, the DRBGs with and without reseed, PBKDF). Where the flavour
// refuses or changes a case (full-strength AES keys, the AES Monte Carlo
// keys, PBKDF output), the test checks that zqtool lists that tcId on
// standard error with the reason and leaves it out or answers it masked.
// Large-data answers come from the system OpenSSL as an oracle.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "zq_json.h"
#include "zq_vectors.h"

namespace {

using zqjson::Value;
using zqtest::Bytes;

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string HexUp(const Bytes& b) { return Upper(zqtest::ToHex(b)); }

// One run of `zqtool acvp` on a prompt.
struct Result {
    int status = -1;
    Value response;
    std::string errors;
    std::map<int64_t, std::string> listed;  // tcId -> its line on standard error
    std::map<int64_t, Value> answers;       // tcId -> its answer object
};

Result RunAcvp(const std::string& prompt, const std::string& extra = "") {
    static int serial = 0;
    const std::string base = ::testing::TempDir() + "zqtool_acvp_" + std::to_string(::getpid()) + "_" +
                             std::to_string(serial++);
    {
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
    for (std::string l; std::getline(in, l);) {
        const size_t close = l.find("): ");
        if (l.rfind("tcId ", 0) != 0 || close == std::string::npos) continue;
        r.listed[std::stoll(l.substr(5))] = l.substr(close + 3);
    }
    std::string error;
    std::ifstream out(base + ".out", std::ios::binary);
    if (out) {
        std::stringstream ss;
        ss << out.rdbuf();
        EXPECT_TRUE(zqjson::Parse(ss.str(), r.response, error)) << error;
        if (const Value* groups = r.response.find("testGroups"))
            for (const Value& g : groups->items())
                for (const Value& t : g.find("tests")->items()) {
                    int64_t id = 0;
                    t.find("tcId")->integer(id);
                    r.answers[id] = t;
                }
    }
    std::remove((base + ".json").c_str());
    std::remove((base + ".out").c_str());
    std::remove((base + ".err").c_str());
    return r;
}

// Builds a prompt: one vector set with the given groups.
class Prompt {
public:
    explicit Prompt(const std::string& algorithm, const std::string& revision = "1.0") {
        doc_ = Value::Object();
        doc_.set("vsId", Value::Number(42));
        doc_.set("algorithm", Value::String(algorithm));
        doc_.set("revision", Value::String(revision));
        doc_.set("testGroups", Value::Array());
    }
    // Adds a group and returns its index.
    size_t Group(Value fields) {
        Value& groups = const_cast<Value&>(*doc_.find("testGroups"));
        fields.set("tgId", Value::Number(static_cast<int64_t>(groups.items().size() + 1)));
        fields.set("tests", Value::Array());
        groups.push(std::move(fields));
        return groups.items().size() - 1;
    }
    // Adds a test with a fresh tcId to the group and returns the tcId.
    int64_t Test(size_t index, Value fields) {
        Value& group = const_cast<Value&>(*doc_.find("testGroups")).items()[index];
        const int64_t id = ++tcId_;
        Value t = Value::Object();
        t.set("tcId", Value::Number(id));
        for (const auto& m : fields.members()) t.set(m.first, m.second);
        const_cast<Value&>(*group.find("tests")).push(std::move(t));
        return id;
    }
    std::string Text() const { return doc_.dump(); }

private:
    Value doc_;
    int64_t tcId_ = 0;
};

Value Obj(std::initializer_list<std::pair<const char*, Value>> fields) {
    Value v = Value::Object();
    for (const auto& f : fields) v.set(f.first, f.second);
    return v;
}
Value S(const std::string& s) { return Value::String(s); }
Value N(int64_t n) { return Value::Number(n); }
Value B(bool b) { return Value::Bool(b); }

std::string Field(const Value& answer, const char* name) {
    const Value* v = answer.find(name);
    return v != nullptr ? Upper(v->str()) : "<none>";
}

// ---- The published ACVP set ---------------------------------------------------------

TEST(AcvpPublished, Sha3_256AftAndMonteCarloMatchTheExpectedResults) {
    Result r = RunAcvp(zqtest::ReadFile(zqtest::VectorPath("acvp/SHA3-256-2.0/prompt.json")), "--skip LDT");
    ASSERT_EQ(0, r.status) << r.errors;
    Value expected;
    std::string error;
    ASSERT_TRUE(zqjson::Parse(zqtest::ReadFile(zqtest::VectorPath("acvp/SHA3-256-2.0/expectedResults.json")),
                              expected, error));
    EXPECT_EQ("0", r.response.find("vsId")->str());
    EXPECT_EQ("SHA3-256", r.response.find("algorithm")->str());
    size_t compared = 0;
    for (const Value& g : expected.find("testGroups")->items()) {
        for (const Value& t : g.find("tests")->items()) {
            int64_t id = 0;
            t.find("tcId")->integer(id);
            if (id >= 122) {  // the large-data group, skipped here and listed
                EXPECT_NE(std::string::npos, r.listed[id].find("skipped (--skip LDT)")) << id;
                EXPECT_EQ(0u, r.answers.count(id));
                continue;
            }
            ASSERT_EQ(1u, r.answers.count(id)) << "tcId " << id;
            EXPECT_EQ(Upper(t.dump(0)), Upper(r.answers.at(id).dump(0))) << "tcId " << id;
            ++compared;
        }
    }
    EXPECT_EQ(121u, compared);  // 120 AFT cases and the Monte Carlo case
}

// Large data against the system OpenSSL: the content repeated to a length
// that does not fill the driver's last piece.
TEST(AcvpBuilt, LargeDataMatchesOpenSsl) {
    const Bytes content = zqtest::FromHex("55b03d1cf9579a05");
    const uint64_t fullBytes = (3u << 20) + 24;
    Bytes message;
    while (message.size() < fullBytes) message.insert(message.end(), content.begin(), content.end());
    for (const auto& alg : {std::make_pair("SHA2-256", EVP_sha256()), std::make_pair("SHA3-384", EVP_sha3_384())}) {
        Prompt p(alg.first, "2.0");
        const size_t g = p.Group(Obj({{"testType", S("LDT")}}));
        const int64_t id =
            p.Test(g, Obj({{"largeMsg", Obj({{"content", S("55B03D1CF9579A05")}, {"contentLength", N(64)},
                                             {"fullLength", N(static_cast<int64_t>(fullBytes * 8))},
                                             {"expansionTechnique", S("repeating")}})}}));
        Result r = RunAcvp(p.Text());
        ASSERT_EQ(0, r.status) << r.errors;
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
        const std::string msg = len == 0 ? "" : rec.Get("Msg");
        want[p.Test(aft, Obj({{"msg", S(msg)}, {"len", N(len)}}))] = Upper(rec.Get("MD"));
    }
    // A bit-oriented message: not offered, listed.
    const int64_t bits = p.Test(aft, Obj({{"msg", S("80")}, {"len", N(1)}}));
    const size_t mct = p.Group(Obj({{"testType", S("MCT")}, {"mctVersion", S("standard")}}));
    const std::vector<zqtest::RspRecord> monte = zqtest::ReadRsp(std::string("sha/") + d.stem + "Monte.rsp");
    ASSERT_EQ(100u, monte.size() - (monte.front().Has("Seed") ? 1u : 0u));
    std::string seed;
    std::vector<std::string> chain;
    for (const zqtest::RspRecord& rec : monte) {
        if (rec.Has("Seed")) seed = rec.Get("Seed");
        if (rec.Has("MD")) chain.push_back(Upper(rec.Get("MD")));
    }
    const int64_t monteId = p.Test(mct, Obj({{"msg", S(seed)}, {"len", N(static_cast<int64_t>(seed.size() * 4))}}));

    Result r = RunAcvp(p.Text());
    ASSERT_EQ(0, r.status) << r.errors;
    for (const auto& w : want) EXPECT_EQ(w.second, Field(r.answers[w.first], "md")) << d.algorithm << " tcId " << w.first;
    EXPECT_EQ(0u, r.answers.count(bits));
    EXPECT_NE(std::string::npos, r.listed[bits].find("whole bytes")) << r.errors;
    const Value* results = r.answers[monteId].find("resultsArray");
    ASSERT_NE(nullptr, results) << r.errors;
    ASSERT_EQ(100u, results->items().size());
    for (size_t i = 0; i < 100; ++i) EXPECT_EQ(chain[i], Field(results->items()[i], "md")) << d.algorithm << " checkpoint " << i;
}

INSTANTIATE_TEST_SUITE_P(Digests, AcvpDigest, ::testing::ValuesIn(kDigestFiles),
                         [](const ::testing::TestParamInfo<DigestFile>& i) { return std::string(i.param.stem); });

// ---- HMAC from HMACVS --------------------------------------------------------------------

TEST(AcvpBuilt, HmacMatchesHmacvsIncludingTruncatedTags) {
    const std::map<std::string, std::string> byL = {
        {"20", "HMAC-SHA-1"}, {"28", "HMAC-SHA2-224"}, {"32", "HMAC-SHA2-256"}, {"48", "HMAC-SHA2-384"}, {"64", "HMAC-SHA2-512"}};
    std::map<std::string, std::vector<zqtest::RspRecord>> records;
    for (const zqtest::RspRecord& rec : zqtest::ReadRsp("hmac/HMAC.rsp")) records[rec.section.at("L")].push_back(rec);
    ASSERT_EQ(5u, records.size());
    for (const auto& entry : records) {
        Prompt p(byL.at(entry.first));
        std::map<long, size_t> groups;  // one group per tag length
        std::map<int64_t, std::string> want;
        for (const zqtest::RspRecord& rec : entry.second) {
            const long tlen = rec.Int("Tlen");
            if (groups.count(tlen) == 0)
                groups[tlen] = p.Group(Obj({{"testType", S("AFT")}, {"keyLen", N(rec.Int("Klen") * 8)},
                                             {"msgLen", N(1024)}, {"macLen", N(tlen * 8)}}));
            want[p.Test(groups[tlen], Obj({{"key", S(rec.Get("Key"))}, {"msg", S(rec.Get("Msg"))}}))] =
                Upper(rec.Get("Mac"));
        }
        Result r = RunAcvp(p.Text());
        ASSERT_EQ(0, r.status) << r.errors;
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
        std::map<int64_t, std::pair<const char*, std::string>> want;
        for (const zqtest::RspRecord& rec : zqtest::ReadRsp(f.file)) {
            const bool encrypt = rec.section.count("ENCRYPT") != 0;
            const std::string dir = encrypt ? "encrypt" : "decrypt";
            if (groups.count(dir) == 0)
                groups[dir] = p.Group(Obj({{"testType", S("AFT")}, {"direction", S(dir)}, {"keyLen", N(f.keyLen)}}));
            Value t = Obj({{"key", S(rec.Get("KEY"))}});
            if (rec.Has("IV")) t.set("iv", S(rec.Get("IV")));
            t.set(encrypt ? "pt" : "ct", S(rec.Get(encrypt ? "PLAINTEXT" : "CIPHERTEXT")));
            want[p.Test(groups[dir], std::move(t))] = {encrypt ? "ct" : "pt", Upper(rec.Get(encrypt ? "CIPHERTEXT" : "PLAINTEXT"))};
        }
        Result r = RunAcvp(p.Text());
        ASSERT_EQ(0, r.status) << f.file << "\n" << r.errors;
        EXPECT_TRUE(r.listed.empty()) << r.errors;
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
        examples[name.substr(name.find(' ') + 1, name.find('-') - name.find(' ') - 1)].push_back(rec);
    }
    const std::map<std::string, std::string> algorithms = {
        {"ECB", "ACVP-AES-ECB"}, {"CBC", "ACVP-AES-CBC"}, {"CFB8", "ACVP-AES-CFB8"}, {"CFB128", "ACVP-AES-CFB128"}};
    ASSERT_EQ(4u, examples.size());
    for (const auto& e : examples) {
        Prompt p(algorithms.at(e.first));
        std::vector<int64_t> refused;
        for (const zqtest::RspRecord& rec : e.second) {
            const int keyLen = static_cast<int>(rec.Get("KEY").size() * 4);
            const size_t g = p.Group(Obj({{"testType", S("AFT")}, {"direction", S("encrypt")}, {"keyLen", N(keyLen)}}));
            Value t = Obj({{"key", S(rec.Get("KEY"))}, {"pt", S(rec.Get("PLAINTEXT"))}});
            if (rec.Has("IV")) t.set("iv", S(rec.Get("IV")));
            refused.push_back(p.Test(g, std::move(t)));
        }
        const std::string iv = e.first == "ECB" ? "" : "000102030405060708090A0B0C0D0E0F";
        auto fields = [&](Value t) {
            if (!iv.empty()) t.set("iv", S(iv));
            return t;
        };
        const size_t g192 = p.Group(Obj({{"testType", S("AFT")}, {"direction", S("encrypt")}, {"keyLen", N(192)}}));
        const int64_t aes192 = p.Test(g192, fields(Obj({{"key", S(std::string(48, '0'))}, {"pt", S(std::string(32, '0'))}})));
        const size_t mct = p.Group(Obj({{"testType", S("MCT")}, {"direction", S("decrypt")}, {"keyLen", N(128)}}));
        const int64_t monte = p.Test(mct, fields(Obj({{"key", S(std::string(32, '0'))},
                                                      {"ct", S(std::string(e.first == "CFB8" ? 2 : 32, '0'))}})));
        const size_t ok = p.Group(Obj({{"testType", S("AFT")}, {"direction", S("encrypt")}, {"keyLen", N(128)}}));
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
        EXPECT_EQ(0u, r.listed.count(permitted));
        EXPECT_EQ(1u, r.answers.count(permitted));
        EXPECT_EQ(refused.size() + 2, r.listed.size()) << r.errors;
    }
}

TEST(AcvpBuilt, XtsAnswersIeee1619Vector1AndListsFullStrengthKeys) {
    Prompt p("ACVP-AES-XTS", "2.0");
    const size_t hex = p.Group(Obj({{"testType", S("AFT")}, {"direction", S("encrypt")}, {"keyLen", N(256)},
                              {"tweakMode", S("hex")}}));
    // IEEE 1619-2007 Annex B vector 1: both keys zero, data unit 0.
    const int64_t v1 = p.Test(hex, Obj({{"key", S(std::string(64, '0'))}, {"tweakValue", S(std::string(32, '0'))},
                                        {"pt", S(std::string(64, '0'))}, {"payloadLen", N(256)}, {"dataUnitLen", N(256)}}));
    const size_t dec = p.Group(Obj({{"testType", S("AFT")}, {"direction", S("decrypt")}, {"keyLen", N(256)},
                              {"tweakMode", S("number")}}));
    const int64_t v1dec = p.Test(dec, Obj({{"key", S(std::string(64, '0'))}, {"sequenceNumber", N(0)},
                                           {"ct", S("917cf69ebd68b2ec9b9fe9a3eadda692cd43d2f59598ed858c02c2652fbf922e")},
                                           {"payloadLen", N(256)}}));
    // XTSGenAES128 (hex tweak): full-strength keys.
    std::vector<int64_t> refused;
    for (const zqtest::RspRecord& rec : zqtest::ReadRsp("aes/XTSGenAES128_tweak_hexstr.rsp")) {
        if (rec.Int("DataUnitLen") % 8 != 0 || rec.section.count("ENCRYPT") == 0) continue;
        refused.push_back(p.Test(hex, Obj({{"key", S(rec.Get("Key"))}, {"tweakValue", S(rec.Get("i"))},
                                           {"pt", S(rec.Get("PT"))}, {"payloadLen", N(rec.Int("DataUnitLen"))}})));
        if (refused.size() == 5) break;
    }
    ASSERT_EQ(5u, refused.size());
    Result r = RunAcvp(p.Text());
    ASSERT_EQ(0, r.status) << r.errors;
    EXPECT_EQ("917CF69EBD68B2EC9B9FE9A3EADDA692CD43D2F59598ED858C02C2652FBF922E", Field(r.answers[v1], "ct"));
    EXPECT_EQ(std::string(64, '0'), Field(r.answers[v1dec], "pt"));
    for (int64_t id : refused) {
        EXPECT_EQ(0u, r.answers.count(id));
        EXPECT_NE(std::string::npos, r.listed[id].find("56-bit key rule")) << r.errors;
    }
    EXPECT_EQ(refused.size(), r.listed.size()) << r.errors;
}

// ---- DRBGs from the CAVP sets (no prediction resistance) ----------------------------------

struct DrbgFile {
    const char* algorithm;
    const char* file;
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
        if (s.first == "SHA-1") return "SHA-1";
        if (s.first.rfind("SHA-", 0) == 0) return "SHA2-" + s.first.substr(4);
        if (s.first.rfind("AES-", 0) == 0) {
            *df = s.first.find("use df") != std::string::npos;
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
        for (const auto& s : rec.section) section += s.first + "=" + s.second + ";";
        if (++perSection[section] > 3) continue;  // three cases of every section
        if (groups.count(section) == 0)
            groups[section] = p.Group(Obj({{"testType", S("AFT")}, {"mode", S(mode)}, {"derFunc", B(df)},
                                            {"predResistance", B(false)}, {"reSeed", B(f.reseed)},
                                            {"returnedBitsLen", N(static_cast<int64_t>(rec.Hex("ReturnedBits").size() * 8))}}));
        Value other = Value::Array();
        if (f.reseed)
            other.push(Obj({{"intendedUse", S("reSeed")}, {"entropyInput", S(rec.Get("EntropyInputReseed"))},
                            {"additionalInput", S(rec.Get("AdditionalInputReseed"))}}));
        for (size_t i = 0; i < 2; ++i)
            other.push(Obj({{"intendedUse", S("generate")}, {"entropyInput", S("")},
                            {"additionalInput", S(rec.Get("AdditionalInput", i))}}));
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
        if (mode == "SHA2-512/224" || mode == "SHA2-512/256" || mode == "AES-192") {
            EXPECT_NE(std::string::npos, r.listed[w.first].find("is not offered")) << r.errors;
            continue;
        }
        EXPECT_EQ(w.second.substr(w.second.find('|') + 1), Field(r.answers[w.first], "returnedBits"))
            << f.file << " tcId " << w.first << " " << mode;
        ++answered;
    }
    EXPECT_GT(answered, 30u);
}

INSTANTIATE_TEST_SUITE_P(Drbgs, AcvpDrbg, ::testing::ValuesIn(kDrbgFiles),
                         [](const ::testing::TestParamInfo<DrbgFile>& i) {
                             std::string n = i.param.file + 5;
                             return n.substr(0, n.find('.'));
                         });

TEST(AcvpBuilt, DrbgOptionsTheModuleLacksAreListed) {
    Prompt p("hashDRBG");
    const size_t pr = p.Group(Obj({{"testType", S("AFT")}, {"mode", S("SHA2-256")}, {"predResistance", B(true)},
                             {"returnedBitsLen", N(1024)}}));
    const Value inputs = Obj({{"entropyInput", S(std::string(64, '1'))}, {"nonce", S(std::string(32, '2'))},
                              {"persoString", S("")}, {"otherInput", Value::Array()}});
    const int64_t withPr = p.Test(pr, inputs);
    const size_t odd = p.Group(Obj({{"testType", S("AFT")}, {"mode", S("SHA2-512/256")}, {"returnedBitsLen", N(1024)}}));
    const int64_t truncated = p.Test(odd, inputs);
    Result r = RunAcvp(p.Text());
    ASSERT_EQ(0, r.status) << r.errors;
    EXPECT_NE(std::string::npos, r.listed[withPr].find("prediction resistance")) << r.errors;
    EXPECT_NE(std::string::npos, r.listed[truncated].find("not offered")) << r.errors;
    EXPECT_TRUE(r.answers.empty());
}

// ---- PBKDF: answered masked, and listed ----------------------------------------------------

TEST(AcvpBuilt, PbkdfAnswersAreMaskedToTheLastSevenBytesAndListed) {
    Prompt p("PBKDF");
    const size_t g = p.Group(Obj({{"testType", S("AFT")}, {"hmacAlg", S("SHA-1")}}));
    std::map<int64_t, std::string> want;
    for (const zqtest::RspRecord& rec : zqtest::ReadRsp("pbkdf2/rfc-6070-PBKDF2-SHA1.txt")) {
        const std::string password = rec.Get("PASSWORD");
        if (rec.Int("ITERATIONS") > 4096 || password.find('\\') != std::string::npos) continue;
        const Bytes salt(rec.Get("SALT").begin(), rec.Get("SALT").end());
        want[p.Test(g, Obj({{"keyLen", N(rec.Int("LENGTH") * 8)}, {"salt", S(zqtest::ToHex(salt))},
                            {"password", S(password)}, {"iterationCount", N(rec.Int("ITERATIONS"))}}))] =
            Upper(rec.Get("DERIVED_KEY"));
    }
    ASSERT_GE(want.size(), 4u);
    const int64_t tooShort = p.Test(g, Obj({{"keyLen", N(56)}, {"salt", S("73616c74")}, {"password", S("password")},
                                            {"iterationCount", N(1)}}));
    const size_t sha3 = p.Group(Obj({{"testType", S("AFT")}, {"hmacAlg", S("SHA3-256")}}));
    const int64_t noSha3 = p.Test(sha3, Obj({{"keyLen", N(128)}, {"salt", S("73616c74")}, {"password", S("p")},
                                             {"iterationCount", N(1)}}));
    Result r = RunAcvp(p.Text());
    ASSERT_EQ(0, r.status) << r.errors;
    for (const auto& w : want) {
        const std::string masked = std::string(w.second.size() - 14, '0') + w.second.substr(w.second.size() - 14);
        EXPECT_EQ(masked, Field(r.answers[w.first], "derivedKey")) << "tcId " << w.first;
        EXPECT_NE(std::string::npos, r.listed[w.first].find("masked by the 56-bit limit")) << r.errors;
    }
    EXPECT_EQ(0u, r.answers.count(tooShort));
    EXPECT_NE(std::string::npos, r.listed[tooShort].find("ZQ_E_OVERFLOW")) << r.errors;
    EXPECT_NE(std::string::npos, r.listed[noSha3].find("not offered")) << r.errors;
}

// ---- The driver ----------------------------------------------------------------------------

TEST(AcvpDriver, ServerArrayFormKeepsItsHeaderAndUnknownInputFails) {
    // The server's form: [{"acvVersion"}, {vector set}].
    Prompt p("SHA2-256");
    const size_t g = p.Group(Obj({{"testType", S("AFT")}}));
    const int64_t id = p.Test(g, Obj({{"msg", S("616263")}, {"len", N(24)}}));
    const std::string arrayForm = "[{\"acvVersion\": \"1.0\"}, " + p.Text() + "]";
    Result r = RunAcvp(arrayForm);
    ASSERT_EQ(0, r.status) << r.errors;
    ASSERT_TRUE(r.response.isArray());
    EXPECT_EQ("1.0", r.response.items()[0].find("acvVersion")->str());
    const Value& tests = *r.response.items()[1].find("testGroups")->items()[0].find("tests");
    ASSERT_EQ(1u, tests.items().size());
    // FIPS 180-2 example: SHA-256("abc").
    EXPECT_EQ("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", Field(tests.items()[0], "md"));
    int64_t got = 0;
    tests.items()[0].find("tcId")->integer(got);
    EXPECT_EQ(id, got);

    r = RunAcvp(Prompt("KAS-FFC-SSC").Text());
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.errors.find("\"KAS-FFC-SSC\" is not supported")) << r.errors;
    r = RunAcvp("{\"vsId\": 1, \"algorithm\": \"SHA2-256\", \"testGroups\": [");
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.errors.find("offset")) << r.errors;
}

}  // namespace
