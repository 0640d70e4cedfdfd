// zqtool acvp: the RSA decryption primitive ("RSA" / "DecryptionPrimitive",
// SP 800-56B) and the ECC CDH shared secret ("KAS-ECC-SSC", SP 800-56A).
//
// RSA: each case gives a ciphertext and a private key (p, q and d, or the CRT
// values); the module decrypts it raw (ZQ_RSA_PAD_NONE) under a key blob made
// from those numbers, the modulus being p * q. Moduli above the flavour's 512
// bits, and CRT keys that come without p and q (no modulus can be formed) or
// without e (the module decrypts with CRT values only beside e), are listed
// and left out.
//
// KAS-ECC-SSC: of the ACVP curves the module has only P-384 (secp384r1; its
// secp192k1 and secp224k1 have no ACVP name). Schemes whose shared secret is
// one ECC CDH primitive are answered: ephemeralUnified, staticUnified and
// onePassDh. VAL cases recompute Z from the given private key and the
// server's point and say whether it matches; AFT cases generate the module's
// key pair from an RNG context seeded by the operating system, and answer
// its public point and Z. The module writes public points compressed only,
// so the y-coordinate ACVP asks for is recovered here as the square root of
// x^3 - 3x + b modulo p (p = 3 mod 4, one exponentiation).
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "zqtool_acvp.h"
#include "zqtool_asym.h"

namespace zqtool {
namespace acvp {
namespace {

uint32_t Len(const Bytes& b) { return static_cast<uint32_t>(b.size()); }
Bytes FromHex(const char* hex) {
    Bytes b;
    ParseHex(hex, b);
    return b;
}

Bytes Strip(Bytes b) {
    size_t zeros = 0;
    while (zeros < b.size() && b[zeros] == 0) ++zeros;
    b.erase(b.begin(), b.begin() + static_cast<long>(zeros));
    return b;
}
size_t BitLength(const Bytes& b) {
    const Bytes s = Strip(b);
    if (s.empty()) return 0;
    size_t bits = s.size() * 8;
    for (uint8_t top = s[0]; (top & 0x80) == 0; top = static_cast<uint8_t>(top << 1)) --bits;
    return bits;
}
// a < b as unsigned big-endian numbers.
bool Less(const Bytes& a, const Bytes& b) {
    const Bytes x = Strip(a), y = Strip(b);
    if (x.size() != y.size()) return x.size() < y.size();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}
Bytes LeftPad(const Bytes& b, size_t n) {
    Bytes s = Strip(b);
    if (s.size() >= n) return s;
    Bytes out(n - s.size(), 0);
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// ---- RSA decryption primitive --------------------------------------------------------

void RunRsaDpGroup(Run& run, const Value&, const Value& group, int64_t tgId, Value& tests) {
    int64_t modulo = 0;
    IntField(group, "modulo", modulo);
    const Value* keyModeValue = group.find("keyMode");
    const std::string keyMode = keyModeValue != nullptr && keyModeValue->isString() ? keyModeValue->str() : "standard";
    const Value* typeValue = group.find("testType");
    const std::string testType = typeValue != nullptr && typeValue->isString() ? typeValue->str() : "AFT";
    RsaEnabled enabled(run.table());
    for (const Value& test : group.find("tests")->items()) {
        const int64_t tcId = TcId(test);
        if (ZQ_FAILED(enabled.result())) {
            run.Failed(tgId, tcId, Run::Code("CryptoSetParameter(ZQ_PARAM_RSA_ENABLE)", enabled.result()));
            continue;
        }
        if (testType != "AFT") {
            run.NotAnswered(tgId, tcId, "test type \"" + testType + "\" is not supported");
            continue;
        }
        if (modulo > 512) {
            run.NotAnswered(tgId, tcId, "a modulus of " + std::to_string(modulo) +
                                            " bits: this flavour's RSA moduli are at most 512 bits");
            continue;
        }
        if (keyMode != "standard" && keyMode != "crt") {
            run.NotAnswered(tgId, tcId, "key mode \"" + keyMode + "\" is not supported");
            continue;
        }
        RsaParts parts;
        Bytes ct;
        const bool crt = keyMode == "crt";
        if (!HexField(test, "ct", ct) || (!crt && !HexField(test, "d", parts.d)) ||
            (crt && (!HexField(test, "dmp1", parts.dmp1) || !HexField(test, "dmq1", parts.dmq1) ||
                     !HexField(test, "iqmp", parts.iqmp)))) {
            run.Failed(tgId, tcId, crt ? "no hex \"ct\", \"dmp1\", \"dmq1\" or \"iqmp\"" : "no hex \"ct\" or \"d\"");
            continue;
        }
        if (!HexField(test, "n", parts.n)) {
            if (!HexField(test, "p", parts.p) || !HexField(test, "q", parts.q)) {
                run.NotAnswered(tgId, tcId, "a key without n, p and q: the module needs the modulus");
                continue;
            }
            parts.n = MultiplyBigEndian(parts.p, parts.q);
        } else {
            HexField(test, "p", parts.p);
            HexField(test, "q", parts.q);
        }
        if (!crt) parts.p.clear(), parts.q.clear();  // d alone decrypts; no half-given CRT key
        HexField(test, "e", parts.e);
        if (crt && parts.e.empty()) {
            // Without e the library cannot check its CRT result, and the module refuses such a key.
            run.NotAnswered(tgId, tcId, "a CRT key without e: the module decrypts with CRT values only beside e");
            continue;
        }
        parts.n = Strip(parts.n);
        const size_t bits = BitLength(parts.n);
        if (bits == 0 || bits > 512) {
            run.NotAnswered(tgId, tcId, "a modulus of " + std::to_string(bits) +
                                            " bits: this flavour's RSA moduli are at most 512 bits");
            continue;
        }
        const size_t k = (bits + 7) / 8;
        Value out = Value::Object();
        out.set("tcId", Value::Number(tcId));
        // A ciphertext not below n has no plaintext: SP 800-56B says to reject it.
        if (!Less(ct, parts.n)) {
            out.set("testPassed", Value::Bool(false));
            tests.push(std::move(out));
            ++run.answered;
            continue;
        }
        const Bytes block = LeftPad(ct, k);
        RsaKeyContext key(run.table());
        const char* call = "";
        ZQ_RESULT r = key.Create(parts, static_cast<uint32_t>(modulo > 0 ? modulo : static_cast<int64_t>(bits)),
                                 ZQ_RSA_PAD_NONE, call);
        if (ZQ_FAILED(r)) {
            run.Failed(tgId, tcId, Run::Code(call, r));
            continue;
        }
        Bytes pt(k, 0);
        uint32_t length = Len(pt);
        r = run.table().CryptoAsymDecrypt(key.get(), ZQ_RSA_PAD_NONE, block.data(), Len(block), pt.data(), &length);
        if (ZQ_FAILED(r)) {
            run.Failed(tgId, tcId, Run::Code("CryptoAsymDecrypt", r));
            continue;
        }
        pt.resize(length);
        out.set("pt", Value::String(UpperHex(pt)));
        tests.push(std::move(out));
        ++run.answered;
    }
}

ZQTOOL_ACVP_ALGORITHM("RSA/DecryptionPrimitive", RunRsaDpGroup);

// ---- Arithmetic modulo the P-384 prime, for the y-coordinate ---------------------------

// Unsigned numbers as little-endian 32-bit limbs, all of one length.
using Limbs = std::vector<uint32_t>;
constexpr size_t kLimbs = 12;  // 384 bits

Limbs FromBytes(const Bytes& be) {
    Limbs l(kLimbs, 0);
    const Bytes b = Strip(be);
    for (size_t i = 0; i < b.size() && i < 4 * kLimbs; ++i)
        l[i / 4] |= static_cast<uint32_t>(b[b.size() - 1 - i]) << (8 * (i % 4));
    return l;
}
Bytes ToBytes(const Limbs& l) {
    Bytes b(4 * kLimbs);
    for (size_t i = 0; i < b.size(); ++i) b[b.size() - 1 - i] = static_cast<uint8_t>(l[i / 4] >> (8 * (i % 4)));
    return b;
}
bool GreaterEqual(const Limbs& a, const Limbs& b) {
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] > b[i];
    return true;
}
// a -= b; returns the borrow.
uint32_t SubInPlace(Limbs& a, const Limbs& b) {
    uint64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const uint64_t d = static_cast<uint64_t>(a[i]) - b[i] - borrow;
        a[i] = static_cast<uint32_t>(d);
        borrow = (d >> 32) & 1;
    }
    return static_cast<uint32_t>(borrow);
}
Limbs AddMod(const Limbs& a, const Limbs& b, const Limbs& p) {
    Limbs r(kLimbs);
    uint64_t carry = 0;
    for (size_t i = 0; i < kLimbs; ++i) {
        const uint64_t s = static_cast<uint64_t>(a[i]) + b[i] + carry;
        r[i] = static_cast<uint32_t>(s);
        carry = s >> 32;
    }
    if (carry != 0 || GreaterEqual(r, p)) SubInPlace(r, p);
    return r;
}
Limbs SubMod(const Limbs& a, const Limbs& b, const Limbs& p) {
    Limbs r = a;
    if (SubInPlace(r, b) != 0) {  // wrapped: add p back
        uint64_t carry = 0;
        for (size_t i = 0; i < kLimbs; ++i) {
            const uint64_t s = static_cast<uint64_t>(r[i]) + p[i] + carry;
            r[i] = static_cast<uint32_t>(s);
            carry = s >> 32;
        }
    }
    return r;
}
// a * b mod p: the full product, then reduced one bit at a time (shift in,
// subtract p when reached). Slow but plain; a few hundred calls per answer.
Limbs MulMod(const Limbs& a, const Limbs& b, const Limbs& p) {
    std::vector<uint64_t> wide(2 * kLimbs + 1, 0);
    for (size_t i = 0; i < kLimbs; ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < kLimbs; ++j) {
            const uint64_t t = wide[i + j] + static_cast<uint64_t>(a[i]) * b[j] + carry;
            wide[i + j] = t & 0xFFFFFFFFu;
            carry = t >> 32;
        }
        wide[i + kLimbs] += carry;
    }
    Limbs r(kLimbs + 1, 0), pw(p);
    pw.push_back(0);
    for (size_t bit = 64 * kLimbs; bit-- > 0;) {
        uint32_t in = static_cast<uint32_t>((wide[bit / 32] >> (bit % 32)) & 1);
        for (size_t i = 0; i < r.size(); ++i) {
            const uint32_t out = r[i] >> 31;
            r[i] = (r[i] << 1) | in;
            in = out;
        }
        if (GreaterEqual(r, pw)) SubInPlace(r, pw);
    }
    r.pop_back();
    return r;
}
Limbs PowMod(const Limbs& base, const Limbs& exponent, const Limbs& p) {
    Limbs r(kLimbs, 0);
    r[0] = 1;
    for (size_t bit = 32 * kLimbs; bit-- > 0;) {
        r = MulMod(r, r, p);
        if ((exponent[bit / 32] >> (bit % 32)) & 1) r = MulMod(r, base, p);
    }
    return r;
}

const char kP384Prime[] =
    "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff";
const char kP384B[] =
    "b3312fa7e23ee7e4988e056be3f82d19181d9c6efe8141120314088f5013875ac656398d8a2ed19d2a85c8edd3ec2aef";
// The generator in compressed form (its y is odd), and its y.
const char kP384G[] =
    "03aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3872760ab7";
const char kP384Gy[] =
    "3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c90ea0e5f";

// x(Q + G) for an affine point Q = (x, y) other than G and -G.
bool P384XOfSumWithG(const Bytes& x, const Bytes& y, Bytes& sumX) {
    const Limbs p = FromBytes(FromHex(kP384Prime));
    const Bytes g = FromHex(kP384G);
    const Limbs x1 = FromBytes(x), y1 = FromBytes(y), x2 = FromBytes(Bytes(g.begin() + 1, g.end())),
                y2 = FromBytes(FromHex(kP384Gy));
    const Limbs dx = SubMod(x2, x1, p);
    if (dx == Limbs(kLimbs, 0)) return false;
    Limbs pMinus2 = p;
    pMinus2[0] -= 2;  // p's low limb is 0xffffffff
    const Limbs lambda = MulMod(SubMod(y2, y1, p), PowMod(dx, pMinus2, p), p);
    sumX = ToBytes(SubMod(SubMod(MulMod(lambda, lambda, p), x1, p), x2, p));
    return true;
}

// The affine y of a compressed P-384 point (0x02/0x03 || x); false when x is
// not the abscissa of a curve point.
bool P384Y(const Bytes& compressed, Bytes& y) {
    if (compressed.size() != 49 || (compressed[0] != 2 && compressed[0] != 3)) return false;
    const Limbs p = FromBytes(FromHex(kP384Prime)), b = FromBytes(FromHex(kP384B));
    const Limbs x = FromBytes(Bytes(compressed.begin() + 1, compressed.end()));
    const Limbs x3 = MulMod(MulMod(x, x, p), x, p);
    const Limbs threeX = AddMod(AddMod(x, x, p), x, p);
    const Limbs rhs = AddMod(SubMod(x3, threeX, p), b, p);
    // The root is rhs^((p + 1) / 4); p + 1 stays below 2^384.
    Limbs e = p;
    for (size_t i = 0; i < kLimbs && ++e[i] == 0; ++i) {
    }
    for (size_t i = 0; i < kLimbs; ++i) e[i] = (e[i] >> 2) | (i + 1 < kLimbs ? e[i + 1] << 30 : 0);
    Limbs root = PowMod(rhs, e, p);
    if (MulMod(root, root, p) != rhs) return false;
    if ((root[0] & 1) != (compressed[0] & 1u)) root = SubMod(Limbs(kLimbs, 0), root, p);
    y = ToBytes(root);
    return true;
}

// ---- KAS-ECC-SSC -------------------------------------------------------------------

// An EC key object generated from an RNG context seeded by the operating system.
class GeneratedEcKey {
public:
    explicit GeneratedEcKey(const CryptoExportTable& t) : t_(t) {}
    ~GeneratedEcKey() {
        if (key_ != nullptr) t_.CryptoEcKeyDestroy(key_);
        if (rng_ != nullptr) t_.CryptoRngDestroy(rng_);
    }
    GeneratedEcKey(const GeneratedEcKey&) = delete;
    GeneratedEcKey& operator=(const GeneratedEcKey&) = delete;
    ZQ_RESULT Generate(uint32_t curve, const char*& call) {
        RngLimits l;
        call = "CryptoRngGetLimits";
        ZQ_RESULT r = t_.CryptoRngGetLimits(ZQ_RNG_HMAC_SHA2, 256, &l);
        if (ZQ_FAILED(r)) return r;
        Bytes entropy, nonce;
        call = "getrandom";
        if (!zqtool::SystemRandom(entropy, l.minEntropy) || !zqtool::SystemRandom(nonce, l.minNonce)) return ZQ_E_UNEXPECTED;
        call = "CryptoRngCreate";
        uint32_t size = 0;
        r = t_.CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy.data(), Len(entropy), nonce.data(), Len(nonce), nullptr,
                               0, nullptr, &size, &rng_);
        if (r == ZQ_E_BUFFER_TOO_SMALL) {
            rngBuffer_.assign(size / 8 + 1, 0);
            r = t_.CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy.data(), Len(entropy), nonce.data(), Len(nonce),
                                   nullptr, 0, rngBuffer_.data(), &size, &rng_);
        } else if (ZQ_SUCCEEDED(r)) {
            r = ZQ_E_UNEXPECTED;
        }
        std::fill(entropy.begin(), entropy.end(), 0);
        if (ZQ_FAILED(r)) {
            rng_ = nullptr;
            return r;
        }
        alignas(8) uint8_t params[8];
        size = sizeof params;
        ZqEcParams* handle = nullptr;
        call = "CryptoEcParamsCreate";
        r = t_.CryptoEcParamsCreate(ZQ_ALG_EC, curve, params, &size, &handle);
        if (ZQ_FAILED(r)) return r;
        size = sizeof buffer_;
        call = "CryptoEcGenerateKey";
        r = t_.CryptoEcGenerateKey(handle, rng_, buffer_, &size, &key_);
        t_.CryptoEcParamsDestroy(handle);
        if (ZQ_FAILED(r)) key_ = nullptr;
        return r;
    }
    ZqEcKey* get() const { return key_; }

private:
    const CryptoExportTable& t_;
    std::vector<uint64_t> rngBuffer_;
    ZqRngContext* rng_ = nullptr;
    alignas(8) uint8_t buffer_[16] = {};
    ZqEcKey* key_ = nullptr;
};

std::string FieldString(const Value& v, const char* name) {
    const Value* f = v.find(name);
    return f != nullptr && f->isString() ? f->str() : "";
}

// Z = x(d * peer) through CryptoEcDeriveSecret; the code of the slot.
ZQ_RESULT Derive(const CryptoExportTable& t, const ZqEcKey* key, const Bytes& peer, Bytes& z) {
    z.assign(64, 0);
    uint32_t length = Len(z);
    const ZQ_RESULT r = t.CryptoEcDeriveSecret(key, peer.data(), Len(peer), z.data(), &length);
    z.resize(48);
    return r;
}

void RunKasEccSscGroup(Run& run, const Value&, const Value& group, int64_t tgId, Value& tests) {
    const std::string curve = FieldString(group, "domainParameterGenerationMode");
    const std::string scheme = FieldString(group, "scheme");
    const std::string role = FieldString(group, "kasRole");
    const std::string testType = FieldString(group, "testType");
    const std::string hashZ = FieldString(group, "hashFunctionZ");
    // Which key of each side the one CDH primitive uses.
    std::string own, server;
    if (scheme == "ephemeralUnified") own = server = "ephemeral";
    if (scheme == "staticUnified") own = server = "static";
    if (scheme == "onePassDh") {
        own = role == "initiator" ? "ephemeral" : "static";
        server = role == "initiator" ? "static" : "ephemeral";
    }
    std::string refusal;
    if (curve != "P-384")
        refusal = "curve " + curve + " is not offered (of the ACVP curves the module has P-384 only)";
    else if (own.empty() || (scheme == "onePassDh" && role != "initiator" && role != "responder"))
        refusal = "scheme \"" + scheme +
                  "\" is not offered (one ECC CDH primitive: ephemeralUnified, staticUnified, onePassDh)";
    else if (!hashZ.empty() && hashZ != "none")
        refusal = "hashFunctionZ " + hashZ + " is not supported (Z is answered as is)";
    else if (testType != "AFT" && testType != "VAL")
        refusal = "test type \"" + testType + "\" is not supported";
    const CryptoExportTable& t = run.table();
    for (const Value& test : group.find("tests")->items()) {
        const int64_t tcId = TcId(test);
        if (!refusal.empty()) {
            run.NotAnswered(tgId, tcId, refusal);
            continue;
        }
        Bytes sx, sy;
        if (!HexField(test, (server + "PublicServerX").c_str(), sx) ||
            !HexField(test, (server + "PublicServerY").c_str(), sy)) {
            run.Failed(tgId, tcId, "no hex \"" + server + "PublicServerX/Y\"");
            continue;
        }
        Bytes peer{4};
        const Bytes px = LeftPad(sx, 48), py = LeftPad(sy, 48);
        peer.insert(peer.end(), px.begin(), px.end());
        peer.insert(peer.end(), py.begin(), py.end());
        Value out = Value::Object();
        out.set("tcId", Value::Number(tcId));
        if (testType == "VAL") {
            Bytes d, ix, iy, zWant;
            if (!HexField(test, (own + "PrivateIut").c_str(), d) || !HexField(test, "z", zWant)) {
                run.Failed(tgId, tcId, "no hex \"" + own + "PrivateIut\" or \"z\"");
                continue;
            }
            EcPrivateKey key(t);
            ZQ_RESULT r = key.Load(ZQ_EC_CURVE_SECP384R1, 384, Strip(d));
            if (ZQ_FAILED(r)) {
                run.Failed(tgId, tcId, Run::Code("CryptoEcImportState", r));
                continue;
            }
            Bytes z;
            r = Derive(t, key.get(), peer, z);
            // A server point off the curve makes the slot refuse it: the case fails.
            bool passed = ZQ_SUCCEEDED(r) && z == LeftPad(zWant, 48);
            if (ZQ_FAILED(r) && r != ZQ_E_INVALID_ARG) {
                run.Failed(tgId, tcId, Run::Code("CryptoEcDeriveSecret", r));
                continue;
            }
            // The given public key of the module's side must be d * G: a curve
            // point with the x of d * G, and Q + G must have the x of (d + 1) * G
            // (which tells Q from -Q).
            if (passed && HexField(test, (own + "PublicIutX").c_str(), ix) &&
                HexField(test, (own + "PublicIutY").c_str(), iy)) {
                ix = LeftPad(ix, 48), iy = LeftPad(iy, 48);
                Bytes dG, y, sum, dPlus1G, d1 = LeftPad(d, 48);
                passed = ZQ_SUCCEEDED(Derive(t, key.get(), FromHex(kP384G), dG)) && dG == ix;
                Bytes compressed{static_cast<uint8_t>(2 | (iy.back() & 1))};
                compressed.insert(compressed.end(), ix.begin(), ix.end());
                passed = passed && P384Y(compressed, y) && y == iy;
                for (size_t i = d1.size(); i-- > 0 && ++d1[i] == 0;) {
                }
                EcPrivateKey next(t);
                passed = passed && P384XOfSumWithG(ix, iy, sum) &&
                         ZQ_SUCCEEDED(next.Load(ZQ_EC_CURVE_SECP384R1, 384, Strip(d1))) &&
                         ZQ_SUCCEEDED(Derive(t, next.get(), FromHex(kP384G), dPlus1G)) && dPlus1G == sum;
            }
            out.set("testPassed", Value::Bool(passed));
        } else {
            GeneratedEcKey key(t);
            const char* call = "";
            ZQ_RESULT r = key.Generate(ZQ_EC_CURVE_SECP384R1, call);
            if (ZQ_FAILED(r)) {
                run.Failed(tgId, tcId, Run::Code(call, r));
                continue;
            }
            Bytes point(49, 0), y, z;
            uint32_t length = Len(point);
            r = t.CryptoEcGetPublicKey(key.get(), point.data(), &length);
            if (ZQ_FAILED(r) || length != 49 || !P384Y(point, y)) {
                run.Failed(tgId, tcId, Run::Code("CryptoEcGetPublicKey", ZQ_FAILED(r) ? r : ZQ_E_UNEXPECTED));
                continue;
            }
            r = Derive(t, key.get(), peer, z);
            if (ZQ_FAILED(r)) {
                run.Failed(tgId, tcId, Run::Code("CryptoEcDeriveSecret", r));
                continue;
            }
            out.set(own + "PublicIutX", Value::String(UpperHex(Bytes(point.begin() + 1, point.end()))));
            out.set(own + "PublicIutY", Value::String(UpperHex(y)));
            out.set("z", Value::String(UpperHex(z)));
        }
        tests.push(std::move(out));
        ++run.answered;
    }
}

ZQTOOL_ACVP_ALGORITHM("KAS-ECC-SSC", RunKasEccSscGroup);

}  // namespace
}  // namespace acvp
}  // namespace zqtool
