// zqtool acvp for ACVP-AES-ECB, -CBC, -CFB8, -CFB128 (AFT and the AESAVS
// Monte Carlo test) and ACVP-AES-XTS (AFT). A key the 56-bit key rule
// refuses (ZQ_E_NO_MATCH) leaves its case out of the response, listed with
// the reason; the Monte Carlo test derives full-strength keys from its
// ciphertexts, so in this flavour it stops at the first refused key.
#include <cstring>

#include "zqtool_acvp.h"

namespace zqtool {
namespace acvp {
namespace {

// Narrows the size to the 32-bit length the module's calls take, so a buffer has to be shorter
// than 4 GiB.
uint32_t Len(const Bytes& b) { return static_cast<uint32_t>(b.size()); }

// Owns one module cipher context together with the memory it is created in. SetKey must succeed
// before Process is called, since it is what creates the context. An object must not be copied,
// because both copies would destroy the same context.
class Cipher {
public:
    Cipher(const CryptoExportTable& t, uint32_t mode, uint32_t bits) : t_(t), mode_(mode), bits_(bits) {}
    ~Cipher() {
        // This runs before the members are released, so buffer_ still exists while the context is
        // destroyed.
        if (ctx_ != nullptr) t_.CryptoCipherDestroy(ctx_);
    }
    // Creates the context on first use, then replaces its key.
    ZQ_RESULT SetKey(const Bytes& key, const char*& call) {
        if (ctx_ == nullptr) {
            call = "CryptoCipherCreate";
            uint32_t size = 0;
            ZQ_RESULT r = t_.CryptoCipherCreate(ZQ_CIPHER_AES, mode_, bits_, nullptr, 0, nullptr, &size, &ctx_);
            // The first call passes no buffer and only asks for the size, so "too small" is the
            // expected answer. Success without a buffer makes no sense and is turned into an
            // error.
            if (r != ZQ_E_BUFFER_TOO_SMALL) return ZQ_SUCCEEDED(r) ? ZQ_E_UNEXPECTED : r;
            // Rounds up to whole 64-bit words, which also keeps the memory aligned: a size of 100
            // gives 13 words, or 104 bytes.
            buffer_.assign(size / 8 + 1, 0);
            r = t_.CryptoCipherCreate(ZQ_CIPHER_AES, mode_, bits_, nullptr, 0, buffer_.data(), &size, &ctx_);
            if (ZQ_FAILED(r)) {
                // A null ctx_ keeps the destructor from destroying a context that was never made,
                // and lets the next SetKey try again.
                ctx_ = nullptr;
                return r;
            }
        }
        // call names the step in progress, so the caller's message can say which function returned
        // the code.
        call = "CryptoCipherSetKey";
        return t_.CryptoCipherSetKey(ctx_, key.data(), Len(key));
    }
    // out must have room for n bytes; that capacity is passed in written, and the count coming
    // back is not read. An empty IV is passed as a null pointer with length 0.
    ZQ_RESULT Process(bool encrypt, const uint8_t* in, uint32_t n, const Bytes& iv, uint8_t* out) {
        uint32_t written = n;
        const void* ivp = iv.empty() ? nullptr : iv.data();
        return encrypt ? t_.CryptoCipherEncrypt(ctx_, in, n, ivp, Len(iv), out, &written)
                       : t_.CryptoCipherDecrypt(ctx_, in, n, ivp, Len(iv), out, &written);
    }

private:
    const CryptoExportTable& t_;
    uint32_t mode_, bits_;
    std::vector<uint64_t> buffer_;
    ZqCipherContext* ctx_ = nullptr;
};

struct ModeName {
    const char* acvp;
    uint32_t mode;
};
// RunAesGroup finds the mode by comparing the "algorithm" text with these names, so they must
// match the names registered at the end.
const ModeName kModes[] = {{"ACVP-AES-ECB", ZQ_CIPHER_MODE_ECB},
                           {"ACVP-AES-CBC", ZQ_CIPHER_MODE_CBC},
                           {"ACVP-AES-CFB8", ZQ_CIPHER_MODE_CFB8},
                           {"ACVP-AES-CFB128", ZQ_CIPHER_MODE_CFB128},
                           {"ACVP-AES-XTS", ZQ_CIPHER_MODE_XTS}};

std::string KeyRefusal(ZQ_RESULT r, const char* call) {
    if (r == ZQ_E_NO_MATCH)
        return "the key has non-zero bytes outside the last 7 of each AES key: the 56-bit key rule refuses it (" +
               Run::Code(call, r) + ")";
    return Run::Code(call, r);
}

// Changes key in place and keeps its length; p must point to at least key.size() bytes.
void Xor(Bytes& key, const uint8_t* p) {
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(key[i] ^ p[i]);
}

// AESAVS Monte Carlo (6.4): 100 rounds of 1000 chained calls, each call
// complete in itself with the chaining value passed as its IV. Answers the
// 100 records, or false with the reason of the first refusal.
bool Monte(Cipher& c, uint32_t mode, bool encrypt, Bytes key, Bytes iv, Bytes in, Value& results, std::string& why) {
    const bool cfb8 = mode == ZQ_CIPHER_MODE_CFB8;
    // CFB8 handles one byte per call, the other modes one 16-byte block.
    const size_t unit = cfb8 ? 1 : 16;
    if (in.size() != unit || (mode != ZQ_CIPHER_MODE_ECB && iv.size() != 16)) {
        why = "Monte Carlo input of the wrong size";
        return false;
    }
    for (int round = 0; round < 100; ++round) {
        const char* call = "";
        ZQ_RESULT r = c.SetKey(key, call);
        if (ZQ_FAILED(r)) {
            why = "Monte Carlo round " + std::to_string(round) + ": " + KeyRefusal(r, call);
            return false;
        }
        Value entry = Value::Object();
        // The record is filled with the key, IV and input before the inner loop, because all three
        // are replaced at the end of the round.
        entry.set("key", Value::String(UpperHex(key)));
        if (mode != ZQ_CIPHER_MODE_ECB) entry.set("iv", Value::String(UpperHex(iv)));
        entry.set(encrypt ? "pt" : "ct", Value::String(UpperHex(in)));
        // All 1000 outputs are kept, since the CFB8 feedback and the next key reach back over
        // earlier ones.
        std::vector<Bytes> out(1000);
        Bytes chain = iv, input = in;
        for (int j = 0; j < 1000; ++j) {
            out[static_cast<size_t>(j)].assign(unit, 0);
            r = c.Process(encrypt, input.data(), static_cast<uint32_t>(unit), chain, out[static_cast<size_t>(j)].data());
            if (ZQ_FAILED(r)) {
                why = Run::Code(encrypt ? "CryptoCipherEncrypt" : "CryptoCipherDecrypt", r);
                return false;
            }
            // When decrypting this is a reference to input, so each branch below must take what it
            // needs for chain before it assigns the next input.
            const Bytes& cipherText = encrypt ? out[static_cast<size_t>(j)] : input;
            if (cfb8) {
                // The register shifts in the ciphertext byte; the next input is
                // byte j of the IV for the first 16 steps, then out[j - 16].
                chain.erase(chain.begin());
                // Together with the erase this keeps the register at 16 bytes, the oldest byte
                // leaving at the front.
                chain.push_back(cipherText[0]);
                input.assign(1, j < 16 ? iv[static_cast<size_t>(j)] : out[static_cast<size_t>(j - 16)][0]);
            } else if (mode == ZQ_CIPHER_MODE_ECB) {
                input = out[static_cast<size_t>(j)];
            } else {
                chain = cipherText;
                // The input lags the output by one step: call 1 gets the IV, call 2 gets out[0],
                // call 3 gets out[1].
                input = j == 0 ? iv : out[static_cast<size_t>(j - 1)];
            }
        }
        entry.set(encrypt ? "ct" : "pt", Value::String(UpperHex(out[999])));
        results.push(std::move(entry));
        // The next key: the key XOR the last key-length bits of the output.
        Bytes tail;
        if (cfb8) {
            // One byte per call, so a 16-byte key takes out[984] to out[999] and a 32-byte key
            // out[968] to out[999].
            for (size_t j = 1000 - key.size(); j < 1000; ++j) tail.push_back(out[j][0]);
            iv.clear();
            for (size_t j = 984; j < 1000; ++j) iv.push_back(out[j][0]);
            // The byte just before the 16 that form the new IV.
            in.assign(1, out[983][0]);
        } else {
            // A 32-byte key needs two blocks, out[998] followed by out[999]; a 16-byte key takes
            // out[999] alone. No other key size gets here, as RunAesGroup has refused it.
            if (key.size() == 32) tail = out[998];
            tail.insert(tail.end(), out[999].begin(), out[999].end());
            iv = out[999];
            in = mode == ZQ_CIPHER_MODE_ECB ? out[999] : out[998];
        }
        Xor(key, tail.data());
    }
    return true;
}

// The XTS tweak: 16 hex bytes, or a data-unit number in little-endian order.
bool Tweak(const Value& group, const Value& test, Bytes& tweak) {
    const Value* mode = group.find("tweakMode");
    if (mode != nullptr && mode->str() == "number") {
        int64_t n = 0;
        // A negative number is refused because the unsigned cast below would turn it into a huge
        // one.
        if (!IntField(test, "sequenceNumber", n) || n < 0) return false;
        tweak.assign(16, 0);
        // Lowest byte first: 258 is 0x0102 and gives 02 01, then zeros. The upper eight bytes stay
        // zero.
        for (size_t i = 0; i < 8; ++i) tweak[i] = static_cast<uint8_t>(static_cast<uint64_t>(n) >> (8 * i));
        return true;
    }
    return HexField(test, "tweakValue", tweak) || HexField(test, "iv", tweak);
}

// Answers the cases of one group, appending to tests. The vector set must have an "algorithm" and
// the group a "tests" member, as both are used without a null check. Each case ends in one of
// three ways: an answer, NotAnswered for something not supported or refused, or Failed for a
// malformed case or another error.
void RunAesGroup(Run& run, const Value& vs, const Value& group, int64_t tgId, Value& tests) {
    const std::string alg = vs.find("algorithm")->str();
    uint32_t mode = 0;
    for (const ModeName& m : kModes)
        if (alg == m.acvp) mode = m.mode;
    const bool xts = mode == ZQ_CIPHER_MODE_XTS;
    const Value* direction = group.find("direction");
    const Value* type = group.find("testType");
    const std::string testType = type != nullptr ? type->str() : "AFT";
    const bool encrypt = direction != nullptr && direction->str() == "encrypt";
    int64_t keyLen = 0;
    IntField(group, "keyLen", keyLen);
    // For XTS keyLen is taken as the two AES keys together, so 512 means 256 bits each. The
    // context is created with the size of one key, while the length check further down uses the
    // full keyLen.
    const int64_t pieceBits = xts ? keyLen / 2 : keyLen;
    for (const Value& test : group.find("tests")->items()) {
        const int64_t tcId = TcId(test);
        // The group-wide conditions are tested inside the loop so that every case gets its own
        // entry under its tcId.
        if (direction == nullptr || (!encrypt && direction->str() != "decrypt")) {
            run.Failed(tgId, tcId, "no \"direction\" encrypt or decrypt");
            continue;
        }
        if (pieceBits != 128 && pieceBits != 256) {
            run.NotAnswered(tgId, tcId, "AES-" + std::to_string(pieceBits) + " is not offered (128 and 256 only)");
            continue;
        }
        if (testType != "AFT" && !(testType == "MCT" && !xts)) {
            run.NotAnswered(tgId, tcId, "test type \"" + testType + "\" is not supported for " + alg);
            continue;
        }
        Bytes key, key2, iv, in;
        if (!HexField(test, "key", key)) {
            // The key may also come as two fields, which are joined with key1 first.
            if (HexField(test, "key1", key) && HexField(test, "key2", key2)) key.insert(key.end(), key2.begin(), key2.end());
        }
        const bool haveIn = HexField(test, encrypt ? "pt" : "ct", in);
        const bool haveIv = xts ? Tweak(group, test, iv) : (mode == ZQ_CIPHER_MODE_ECB || HexField(test, "iv", iv));
        // keyLen is at least 128 by now, so a key that was not found, and so is empty, fails here
        // as well.
        if (key.size() * 8 != static_cast<size_t>(keyLen) || !haveIn || !haveIv) {
            run.Failed(tgId, tcId, "malformed case (key, iv or tweak, pt or ct)");
            continue;
        }
        if (xts) {
            int64_t payloadLen = static_cast<int64_t>(in.size() * 8), dataUnitLen = 0;
            // Evaluated for its side effect: the case's own length comes first, and the group's is
            // read only if the case has none.
            IntField(test, "payloadLen", payloadLen) || IntField(group, "payloadLen", payloadLen);
            // The cast also catches negative lengths: -8 / 8 = -1 becomes a huge size and exceeds
            // the data.
            if (payloadLen % 8 != 0 || static_cast<size_t>(payloadLen / 8) > in.size()) {
                run.NotAnswered(tgId, tcId, "a payload of " + std::to_string(payloadLen) +
                                                " bits: the module encrypts whole bytes only");
                continue;
            }
            // Data beyond the payload is dropped: 32 bytes with a payloadLen of 128 are cut to 16.
            in.resize(static_cast<size_t>(payloadLen / 8));
            // A dataUnitLen of 256 with a payloadLen of 512 would need two calls with different
            // tweaks, so only equal lengths go on.
            if ((IntField(test, "dataUnitLen", dataUnitLen) || IntField(group, "dataUnitLen", dataUnitLen)) &&
                dataUnitLen != payloadLen) {
                run.NotAnswered(tgId, tcId, "a payload of several data units: one call takes one data unit");
                continue;
            }
        }
        // A new context for each case, so no key carries over to the next; it is destroyed at the
        // end of the pass, also on continue.
        Cipher c(run.table(), mode, static_cast<uint32_t>(pieceBits));
        if (testType == "MCT") {
            Value results = Value::Array();
            std::string why;
            // On failure results may already hold some rounds. They are dropped with the local
            // variable, so a response has either all 100 records or none.
            if (!Monte(c, mode, encrypt, key, iv, in, results, why)) {
                run.NotAnswered(tgId, tcId, why);
                continue;
            }
            Value out = Value::Object();
            out.set("tcId", Value::Number(tcId));
            out.set("resultsArray", std::move(results));
            tests.push(std::move(out));
            ++run.answered;
            continue;
        }
        const char* call = "";
        ZQ_RESULT r = c.SetKey(key, call);
        if (ZQ_FAILED(r)) {
            // The key rule's refusal is an expected outcome and is listed as not answered; any
            // other code counts as a failure.
            if (r == ZQ_E_NO_MATCH) run.NotAnswered(tgId, tcId, KeyRefusal(r, call));
            else run.Failed(tgId, tcId, Run::Code(call, r));
            continue;
        }
        Bytes out(in.size());
        r = c.Process(encrypt, in.data(), Len(in), iv, out.data());
        if (ZQ_FAILED(r)) {
            // Lengths the mode does not take (ECB and CBC: whole blocks; XTS: 16 bytes to 16 MiB).
            if (r == ZQ_E_INVALID_ARG) run.NotAnswered(tgId, tcId, "a data length the mode does not take (" +
                                                                     Run::Code(encrypt ? "CryptoCipherEncrypt" : "CryptoCipherDecrypt", r) + ")");
            else run.Failed(tgId, tcId, Run::Code(encrypt ? "CryptoCipherEncrypt" : "CryptoCipherDecrypt", r));
            continue;
        }
        Value answer = Value::Object();
        answer.set("tcId", Value::Number(tcId));
        answer.set(encrypt ? "ct" : "pt", Value::String(UpperHex(out)));
        tests.push(std::move(answer));
        // Counted only once the answer is in tests, as in the Monte Carlo branch.
        ++run.answered;
    }
}

// One function serves all five names and reads the "algorithm" text again to tell them apart, so a
// name added here needs a row in kModes too; without one its mode would stay 0.
ZQTOOL_ACVP_ALGORITHM("ACVP-AES-ECB", RunAesGroup);
ZQTOOL_ACVP_ALGORITHM("ACVP-AES-CBC", RunAesGroup);
ZQTOOL_ACVP_ALGORITHM("ACVP-AES-CFB8", RunAesGroup);
ZQTOOL_ACVP_ALGORITHM("ACVP-AES-CFB128", RunAesGroup);
ZQTOOL_ACVP_ALGORITHM("ACVP-AES-XTS", RunAesGroup);

}  // namespace
}  // namespace acvp
}  // namespace zqtool
