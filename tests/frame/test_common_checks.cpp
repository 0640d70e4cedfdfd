// The checks every slot makes first, across all families, through the export
// table: with the module not initialised every slot but the version and
// module-information slots answers ZQ_E_NOT_INITIALIZED before it looks at
// its handle or arguments; contexts held across the last uninitialise are
// refused until the next initialise and work again afterwards.
#include <cstring>
#include <functional>
#include <vector>

#include "zq_test_library.h"

namespace {

using zqtest::LoadedLibrary;

// Reads entry k as a raw pointer by byte offset, so the tests can ask whether a slot is filled
// without naming its member. Both formulas put slot 1 at byte 8 and then part: slot 5 lies at byte
// 40 with 8-byte pointers and at byte 24 with 4-byte ones. The caller must keep k inside the
// table; nothing here checks it.
const void* Slot(const CryptoExportTable* t, unsigned k) {
    const size_t offset = sizeof(void*) == 8 ? 8u * k : 4u * (k + 1);
    const void* p;
    // Copying the bytes avoids a cast from each slot's own function pointer type. A null result
    // means the slot is empty.
    std::memcpy(&p, reinterpret_cast<const uint8_t*>(t) + offset, sizeof p);
    return p;
}

// A caller buffer with room for any context.
struct Buffer {
    // The 64-bit elements give the buffer 8-byte alignment, and 1024 of them make 8192 bytes,
    // which is what size() returns. Copying the vector takes a full snapshot of a context's
    // memory.
    std::vector<uint64_t> words = std::vector<uint64_t>(1024, 0);
    void* data() { return words.data(); }
    uint32_t size() const { return static_cast<uint32_t>(words.size() * 8); }
    // Looks at the first n bytes, not words; n must not exceed size(), and n = 0 gives true.
    bool AllZero(uint32_t n) const {
        const auto* p = reinterpret_cast<const uint8_t*>(words.data());
        for (uint32_t i = 0; i < n; ++i)
            if (p[i] != 0) return false;
        return true;
    }
};

// Repeatable filler for keys, entropy and nonces. With seed 3 the bytes run 3, 10, 17 and so on,
// and byte 8 is 3 + 56 + 1 = 60. The i >> 3 term keeps the run from repeating after 256 bytes:
// byte 256 is 32 higher than byte 0.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + 7 * i + (i >> 3));
    return v;
}

// One live context of each family built through the table, in its own buffer.
struct Contexts {
    // The contexts live in these buffers, so the buffers must outlast each use of the handles
    // below, including uses after a destroy.
    Buffer db, mb, cb, rb;
    ZqDigestContext* d = nullptr;
    ZqMacContext* m = nullptr;
    ZqCipherContext* c = nullptr;
    ZqRngContext* r = nullptr;
    // Each size goes into its create call by address, holding the buffer's capacity of 8192. What
    // it holds after the call is the number of bytes the last test expects to be zero once the
    // context is destroyed.
    uint32_t dSize = 0, mSize = 0, cSize = 0, rSize = 0;

    static std::vector<uint8_t> CipherKey() {
        std::vector<uint8_t> k(16, 0);  // only the last seven bytes may carry bits
        // Sets bytes 9 to 15 to 0x3a up to 0x40 and leaves the nine before them zero.
        for (size_t i = 9; i < 16; ++i) k[i] = static_cast<uint8_t>(0x31 + i);
        return k;
    }

    // The module must be initialised first, or the create slots refuse; both callers run
    // CryptoInitialize just before. The four families do not depend on each other, so their order
    // here is free.
    void Create(const CryptoExportTable& t) {
        dSize = db.size();
        ASSERT_ZQ(ZQ_S_OK, t.CryptoDigestCreate(ZQ_DIGEST_SHA2, 256, db.data(), &dSize, &d));
        const std::vector<uint8_t> macKey = Pattern(20, 3);
        mSize = mb.size();
        ASSERT_ZQ(ZQ_S_OK, t.CryptoMacCreate(ZQ_DIGEST_SHA2, ZQ_MAC_VARIANT_HMAC, 256, macKey.data(), 20, mb.data(),
                                             &mSize, &m));
        const std::vector<uint8_t> key = CipherKey();
        cSize = cb.size();
        ASSERT_ZQ(ZQ_S_OK,
                  t.CryptoCipherCreate(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_ECB, 128, key.data(), 16, cb.data(), &cSize, &c));
        // The generator's limits are asked for first, so the entropy and nonce have exactly the
        // shortest lengths the module reports instead of fixed numbers that could fall below them.
        RngLimits l;
        ASSERT_ZQ(ZQ_S_OK, t.CryptoRngGetLimits(ZQ_RNG_HASH_SHA2, 256, &l));
        // Different seeds keep the two inputs apart: entropy starts 1, 8, 15 and the nonce 101,
        // 108, 115.
        const std::vector<uint8_t> e = Pattern(l.minEntropy, 1), n = Pattern(l.minNonce, 101);
        rSize = rb.size();
        ASSERT_ZQ(ZQ_S_OK, t.CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, e.data(), l.minEntropy, n.data(), l.minNonce,
                                             nullptr, 0, rb.data(), &rSize, &r));
    }

    // Works only while the module is initialised, since destroy is refused otherwise. The handle
    // members are deliberately left as they are: the tests go on to pass them as handles of
    // destroyed contexts.
    void Destroy(const CryptoExportTable& t) {
        ASSERT_ZQ(ZQ_S_OK, t.CryptoDigestDestroy(d));
        ASSERT_ZQ(ZQ_S_OK, t.CryptoMacDestroy(m));
        ASSERT_ZQ(ZQ_S_OK, t.CryptoCipherDestroy(c));
        ASSERT_ZQ(ZQ_S_OK, t.CryptoRngDestroy(r));
    }
};

// Arguments for every slot: the family handles, a foreign buffer standing in
// for the handles of families without a live context here, and scratch.
struct Args {
    // Borrowed, and without an initial value, so it has to be set before a row's call runs; most
    // rows read their handle through it.
    Contexts* ctx;
    // Both start zero-filled. foreign poses as a handle, while scratch is the memory offered to
    // create and import slots for a new context.
    Buffer foreign, scratch;
    uint8_t data[64] = {};
    uint8_t out[256] = {};
    // size and length start at 256, the size of out, and are passed by address, so a call may
    // change them. Where size describes scratch it understates the 8192 bytes there.
    uint32_t size = 256, length = 256, value = 0, a = 0, b = 0, k = 0, p = 0;
    RngLimits limits{};
    RsaKeyComponents components{};
    ZqDigestContext* dOut = nullptr;
    ZqMacContext* mOut = nullptr;
    ZqCipherContext* cOut = nullptr;
    ZqRngContext* rOut = nullptr;
    ZqAsymContext* aOut = nullptr;
    ZqEcParams* epOut = nullptr;
    ZqEcKey* ekOut = nullptr;
    // These three accessors hand out the same zero-filled buffer under different handle types. The
    // pointer is not null, but no context was ever created behind it.
    ZqAsymContext* asym() { return static_cast<ZqAsymContext*>(foreign.data()); }
    ZqEcParams* ecParams() { return static_cast<ZqEcParams*>(foreign.data()); }
    ZqEcKey* ecKey() { return static_cast<ZqEcKey*>(foreign.data()); }
};

// slot and call must refer to the same table entry: Present() checks the pointer at slot, while
// call goes through the typed member. If they differed, an empty entry could be called. The name
// serves only the failure messages.
struct SlotRow {
    unsigned slot;
    const char* name;
    std::function<ZQ_RESULT(const CryptoExportTable&, Args&)> call;
    // What the call gives once initialised with the same destroyed or foreign
    // handle; 0 where the answer depends on the family's argument checks.
    ZQ_RESULT initialised;
};

// The list is built once, on first use, and shared by the tests. The lambdas capture nothing, so
// whatever a call needs comes from the table and the Args passed in, and rows can run in any
// order.
const std::vector<SlotRow>& Rows() {
    using T = const CryptoExportTable&;
    // A row earns this code in one of three ways: the handle of a destroyed context, a null
    // pointer where one is required, or a parameter value the module does not know.
    const ZQ_RESULT BAD = ZQ_E_INVALID_ARG;
    static const std::vector<SlotRow> rows = {
        {5, "SetParameter", [](T t, Args&) { return t.CryptoSetParameter(ZQ_PARAM_RNG_MODE, 99); }, BAD},
        {6, "GetParameter", [](T t, Args&) { return t.CryptoGetParameter(7, nullptr); }, BAD},
        {7, "CipherCreate",
         [](T t, Args& a) {
             // The size pointer is null, unlike in Contexts::Create, so the initialised module is
             // expected to refuse the call and no context is left behind to destroy. The other
             // create rows that expect BAD do the same.
             return t.CryptoCipherCreate(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_ECB, 128, a.data, 16, a.scratch.data(), nullptr,
                                         &a.cOut);
         },
         BAD},
        {8, "CipherDestroy", [](T t, Args& a) { return t.CryptoCipherDestroy(a.ctx->c); }, BAD},
        {9, "CipherClearKey", [](T t, Args& a) { return t.CryptoCipherClearKey(a.ctx->c); }, BAD},
        {10, "CipherEncrypt",
         [](T t, Args& a) { return t.CryptoCipherEncrypt(a.ctx->c, a.data, 16, nullptr, 0, a.out, &a.length); }, BAD},
        {11, "CipherDecrypt",
         [](T t, Args& a) { return t.CryptoCipherDecrypt(a.ctx->c, a.data, 16, nullptr, 0, a.out, &a.length); }, BAD},
        {12, "CipherSetKey", [](T t, Args& a) { return t.CryptoCipherSetKey(a.ctx->c, a.data, 16); }, BAD},
        {13, "CipherGetStateInfo",
         [](T t, Args& a) { return t.CryptoCipherGetStateInfo(a.data, sizeof a.data, &a.a, &a.b, &a.k, &a.p); }, 0},
        {14, "CipherImportState",
         [](T t, Args& a) { return t.CryptoCipherImportState(a.data, sizeof a.data, a.scratch.data(), &a.size, &a.cOut); },
         0},
        {15, "CipherExportState", [](T t, Args& a) { return t.CryptoCipherExportState(a.ctx->c, a.out, &a.size); },
         BAD},
        {16, "CipherGetKey", [](T t, Args& a) { return t.CryptoCipherGetKey(a.ctx->c, a.out, &a.length); }, BAD},
        {17, "CipherCompare", [](T t, Args& a) { return t.CryptoCipherCompare(a.ctx->c, a.ctx->c); }, BAD},
        {18, "CipherGenerateKey",
         [](T t, Args& a) {
             // The generator handle belongs to a destroyed context. The 0 below takes the row out
             // of the initialised pass, so only its answer before initialisation is tested.
             return t.CryptoCipherGenerateKey(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_ECB, 128, a.ctx->r, a.out, &a.length);
         },
         0},
        {19, "CipherGetInfo", [](T t, Args& a) { return t.CryptoCipherGetInfo(a.ctx->c, 1, &a.value); }, BAD},
        {20, "Pbkdf2Derive",
         [](T t, Args& a) { return t.CryptoPbkdf2Derive(a.ctx->m, a.data, 8, a.data, 8, 1, a.out, 32); }, BAD},
        {21, "MacCreate",
         [](T t, Args& a) {
             return t.CryptoMacCreate(ZQ_DIGEST_SHA2, 0, 256, a.data, 8, a.scratch.data(), nullptr, &a.mOut);
         },
         BAD},
        {22, "MacInit", [](T t, Args& a) { return t.CryptoMacInit(a.ctx->m, a.data, 8); }, BAD},
        {23, "MacDestroy", [](T t, Args& a) { return t.CryptoMacDestroy(a.ctx->m); }, BAD},
        {24, "MacUpdate", [](T t, Args& a) { return t.CryptoMacUpdate(a.ctx->m, a.data, 3); }, BAD},
        {25, "MacFinal", [](T t, Args& a) { return t.CryptoMacFinal(a.ctx->m, a.out, 32); }, BAD},
        {26, "MacGetInfo", [](T t, Args& a) { return t.CryptoMacGetInfo(a.ctx->m, ZQ_MAC_INFO_BITS, &a.value); }, BAD},
        {27, "DigestCreate",
         [](T t, Args& a) { return t.CryptoDigestCreate(ZQ_DIGEST_SHA2, 256, a.scratch.data(), nullptr, &a.dOut); },
         BAD},
        {28, "DigestReset", [](T t, Args& a) { return t.CryptoDigestReset(a.ctx->d); }, BAD},
        {29, "DigestDestroy", [](T t, Args& a) { return t.CryptoDigestDestroy(a.ctx->d); }, BAD},
        {30, "DigestUpdate", [](T t, Args& a) { return t.CryptoDigestUpdate(a.ctx->d, a.data, 3); }, BAD},
        {31, "DigestFinal", [](T t, Args& a) { return t.CryptoDigestFinal(a.ctx->d, a.out, 32); }, BAD},
        {32, "DigestGetInfo",
         [](T t, Args& a) { return t.CryptoDigestGetInfo(a.ctx->d, ZQ_DIGEST_INFO_BITS, &a.value); }, BAD},
        {33, "RngCreate",
         [](T t, Args& a) {
             // The entropy and nonce lengths are fixed at 64 and 16 here, without asking for the
             // limits, because the row expects a refusal and never a working generator.
             return t.CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, a.data, 64, a.data, 16, nullptr, 0, a.scratch.data(),
                                      nullptr, &a.rOut);
         },
         BAD},
        {34, "RngGetLimits", [](T t, Args& a) { return t.CryptoRngGetLimits(ZQ_RNG_HASH_SHA2, 256, &a.limits); },
         ZQ_S_OK},
        {35, "RngReseed", [](T t, Args& a) { return t.CryptoRngReseed(a.ctx->r, a.data, 64, nullptr, 0); }, BAD},
        {36, "RngDestroy", [](T t, Args& a) { return t.CryptoRngDestroy(a.ctx->r); }, BAD},
        {37, "RngGenerate",
         [](T t, Args& a) { return t.CryptoRngGenerate(a.ctx->r, nullptr, 0, 8, a.out, nullptr); }, BAD},
        {38, "RngGetInfo",
         [](T t, Args& a) { return t.CryptoRngGetInfo(a.ctx->r, ZQ_RNG_INFO_STRENGTH, &a.value); }, BAD},
        // The RSA key-context slots check the RSA switch (off here) before the handle.
        {39, "AsymGenerateKey",
         [](T t, Args& a) { return t.CryptoAsymGenerateKey(ZQ_ALG_RSA, 512, 65537, a.ctx->r, a.out, &a.size); },
         ZQ_E_DISABLED},
        {40, "AsymCreate",
         [](T t, Args& a) {
             // There is no handle to check in this slot. The key blob is just 64 zero bytes, so
             // the expected ZQ_E_DISABLED shows that the switch answers before the blob is judged.
             return t.CryptoAsymCreate(ZQ_ALG_RSA, 0, a.data, sizeof a.data, a.scratch.data(), &a.size, &a.aOut);
         },
         ZQ_E_DISABLED},
        {41, "AsymDestroy", [](T t, Args& a) { return t.CryptoAsymDestroy(a.asym()); }, ZQ_E_DISABLED},
        {42, "AsymExportKey",
         [](T t, Args& a) { return t.CryptoAsymExportKey(a.asym(), ZQ_KEY_EXPORT_PUBLIC, a.out, &a.size); },
         ZQ_E_DISABLED},
        {43, "AsymEncrypt",
         [](T t, Args& a) {
             return t.CryptoAsymEncrypt(a.asym(), 0, a.data, 16, a.data, &a.length, a.out, &a.size);
         },
         ZQ_E_DISABLED},
        {44, "AsymDecrypt", [](T t, Args& a) { return t.CryptoAsymDecrypt(a.asym(), 0, a.data, 64, a.out, &a.size); },
         ZQ_E_DISABLED},
        {45, "AsymExportState",
         [](T t, Args& a) { return t.CryptoAsymExportState(a.asym(), ZQ_KEY_EXPORT_PUBLIC, a.out, &a.size); },
         ZQ_E_DISABLED},
        {46, "AsymImportState",
         [](T t, Args& a) {
             return t.CryptoAsymImportState(a.data, sizeof a.data, a.scratch.data(), &a.size, &a.aOut);
         },
         ZQ_E_DISABLED},
        {47, "AsymGetInfo",
         [](T t, Args& a) { return t.CryptoAsymGetInfo(a.asym(), 0, ZQ_ASYM_INFO_KEY_BITS, &a.value); },
         ZQ_E_DISABLED},
        {50, "RsaBlobBuild",
         [](T t, Args& a) { return t.CryptoRsaBlobBuild(nullptr, CryptoBuffer{a.out, sizeof a.out}, &a.size); }, BAD},
        {51, "RsaBlobParse",
         [](T t, Args& a) { return t.CryptoRsaBlobParse(CryptoBuffer{nullptr, 0}, &a.components); }, BAD},
        {52, "EcParamsCreate",
         [](T t, Args& a) {
             return t.CryptoEcParamsCreate(ZQ_ALG_EC, ZQ_EC_CURVE_SECP384R1, a.scratch.data(), nullptr, &a.epOut);
         },
         BAD},
        {53, "EcGenerateKey",
         [](T t, Args& a) {
             // Two bad handles go in at once, the zero-filled buffer as parameters and the
             // destroyed generator, so the row leaves the initialised answer open.
             return t.CryptoEcGenerateKey(a.ecParams(), a.ctx->r, a.scratch.data(), &a.size, &a.ekOut);
         },
         0},
        {54, "EcGetInfo", [](T t, Args& a) { return t.CryptoEcGetInfo(a.ecKey(), ZQ_EC_INFO_FIELD_BITS, &a.value); },
         0},
        {55, "EcExportState",
         [](T t, Args& a) { return t.CryptoEcExportState(a.ecKey(), ZQ_KEY_EXPORT_PUBLIC, a.out, &a.size); }, 0},
        {56, "EcImportState",
         [](T t, Args& a) {
             return t.CryptoEcImportState(a.data, sizeof a.data, a.scratch.data(), &a.size, &a.ekOut);
         },
         0},
        {57, "EcGetPublicKey", [](T t, Args& a) { return t.CryptoEcGetPublicKey(a.ecKey(), a.out, &a.length); }, 0},
        {58, "EcGetPrivateKey", [](T t, Args& a) { return t.CryptoEcGetPrivateKey(a.ecKey(), a.out, &a.length); },
         0},
        {59, "EcDeriveSecret",
         [](T t, Args& a) { return t.CryptoEcDeriveSecret(a.ecKey(), a.data, 49, a.out, &a.length); }, 0},
        {60, "EcKeyDestroy", [](T t, Args& a) { return t.CryptoEcKeyDestroy(a.ecKey()); }, 0},
        {61, "EcParamsDestroy", [](T t, Args& a) { return t.CryptoEcParamsDestroy(a.ecParams()); }, 0},
    };
    return rows;
}

// Tables may leave slots empty, and calling one would jump through a null pointer, so the loops
// ask this before each call.
bool Present(const CryptoExportTable* t, const SlotRow& row) { return Slot(t, row.slot) != nullptr; }

// Every slot of the table that can be called has a row here.
TEST(CommonChecks, EveryPresentSlotHasARow) {
    LoadedLibrary lib;
    const CryptoExportTable* t = lib.table();
    ASSERT_NE(t, nullptr);
    // The rows cover 5 to 47 and 50 to 61. Should slot 48, 49 or 62 ever be filled, this test
    // fails until a row is added. It only reads pointers, so the module need not be initialised.
    for (unsigned k = 5; k <= 62; ++k) {
        if (Slot(t, k) == nullptr) continue;
        bool found = false;
        for (const SlotRow& row : Rows()) found = found || row.slot == k;
        EXPECT_TRUE(found) << "slot " << k << " is filled but has no row";
    }
}

// Destroyed handles with the module not initialised: the first check decides.
TEST(CommonChecks, NotInitialisedComesFirstInEverySlot) {
    LoadedLibrary lib;
    const CryptoExportTable* t = lib.table();
    ASSERT_NE(t, nullptr);
    // The contexts are created and destroyed while the module is still initialised, which leaves
    // handles that are bad for a second reason. If a slot checked its handle first, it would
    // answer ZQ_E_INVALID_ARG and the loop below would catch it.
    Contexts ctx;
    ASSERT_ZQ(ZQ_S_OK, t->CryptoInitialize());
    ctx.Create(*t);
    ctx.Destroy(*t);
    ASSERT_ZQ(ZQ_S_OK, t->CryptoUninitialize());

    unsigned called = 0;
    for (const SlotRow& row : Rows()) {
        if (!Present(t, row)) continue;
        // Fresh arguments for each row keep a length or output pointer changed by one call from
        // reaching the next.
        Args a;
        a.ctx = &ctx;
        EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, row.call(*t, a)) << "slot " << row.slot << " " << row.name;
        ++called;
    }
    // Slots 5 to 38 are 38 - 5 + 1 = 34 rows. Without this bound a table with empty slots would
    // pass, because absent rows are skipped silently.
    EXPECT_GE(called, 34u);  // slots 5 to 38 at least: frame, cipher, PBKDF2, MAC, digest, RNG

    // Initialised, the same calls reach the switch, the handle or the arguments.
    ASSERT_ZQ(ZQ_S_OK, t->CryptoInitialize());
    for (const SlotRow& row : Rows()) {
        // The same destroyed handles are used again, now with the module initialised, so each
        // remaining row has to give its own code. This shows that the earlier refusals came from
        // the module state and not from the arguments.
        if (!Present(t, row) || row.initialised == 0) continue;
        Args a;
        a.ctx = &ctx;
        EXPECT_ZQ(row.initialised, row.call(*t, a)) << "slot " << row.slot << " " << row.name;
    }
    EXPECT_ZQ(ZQ_S_OK, t->CryptoUninitialize());
}

// Live contexts across the last uninitialise: refused with
// ZQ_E_NOT_INITIALIZED (destroy included) and untouched; usable again after
// the next initialise.
TEST(CommonChecks, HeldContextsSleepUntilTheNextInitialise) {
    LoadedLibrary lib;
    const CryptoExportTable* t = lib.table();
    ASSERT_NE(t, nullptr);
    Contexts ctx;
    ASSERT_ZQ(ZQ_S_OK, t->CryptoInitialize());
    ctx.Create(*t);
    // Gives the digest some state to lose, so that the final value after the pause can show
    // whether it survived.
    ASSERT_ZQ(ZQ_S_OK, t->CryptoDigestUpdate(ctx.d, "abc", 3));
    ASSERT_ZQ(ZQ_S_OK, t->CryptoUninitialize());

    // Whole buffers are copied, all 8192 bytes each, so a stray write beyond the context's own
    // size would show up too.
    const std::vector<uint64_t> before[4] = {ctx.db.words, ctx.mb.words, ctx.cb.words, ctx.rb.words};
    uint32_t v = 0;
    uint8_t out[64];
    // A final or destroy that did its work and then reported the error would change the buffer,
    // and the comparisons below would catch it.
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, t->CryptoDigestFinal(ctx.d, out, 32));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, t->CryptoDigestDestroy(ctx.d));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, t->CryptoMacUpdate(ctx.m, "abc", 3));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, t->CryptoMacDestroy(ctx.m));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, t->CryptoCipherGetInfo(ctx.c, ZQ_CIPHER_INFO_MODE, &v));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, t->CryptoCipherDestroy(ctx.c));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, t->CryptoRngGenerate(ctx.r, nullptr, 0, 8, out, nullptr));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, t->CryptoRngDestroy(ctx.r));
    EXPECT_EQ(ctx.db.words, before[0]);
    EXPECT_EQ(ctx.mb.words, before[1]);
    EXPECT_EQ(ctx.cb.words, before[2]);
    EXPECT_EQ(ctx.rb.words, before[3]);

    ASSERT_ZQ(ZQ_S_OK, t->CryptoInitialize());
    // The digest kept what it had absorbed before the pause.
    uint8_t digest[32];
    // Gives the right hash only if neither the pause nor the refused final and destroy disturbed
    // the absorbed bytes.
    EXPECT_ZQ(ZQ_S_OK, t->CryptoDigestFinal(ctx.d, digest, 32));
    static const uint8_t kAbc[4] = {0xba, 0x78, 0x16, 0xbf};  // SHA-256("abc") begins so
    EXPECT_EQ(0, std::memcmp(digest, kAbc, 4));
    EXPECT_ZQ(ZQ_S_OK, t->CryptoMacUpdate(ctx.m, "abc", 3));
    EXPECT_ZQ(ZQ_S_OK, t->CryptoCipherGetInfo(ctx.c, ZQ_CIPHER_INFO_MODE, &v));
    EXPECT_EQ(v, ZQ_CIPHER_MODE_ECB);
    EXPECT_ZQ(ZQ_S_OK, t->CryptoRngGenerate(ctx.r, nullptr, 0, 8, out, nullptr));
    // Has to come before the closing uninitialise, after which destroy would be refused and the
    // contexts would stay in their buffers.
    ctx.Destroy(*t);
    // Destroy must wipe the context, not merely mark it dead. The sizes are those left by the
    // create calls, so bytes past them are not judged.
    EXPECT_TRUE(ctx.db.AllZero(ctx.dSize));
    EXPECT_TRUE(ctx.mb.AllZero(ctx.mSize));
    EXPECT_TRUE(ctx.cb.AllZero(ctx.cSize));
    EXPECT_TRUE(ctx.rb.AllZero(ctx.rSize));
    // Destroyed: a second destroy fails validation.
    EXPECT_ZQ(ZQ_E_INVALID_ARG, t->CryptoDigestDestroy(ctx.d));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, t->CryptoMacDestroy(ctx.m));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, t->CryptoCipherDestroy(ctx.c));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, t->CryptoRngDestroy(ctx.r));
    EXPECT_ZQ(ZQ_S_OK, t->CryptoUninitialize());
}

}  // namespace
