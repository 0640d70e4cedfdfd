// Square roots modulo a prime, after the library's Tonelli-Shanks routine,
// and the compressed point decoding built on them. Nothing here is secret:
// the inputs are public points, so plain exponentiation is used.
#include "zq_ossl_ec_ex.h"

#include "zq_ossl_ec_nonresidue.h"

namespace {

// Frees the frame of a BN_CTX on every path out.
class CtxFrame {
public:
    explicit CtxFrame(BN_CTX* c) : c_(c) { BN_CTX_start(c_); }
    ~CtxFrame() { BN_CTX_end(c_); }
    CtxFrame(const CtxFrame&) = delete;
    CtxFrame& operator=(const CtxFrame&) = delete;
    BIGNUM* Get() { return BN_CTX_get(c_); }

private:
    BN_CTX* c_;
};

// p = 3 (mod 4): r = a^((p + 1) / 4).
int SqrtThreeModFour(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, BN_CTX* ctx) {
    CtxFrame f(ctx);
    BIGNUM* e = f.Get();
    if (e == nullptr || !BN_rshift(e, p, 2) || !BN_add_word(e, 1)) return 0;
    return BN_mod_exp(r, a, e, p, ctx);
}

// p = 5 (mod 8), Atkin: t = 2a, b = t^((p - 5) / 8), i = t b^2, r = a b (i - 1).
int SqrtFiveModEight(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, BN_CTX* ctx) {
    CtxFrame f(ctx);
    BIGNUM* t = f.Get();
    BIGNUM* e = f.Get();
    BIGNUM* b = f.Get();
    BIGNUM* i = f.Get();
    if (i == nullptr) return 0;
    if (!BN_mod_lshift1(t, a, p, ctx) || !BN_rshift(e, p, 3) || !BN_mod_exp(b, t, e, p, ctx)) return 0;
    if (!BN_mod_sqr(i, b, p, ctx) || !BN_mod_mul(i, i, t, p, ctx)) return 0;
    if (!BN_sub_word(i, 1)) return 0;  // i is a square root of -1, never 0
    if (!BN_mod_mul(r, a, b, p, ctx) || !BN_mod_mul(r, r, i, p, ctx)) return 0;
    return 1;
}

// p = 1 (mod 8), Tonelli-Shanks with p - 1 = q 2^s and a non-residue z.
int SqrtTonelliShanks(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, BN_CTX* ctx) {
    CtxFrame f(ctx);
    BIGNUM* q = f.Get();
    BIGNUM* z = f.Get();
    BIGNUM* y = f.Get();
    BIGNUM* x = f.Get();
    BIGNUM* b = f.Get();
    BIGNUM* t = f.Get();
    if (t == nullptr) return 0;
    if (!BN_sub(q, p, BN_value_one())) return 0;
    int s = 0;
    while (!BN_is_bit_set(q, s)) ++s;
    if (!BN_rshift(q, q, s)) return 0;
    if (!zq::ec::FindNonResidue(z, p, ctx)) return 0;

    if (!BN_mod_exp(y, z, q, p, ctx)) return 0;  // y generates the 2-Sylow subgroup
    // x = a^((q + 1) / 2), b = a^q; invariant x^2 = a b.
    if (!BN_rshift1(t, q) || !BN_add_word(t, 1) || !BN_mod_exp(x, a, t, p, ctx)) return 0;
    if (!BN_mod_exp(b, a, q, p, ctx)) return 0;
    int e = s;
    while (!BN_is_one(b)) {
        // The least m with b^(2^m) = 1; m = e means a is no square.
        int m = 0;
        if (!BN_copy(t, b)) return 0;
        while (!BN_is_one(t)) {
            if (++m == e) return 0;
            if (!BN_mod_sqr(t, t, p, ctx)) return 0;
        }
        if (!BN_copy(t, y)) return 0;
        for (int k = 0; k < e - m - 1; ++k)
            if (!BN_mod_sqr(t, t, p, ctx)) return 0;
        if (!BN_mod_sqr(y, t, p, ctx) || !BN_mod_mul(x, x, t, p, ctx) || !BN_mod_mul(b, b, y, p, ctx)) return 0;
        e = m;
    }
    return BN_copy(r, x) != nullptr;
}

}  // namespace

int ZqEx_BN_mod_sqrt(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, BN_CTX* ctx) {
    if (r == nullptr || a == nullptr || p == nullptr || ctx == nullptr) return 0;
    if (BN_is_negative(p) || !BN_is_odd(p) || BN_is_one(p)) return 0;
    CtxFrame f(ctx);
    BIGNUM* am = f.Get();
    BIGNUM* check = f.Get();
    if (check == nullptr || !BN_nnmod(am, a, p, ctx)) return 0;
    if (BN_is_zero(am)) {
        BN_zero(r);
        return 1;
    }
    int ok;
    if (BN_is_bit_set(p, 1))
        ok = SqrtThreeModFour(r, am, p, ctx);
    else if (BN_is_bit_set(p, 2))
        ok = SqrtFiveModEight(r, am, p, ctx);
    else
        ok = SqrtTonelliShanks(r, am, p, ctx);
    // The formulas give a root only when a is a square: check it.
    if (!ok || !BN_mod_sqr(check, r, p, ctx)) return 0;
    return BN_cmp(check, am) == 0;
}

int ZqEx_EC_POINT_oct2point(const EC_GROUP* group, EC_POINT* point, const unsigned char* buf, size_t len,
                            BN_CTX* ctx) {
    if (group == nullptr || point == nullptr || buf == nullptr || len == 0 || ctx == nullptr) return 0;
    const unsigned form = buf[0] & ~1u;
    if (form != POINT_CONVERSION_COMPRESSED) {
        // The single byte 0 is the point at infinity: no public key.
        if (form == 0) return 0;
        return EC_POINT_oct2point(group, point, buf, len, ctx);
    }
    CtxFrame f(ctx);
    BIGNUM* p = f.Get();
    BIGNUM* a = f.Get();
    BIGNUM* b = f.Get();
    BIGNUM* x = f.Get();
    BIGNUM* rhs = f.Get();
    BIGNUM* y = f.Get();
    if (y == nullptr || !EC_GROUP_get_curve(group, p, a, b, ctx)) return 0;
    const size_t fieldBytes = static_cast<size_t>(BN_num_bytes(p));
    if (len != 1 + fieldBytes) return 0;
    if (BN_bin2bn(buf + 1, static_cast<int>(fieldBytes), x) == nullptr) return 0;
    if (BN_cmp(x, p) >= 0) return 0;
    // y^2 = x^3 + a x + b
    if (!BN_mod_sqr(rhs, x, p, ctx) || !BN_mod_add(rhs, rhs, a, p, ctx) || !BN_mod_mul(rhs, rhs, x, p, ctx) ||
        !BN_mod_add(rhs, rhs, b, p, ctx))
        return 0;
    if (!ZqEx_BN_mod_sqrt(y, rhs, p, ctx)) return 0;
    const bool wantOdd = (buf[0] & 1u) != 0;
    if (BN_is_odd(y) != wantOdd) {
        if (BN_is_zero(y)) return 0;  // y = 0 has no odd twin
        if (!BN_sub(y, p, y)) return 0;
    }
    // Sets and checks that the point lies on the curve.
    return EC_POINT_set_affine_coordinates(group, point, x, y, ctx);
}
