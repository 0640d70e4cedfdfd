// White-box: the modular square root on primes of each residue class, the
// non-residue search and its internal generator, DrbgPseudoRng itself, key
// generation against a generator at the end of its reseed interval, the
// error state, and key material left in released memory.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ec/zq_ec_slots.h"
#include "ec/zq_ossl_ec_ex.h"
#include "rng/zq_drbg_pseudo_rng.h"
#include "tracking_platform.h"
#include "whitebox_util.h"

namespace {

using keygentest::Bytes;
using keygentest::Context;

struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

Bn FromHex(const char* s) {
    BIGNUM* b = nullptr;
    EXPECT_NE(0, BN_hex2bn(&b, s)) << s;
    return Bn(b);
}

Bn FieldPrime(int nid) {
    EC_GROUP* g = EC_GROUP_new_by_curve_name(nid);
    Bn p(BN_new());
    EXPECT_EQ(1, EC_GROUP_get_curve(g, p.get(), nullptr, nullptr, nullptr));
    EC_GROUP_free(g);
    return p;
}

class EcWhitebox : public keygentest::CoreTest {};

// Primes and what their search needs: the curve primes (3 mod 4, 5 mod 8)
// none; 1 mod 8 primes a small non-residue, or, where 2 to 21 are all
// squares, the internal generator.
TEST_F(EcWhitebox, SquareRoots) {
    struct Row {
        const char* what;
        Bn p;
        bool needsGenerator;
    };
    Row rows[] = {
        {"secp192k1 field, 3 mod 4", FieldPrime(NID_secp192k1), false},
        {"secp384r1 field, 3 mod 4", FieldPrime(NID_secp384r1), false},
        {"secp224k1 field, 5 mod 8", FieldPrime(NID_secp224k1), false},
        {"1 mod 8, 3 a non-residue", FromHex("80000000000000000000000000000111"), false},
        {"1 mod 8, 2^32 | p - 1", FromHex("FFFFFFFF00000001"), false},
        {"1 mod 8, 2 to 21 all squares", FromHex("80000000000000000000000000000D19"), true},
    };
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        const BIGNUM* p = row.p.get();
        // For the last prime the small candidates really are all squares.
        if (row.needsGenerator) {
            for (BN_ULONG z = 2; z <= 21; ++z) {
                Bn zb(BN_new());
                BN_set_word(zb.get(), z);
                ASSERT_EQ(1, BN_kronecker(zb.get(), p, ctx.get())) << z;
            }
        }
        // A non-residue found by counting up, to build non-squares from.
        Bn nonResidue(BN_new());
        BN_set_word(nonResidue.get(), 2);
        while (BN_kronecker(nonResidue.get(), p, ctx.get()) != -1) BN_add_word(nonResidue.get(), 1);

        for (int i = 0; i < 12; ++i) {
            Bn x(BN_new()), a(BN_new()), r(BN_new()), check(BN_new());
            ASSERT_EQ(1, BN_rand_range(x.get(), p));
            ASSERT_EQ(1, BN_mod_sqr(a.get(), x.get(), p, ctx.get()));
            ASSERT_NE(nullptr, BN_copy(r.get(), p));  // r's words exist before the count
            const uint64_t before = ZQ_drbg_pseudo_rng_count();
            const long live = keygentest::LiveBlocks();
            {
                std::unique_ptr<BN_CTX, CtxFree> callCtx(BN_CTX_new());
                ASSERT_EQ(1, ZqEx_BN_mod_sqrt(r.get(), a.get(), p, callCtx.get()));
            }
            EXPECT_EQ(row.needsGenerator && !BN_is_zero(a.get()) ? before + 1 : before, ZQ_drbg_pseudo_rng_count());
            EXPECT_EQ(live, keygentest::LiveBlocks()) << "the internal generator is released";
            ASSERT_EQ(1, BN_mod_sqr(check.get(), r.get(), p, ctx.get()));
            EXPECT_EQ(0, BN_cmp(check.get(), a.get()));
            // a times a non-residue is no square.
            Bn na(BN_new());
            ASSERT_EQ(1, BN_mod_mul(na.get(), a.get(), nonResidue.get(), p, ctx.get()));
            EXPECT_EQ(0, ZqEx_BN_mod_sqrt(r.get(), na.get(), p, ctx.get()));
        }
        Bn zero(BN_new()), r(BN_new());
        BN_zero(zero.get());
        EXPECT_EQ(1, ZqEx_BN_mod_sqrt(r.get(), zero.get(), p, ctx.get()));
        EXPECT_TRUE(BN_is_zero(r.get()));
    }
}

// Compressed points of the three curves are decoded through that root: the
// same point as the library's own decoding, both parities.
TEST_F(EcWhitebox, CompressedDecoding) {
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    for (int nid : {NID_secp192k1, NID_secp224k1, NID_secp384r1}) {
        EC_GROUP* g = EC_GROUP_new_by_curve_name(nid);
        for (int i = 0; i < 8; ++i) {
            Bn d(BN_new());
            BN_rand_range(d.get(), EC_GROUP_get0_order(g));
            EC_POINT* q = EC_POINT_new(g);
            EC_POINT* decoded = EC_POINT_new(g);
            ASSERT_EQ(1, EC_POINT_mul(g, q, d.get(), nullptr, nullptr, ctx.get()));
            unsigned char octets[100];
            const size_t n = EC_POINT_point2oct(g, q, POINT_CONVERSION_COMPRESSED, octets, sizeof octets, ctx.get());
            const uint64_t before = ZQ_drbg_pseudo_rng_count();
            ASSERT_EQ(1, ZqEx_EC_POINT_oct2point(g, decoded, octets, n, ctx.get()));
            EXPECT_EQ(0, EC_POINT_cmp(g, q, decoded, ctx.get()));
            EXPECT_EQ(before, ZQ_drbg_pseudo_rng_count()) << "no random draw for these curves";
            octets[0] ^= 1;  // the other parity: the negated point
            ASSERT_EQ(1, ZqEx_EC_POINT_oct2point(g, decoded, octets, n, ctx.get()));
            ASSERT_EQ(1, EC_POINT_invert(g, q, ctx.get()));
            EXPECT_EQ(0, EC_POINT_cmp(g, q, decoded, ctx.get()));
            EXPECT_EQ(0, ZqEx_EC_POINT_oct2point(g, decoded, octets, n - 1, ctx.get()));
            EC_POINT_free(q);
            EC_POINT_free(decoded);
        }
        EC_GROUP_free(g);
    }
}

TEST_F(EcWhitebox, DrbgPseudoRngRecord) {
    const long live = keygentest::LiveBlocks();
    RngInterface a{}, b{};
    const uint64_t before = ZQ_drbg_pseudo_rng_count();
    ASSERT_EQ(1, ZQ_drbg_pseudo_rng_new(&a));
    ASSERT_EQ(1, ZQ_drbg_pseudo_rng_new(&b));
    EXPECT_EQ(before + 2, ZQ_drbg_pseudo_rng_count());
    EXPECT_NE(nullptr, a.context);
    EXPECT_EQ(nullptr, a.Seed);
    EXPECT_EQ(nullptr, a.Bytes);
    EXPECT_EQ(nullptr, a.Status);
    EXPECT_EQ(1, a.Add(&a, "t", 1, 0.0));
    unsigned char x[48], y[48];
    EXPECT_EQ(-1, a.PseudoBytes(&a, x, 0)) << "a draw of 0 bytes fails";
    EXPECT_EQ(-1, a.PseudoBytes(&a, x, -1));
    ASSERT_EQ(1, a.PseudoBytes(&a, x, sizeof x));
    ASSERT_EQ(1, b.PseudoBytes(&b, y, sizeof y));
    EXPECT_NE(0, std::memcmp(x, y, sizeof x)) << "two objects, two nonces, two streams";
    // Drawn through the rule: pseudo draws work, strong draws find Bytes null.
    EXPECT_EQ(1, ZQ_rng_draw(&a, kZqRngPseudo, x, 16));
    EXPECT_EQ(0, ZQ_rng_draw(&a, kZqRngStrong, x, 16));
    // Cleanup destroys the object and clears the record.
    EXPECT_EQ(1, a.Cleanup(&a));
    EXPECT_EQ(1, b.Cleanup(&b));
    const RngInterface empty{};
    EXPECT_EQ(0, std::memcmp(&a, &empty, sizeof a));
    EXPECT_EQ(live, keygentest::LiveBlocks());
    EXPECT_EQ(-1, ZQ_drbg_pseudo_rng_new(nullptr));
}

// Creation goes through CryptoRngCreate and needs a working module.
TEST(EcWhiteboxModule, DrbgPseudoRngNeedsTheModule) {
    RngInterface r{};
    EXPECT_EQ(-1, ZQ_drbg_pseudo_rng_new(&r));
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, ZQ_drbg_pseudo_rng_create(&r));
    EXPECT_EQ(nullptr, r.context);
}

// The first object of a process: forked before any creation, parent and
// child each make their first object and draw; both streams are the same.
TEST(EcPseudoRngFirst, SameStreamInEveryProcess) {
    ASSERT_EQ(0u, ZQ_drbg_pseudo_rng_count()) << "must run in a process of its own";
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    auto firstDraw = [](unsigned char* out) {
        if (zq::module::CoreInitialize() != ZQ_S_OK) return false;
        RngInterface r{};
        const bool ok = ZQ_drbg_pseudo_rng_new(&r) == 1 && r.PseudoBytes(&r, out, 32) == 1;
        if (r.Cleanup != nullptr) r.Cleanup(&r);
        zq::module::CoreUninitialize();
        return ok;
    };
    unsigned char mine[32] = {}, theirs[32] = {};
    if (child == 0) {
        const bool ok = firstDraw(mine);
        _exit(ok && write(fds[1], mine, sizeof mine) == static_cast<ssize_t>(sizeof mine) ? 0 : 1);
    }
    ASSERT_TRUE(firstDraw(mine));
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(static_cast<ssize_t>(sizeof theirs), read(fds[0], theirs, sizeof theirs));
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(0, std::memcmp(mine, theirs, sizeof mine));
    EXPECT_EQ(1u, ZQ_drbg_pseudo_rng_count());
}

struct KeyBuffer {
    uint8_t bytes[24] = {};
    ZqEcKey* key = nullptr;
    void* pointer() const {
        void* p;
        std::memcpy(&p, bytes + 8, sizeof p);
        return p;
    }
};

ZQ_RESULT Generate(uint32_t curve, ZqRngContext* rng, KeyBuffer* k) {
    uint8_t pbuf[8];
    uint32_t size = 8;
    ZqEcParams* params = nullptr;
    ZQ_RESULT r = CryptoEcParamsCreate(ZQ_ALG_EC, curve, pbuf, &size, &params);
    if (r < 0) return r;
    size = sizeof k->bytes;
    return CryptoEcGenerateKey(params, rng, k->bytes, &size, &k->key);
}

TEST_F(EcWhitebox, GenerationAtTheEndOfTheReseedInterval) {
    for (uint32_t curve : {ZQ_EC_CURVE_SECP192K1, ZQ_EC_CURVE_SECP384R1}) {
        SCOPED_TRACE(curve);
        Context c;
        ASSERT_EQ(ZQ_S_OK, c.Create());
        // One generate short of the interval: one key (one draw) fits, the next does not.
        c.drbg()->reseedCounter = c.drbg()->reseedInterval - 1;
        KeyBuffer first, second;
        ASSERT_EQ(ZQ_S_OK, Generate(curve, c.h, &first));
        const long live = keygentest::LiveBlocks();
        EXPECT_EQ(ZQ_E_DRBG_RESEED_REQUIRED, Generate(curve, c.h, &second));
        EXPECT_EQ(nullptr, second.key);
        EXPECT_EQ(nullptr, second.pointer());
        EXPECT_EQ(ZQ_ALG_EC, second.bytes[0]);
        EXPECT_EQ(curve, second.bytes[4]);
        EXPECT_EQ(live, keygentest::LiveBlocks()) << "no library object left behind";
        // Reseeded, it generates again.
        const Bytes e = keygentest::Distinct(64, 0x33);
        ASSERT_EQ(ZQ_S_OK, CryptoRngReseed(c.h, e.data(), 64, nullptr, 0));
        ASSERT_EQ(ZQ_S_OK, Generate(curve, c.h, &second));
        EXPECT_EQ(ZQ_S_OK, CryptoEcKeyDestroy(first.key));
        EXPECT_EQ(ZQ_S_OK, CryptoEcKeyDestroy(second.key));
        EXPECT_EQ(ZQ_S_OK, CryptoRngDestroy(c.h));
        // A context that is no context any more: the draw and the queries fail.
        KeyBuffer third;
        EXPECT_EQ(ZQ_E_UNEXPECTED, Generate(curve, c.h, &third));
        EXPECT_EQ(nullptr, third.pointer());
    }
}

bool Contains(const std::vector<std::vector<uint8_t>>& blocks, const Bytes& needle) {
    for (const auto& b : blocks)
        if (std::search(b.begin(), b.end(), needle.begin(), needle.end()) != b.end()) return true;
    return false;
}

// The scalar and the shared secret do not survive in released memory, in
// either byte order (the library keeps numbers as little-endian words).
TEST_F(EcWhitebox, NoKeyMaterialInReleasedMemory) {
    for (uint32_t curve : {ZQ_EC_CURVE_SECP192K1, ZQ_EC_CURVE_SECP224K1, ZQ_EC_CURVE_SECP384R1}) {
        SCOPED_TRACE(curve);
        Context c;
        ASSERT_EQ(ZQ_S_OK, c.Create(static_cast<uint8_t>(curve)));
        const long live = keygentest::LiveBlocks();
        keygentest::StartCapture();
        KeyBuffer a, b;
        ASSERT_EQ(ZQ_S_OK, Generate(curve, c.h, &a));
        ASSERT_EQ(ZQ_S_OK, Generate(curve, c.h, &b));
        uint8_t scalar[64], pub[64], secret[64], blob[256];
        uint32_t scalarLength = sizeof scalar, pubLength = sizeof pub, secretLength = sizeof secret, blobLength = 256;
        ASSERT_EQ(ZQ_S_OK, CryptoEcGetPrivateKey(a.key, scalar, &scalarLength));
        ASSERT_EQ(ZQ_S_OK, CryptoEcGetPublicKey(b.key, pub, &pubLength));
        ASSERT_EQ(ZQ_S_OK, CryptoEcDeriveSecret(a.key, pub, pubLength, secret, &secretLength));
        ASSERT_EQ(ZQ_S_OK, CryptoEcExportState(a.key, ZQ_KEY_EXPORT_FULL, blob, &blobLength));
        KeyBuffer loaded;
        uint32_t size = sizeof loaded.bytes;
        ASSERT_EQ(ZQ_S_OK, CryptoEcImportState(blob, blobLength, loaded.bytes, &size, &loaded.key));
        EXPECT_EQ(ZQ_S_OK, CryptoEcKeyDestroy(loaded.key));
        EXPECT_EQ(ZQ_S_OK, CryptoEcKeyDestroy(a.key));
        EXPECT_EQ(ZQ_S_OK, CryptoEcKeyDestroy(b.key));
        const auto released = keygentest::StopCapture();
        EXPECT_EQ(live, keygentest::LiveBlocks()) << "every block released";
        ASSERT_GT(released.size(), 10u);
        const uint32_t c8 = curve == ZQ_EC_CURVE_SECP192K1 ? 24 : curve == ZQ_EC_CURVE_SECP224K1 ? 28 : 48;
        // The leading 16 bytes of each secret, as written and reversed.
        for (const Bytes& s : {Bytes(scalar, scalar + 16), Bytes(secret, secret + 16),
                               Bytes(scalar + scalarLength - 16, scalar + scalarLength),
                               Bytes(secret + c8 - 16, secret + c8)}) {
            Bytes reversed(s.rbegin(), s.rend());
            EXPECT_FALSE(Contains(released, s));
            EXPECT_FALSE(Contains(released, reversed));
        }
        EXPECT_EQ(ZQ_S_OK, CryptoRngDestroy(c.h));
    }
}

TEST(EcErrorState, GenerationAndTheSlots) {
    ASSERT_EQ(ZQ_S_OK, zq::module::CoreInitialize());
    Context c;
    ASSERT_EQ(ZQ_S_OK, c.Create());
    KeyBuffer k, failed;
    ASSERT_EQ(ZQ_S_OK, Generate(ZQ_EC_CURVE_SECP224K1, c.h, &k));
    // The next block repeats its predecessor: the output test fails inside
    // the generation and the module enters its error state.
    ZQ_test_drbg_repeat_next_block();
    uint8_t pbuf[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    uint32_t size = sizeof failed.bytes;
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE,
              CryptoEcGenerateKey(reinterpret_cast<ZqEcParams*>(pbuf), c.h, failed.bytes, &size, &failed.key));
    EXPECT_EQ(nullptr, failed.pointer());
    ASSERT_TRUE(zq::module::IsInErrorState());
    uint8_t out[64];
    uint32_t length = sizeof out, value = 0;
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoEcGetPublicKey(k.key, out, &length));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoEcGetPrivateKey(k.key, out, &length));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoEcGetInfo(k.key, 1, &value));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoEcExportState(k.key, 4, out, &length));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoEcImportState(out, sizeof out, out, &length, &k.key));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoEcDeriveSecret(k.key, out, 29, out, &length));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoEcParamsCreate(1, 1, out, &length, nullptr));
    RngInterface record{};
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, ZQ_drbg_pseudo_rng_create(&record));
    // Keys and parameters can still be wiped.
    EXPECT_EQ(ZQ_S_OK, CryptoEcKeyDestroy(k.key));
    EXPECT_EQ(ZQ_S_OK, CryptoEcParamsDestroy(reinterpret_cast<ZqEcParams*>(pbuf)));
    EXPECT_EQ(ZQ_S_OK, CryptoRngDestroy(c.h));
    zq::module::CoreUninitialize();
}

}  // namespace
