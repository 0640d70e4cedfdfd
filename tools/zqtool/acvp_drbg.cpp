// zqtool acvp for hashDRBG, hmacDRBG and ctrDRBG (SP 800-90A, without
// prediction resistance): instantiate with the case's entropy input, nonce and
// personalisation string, then reseed and generate as its "otherInput" says;
// the answer is the output of the last generate. The generators run in the
// module's test mode, which uses each entropy input exactly as given.
#include "zqtool_acvp.h"

namespace zqtool {
namespace acvp {
namespace {

// Replays each random generator case against the module and answers with the bytes of its final
// generate step. The group's algorithm and mode select a row of a fixed table, which gives the
// generator type and bit size handed to the module. Each case switches the module to test mode,
// creates a generator and drives it through the listed steps in order; leaving the case's scope
// destroys the generator and then restores the mode. A case that cannot be run is reported with a
// reason, and the loop goes on to the next.
uint32_t Len(const Bytes& b) { return static_cast<uint32_t>(b.size()); }
// Gives the module a null pointer with length 0 for an empty string, since data() of an empty
// vector may or may not be null.
const void* Ptr(const Bytes& b) { return b.empty() ? nullptr : b.data(); }

struct Mechanism {
    const char* algorithm;
    const char* mode;
    uint32_t type, bits;  // for ctrDRBG: the type without derivation function
};
// A row must match both strings exactly; a pair with no row leaves all cases of its group
// unanswered.
const Mechanism kMechanisms[] = {
    {"hashDRBG", "SHA-1", ZQ_RNG_HASH_SHA1, 160},    {"hashDRBG", "SHA2-224", ZQ_RNG_HASH_SHA2, 224},
    {"hashDRBG", "SHA2-256", ZQ_RNG_HASH_SHA2, 256}, {"hashDRBG", "SHA2-384", ZQ_RNG_HASH_SHA2, 384},
    {"hashDRBG", "SHA2-512", ZQ_RNG_HASH_SHA2, 512}, {"hmacDRBG", "SHA-1", ZQ_RNG_HMAC_SHA1, 160},
    {"hmacDRBG", "SHA2-224", ZQ_RNG_HMAC_SHA2, 224}, {"hmacDRBG", "SHA2-256", ZQ_RNG_HMAC_SHA2, 256},
    {"hmacDRBG", "SHA2-384", ZQ_RNG_HMAC_SHA2, 384}, {"hmacDRBG", "SHA2-512", ZQ_RNG_HMAC_SHA2, 512},
    {"ctrDRBG", "AES-128", ZQ_RNG_CTR_AES, 128},      {"ctrDRBG", "AES-256", ZQ_RNG_CTR_AES, 256},
};

// The RNG mode parameter set to test mode for one case, and put back.
class TestMode {
public:
    // Reads the old mode before writing the new one, so there is a value to go back to. If the
    // read fails, the mode is not touched and r_ keeps that error.
    explicit TestMode(const CryptoExportTable& t) : t_(t) {
        r_ = t_.CryptoGetParameter(ZQ_PARAM_RNG_MODE, &old_);
        if (ZQ_SUCCEEDED(r_)) r_ = t_.CryptoSetParameter(ZQ_PARAM_RNG_MODE, ZQ_RNG_MODE_TEST);
    }
    ~TestMode() {
        // Restores only when both constructor calls succeeded; otherwise old_ was not read or test
        // mode was not entered.
        if (ZQ_SUCCEEDED(r_)) t_.CryptoSetParameter(ZQ_PARAM_RNG_MODE, old_);
    }
    ZQ_RESULT result() const { return r_; }

private:
    const CryptoExportTable& t_;
    uint32_t old_ = ZQ_RNG_MODE_NORMAL;
    ZQ_RESULT r_;
};

class Generator {
public:
    explicit Generator(const CryptoExportTable& t) : t_(t) {}
    ~Generator() {
        if (ctx_ != nullptr) t_.CryptoRngDestroy(ctx_);
    }
    // Creates the context in two calls: the first passes no buffer and only learns the size, the
    // second repeats the same inputs with storage to build in.
    ZQ_RESULT Create(uint32_t type, uint32_t bits, const Bytes& entropy, const Bytes& nonce, const Bytes& pers) {
        uint32_t size = 0;
        ZQ_RESULT r = t_.CryptoRngCreate(type, bits, Ptr(entropy), Len(entropy), Ptr(nonce), Len(nonce), Ptr(pers),
                                         Len(pers), nullptr, &size, &ctx_);
        // The size query is expected to end in "too small". Success without a buffer is turned
        // into an error, so callers never go on without storage.
        if (r != ZQ_E_BUFFER_TOO_SMALL) return ZQ_SUCCEEDED(r) ? ZQ_E_UNEXPECTED : r;
        // Rounds up to whole 64-bit words, which also aligns the storage to them: 100 bytes give
        // 100 / 8 + 1 = 13 words, or 104 bytes.
        buffer_.assign(size / 8 + 1, 0);
        r = t_.CryptoRngCreate(type, bits, Ptr(entropy), Len(entropy), Ptr(nonce), Len(nonce), Ptr(pers), Len(pers),
                               buffer_.data(), &size, &ctx_);
        // Keeps the destructor from destroying a context that was not created.
        if (ZQ_FAILED(r)) ctx_ = nullptr;
        return r;
    }
    ZqRngContext* get() const { return ctx_; }

private:
    const CryptoExportTable& t_;
    // Storage of the context, so it must outlive ctx_; the destructor body destroys the context
    // before this member is freed.
    std::vector<uint64_t> buffer_;
    ZqRngContext* ctx_ = nullptr;
};

bool Flag(const Value& group, const char* name) {
    const Value* v = group.find(name);
    return v != nullptr && v->isBool() && v->boolean();
}

void RunDrbgGroup(Run& run, const Value& vs, const Value& group, int64_t tgId, Value& tests) {
    const std::string alg = vs.find("algorithm")->str();
    const Value* modeField = group.find("mode");
    const std::string mode = modeField != nullptr && modeField->isString() ? modeField->str() : "";
    const Mechanism* m = nullptr;
    for (const Mechanism& k : kMechanisms)
        if (alg == k.algorithm && mode == k.mode) m = &k;
    const bool df = Flag(group, "derFunc");
    // Stays 0 if no length is read, which the whole-bytes check below then turns away.
    int64_t returnedBitsLen = 0;
    IntField(group, "returnedBitsLen", returnedBitsLen);
    const CryptoExportTable& t = run.table();
    for (const Value& test : group.find("tests")->items()) {
        const int64_t tcId = TcId(test);
        if (m == nullptr) {
            run.NotAnswered(tgId, tcId, alg + " with \"" + mode + "\" is not offered");
            continue;
        }
        if (Flag(group, "predResistance")) {
            run.NotAnswered(tgId, tcId, "prediction resistance is not offered by the module's generators");
            continue;
        }
        if (returnedBitsLen <= 0 || returnedBitsLen % 8 != 0) {
            run.NotAnswered(tgId, tcId, "returnedBitsLen " + std::to_string(returnedBitsLen) + " is not whole bytes");
            continue;
        }
        // SP 800-90A caps one request at 2^19 bits; the module refuses longer ones.
        if (returnedBitsLen > (int64_t{1} << 19)) {
            run.NotAnswered(tgId, tcId, "returnedBitsLen " + std::to_string(returnedBitsLen) +
                                            " is longer than one generate request (2^19 bits)");
            continue;
        }
        Bytes entropy, nonce, pers;
        if (!HexField(test, "entropyInput", entropy) || !HexField(test, "nonce", nonce) ||
            !HexField(test, "persoString", pers)) {
            run.Failed(tgId, tcId, "malformed case (entropyInput, nonce, persoString)");
            continue;
        }
        // The table holds one type for AES; derFunc switches it to the variant with derivation
        // function. The other mechanisms ignore the flag.
        const uint32_t type = m->type == ZQ_RNG_CTR_AES && df ? ZQ_RNG_CTR_AES_DF : m->type;
        // Declared before the generator, so it is destroyed after it: the context is gone before
        // the old mode returns, also when the case is left by continue.
        TestMode testMode(t);
        if (ZQ_FAILED(testMode.result())) {
            run.Failed(tgId, tcId, Run::Code("CryptoSetParameter", testMode.result()));
            continue;
        }
        Generator g(t);
        ZQ_RESULT r = g.Create(type, m->bits, entropy, nonce, pers);
        if (ZQ_FAILED(r)) {
            // A length outside the module's bounds (ZQ_E_DRBG_*) is its refusal.
            run.NotAnswered(tgId, tcId, Run::Code("CryptoRngCreate", r));
            continue;
        }
        // One buffer serves all generate steps, each overwriting the last. With returnedBitsLen
        // 1024 it has 128 bytes, and after two generate steps only the second output is left.
        Bytes out(static_cast<size_t>(returnedBitsLen / 8));
        std::string why;
        const Value* other = test.find("otherInput");
        if (other != nullptr && other->isArray()) {
            for (const Value& step : other->items()) {
                const Value* use = step.find("intendedUse");
                // Fresh for each step, so input from an earlier step cannot carry over into this
                // one.
                Bytes adin, stepEntropy;
                HexField(step, "additionalInput", adin);
                HexField(step, "entropyInput", stepEntropy);
                if (use != nullptr && use->str() == "reSeed") {
                    r = t.CryptoRngReseed(g.get(), Ptr(stepEntropy), Len(stepEntropy), Ptr(adin), Len(adin));
                    if (ZQ_FAILED(r)) why = Run::Code("CryptoRngReseed", r);
                } else if (use != nullptr && use->str() == "generate") {
                    r = t.CryptoRngGenerate(g.get(), Ptr(adin), Len(adin), Len(out), out.data(), nullptr);
                    if (ZQ_FAILED(r)) why = Run::Code("CryptoRngGenerate", r);
                } else {
                    why = "unknown intendedUse";
                    r = ZQ_E_INVALID_ARG;
                }
                // Later steps depend on the generator's state, so the case ends at the first
                // failure.
                if (ZQ_FAILED(r)) break;
            }
        }
        // Each failing branch above also sets why, so a partly run case gives no answer.
        if (!why.empty()) {
            run.NotAnswered(tgId, tcId, why);
            continue;
        }
        Value answer = Value::Object();
        answer.set("tcId", Value::Number(tcId));
        answer.set("returnedBits", Value::String(UpperHex(out)));
        tests.push(std::move(answer));
        ++run.answered;
    }
}

ZQTOOL_ACVP_ALGORITHM("hashDRBG", RunDrbgGroup);
ZQTOOL_ACVP_ALGORITHM("hmacDRBG", RunDrbgGroup);
ZQTOOL_ACVP_ALGORITHM("ctrDRBG", RunDrbgGroup);

}  // namespace
}  // namespace acvp
}  // namespace zqtool
