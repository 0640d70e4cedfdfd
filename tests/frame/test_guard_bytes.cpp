// Guard bytes around everything a slot may write: each output, each size
// and handle, and each context buffer lies in caller memory between two
// runs of canary bytes, and every call, on its success and its failure
// paths, is followed by a check of all of them. Slots with a negotiated
// size run with the exact size, one byte short and one byte more; on a
// short size nothing is written, and behind the length in use nothing is.
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include <gtest/gtest-spi.h>

#include "zq_rsa_key_blob.h"
#include "zq_test_library.h"

namespace {

using zqtest::Bytes;

constexpr size_t kGuard = 32;
constexpr uint8_t kCanary = 0xC3;
// The fill differs from both zero and the canary, so zeroing a region counts as writing it. A byte
// written with the same value as was there before cannot be noticed.
constexpr uint8_t kFill = 0x5A;

// Caller memory handed out in regions, each between two guards. Regions
// start on 16-byte boundaries and never move.
class Arena {
public:
    // Rounds up to a 16-byte boundary while leaving at least 32 bytes for the guard in front. From
    // an aligned start, a first region of 5 bytes begins at offset 32 and its rear guard ends at
    // 69; the next begins at (69 + 47) rounded down, 112, with its front guard at 80 to 111.
    uint8_t* Take(size_t n) {
        auto at = reinterpret_cast<uintptr_t>(mem_.data()) + used_;
        at = (at + kGuard + 15) & ~static_cast<uintptr_t>(15);
        auto* p = reinterpret_cast<uint8_t*>(at);
        // The end includes the rear guard, so the next region's front guard can never share bytes
        // with this one.
        const size_t end = static_cast<size_t>(p - mem_.data()) + n + kGuard;
        if (end > mem_.size()) {
            ADD_FAILURE() << "arena full";
            return nullptr;
        }
        std::memset(p - kGuard, kCanary, kGuard);
        std::memset(p, kFill, n);
        std::memset(p + n, kCanary, kGuard);
        // Recorded only once both guards are written, because Check reads the guards of each
        // recorded region.
        regions_.push_back({p, n});
        used_ = end;
        return p;
    }
    template <typename V>
    V* Value(V v) {
        // A small in/out value gets a guarded region of its own, so a slot that writes a wider
        // type than sizeof(V) damages the guard behind it. The 16-byte boundary also makes the
        // cast pointer aligned for the values used here.
        auto* p = Take(sizeof(V));
        std::memcpy(p, &v, sizeof v);
        return reinterpret_cast<V*>(p);
    }
    // Every guard intact; counts the guards checked.
    void Check(const std::string& where, unsigned* checks) const {
        for (const auto& r : regions_) {
            for (const uint8_t* g : {r.first - kGuard, r.first + r.second}) {
                bool intact = true;
                // The whole guard is folded into one flag, so a damaged guard gives one failure
                // rather than one for each byte. Each region adds two to the count.
                for (size_t i = 0; i < kGuard; ++i) intact = intact && g[i] == kCanary;
                EXPECT_TRUE(intact) << where << ": a guard " << (g < r.first ? "before" : "after") << " a region of "
                                    << r.second << " bytes was written";
                ++*checks;
            }
        }
    }
    // Looks at the half-open range from `from` up to `to`; an empty range counts as untouched.
    static bool Untouched(const uint8_t* p, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (p[i] != kFill) return false;
        return true;
    }

private:
    // The parentheses ask for 65536 zero bytes; braces would make a list with one element. The
    // vector is never resized, which keeps the pointers handed out valid for the life of the
    // arena.
    std::vector<uint8_t> mem_ = std::vector<uint8_t>(1 << 16);
    // Offset just past the last rear guard, where the search for the next region starts.
    size_t used_ = 0;
    std::vector<std::pair<uint8_t*, size_t>> regions_;
};

using T = const CryptoExportTable&;

// What the rows share: keys, seeds, blobs, and contexts built in an arena.
struct Fx {
    // Set by Build, along with the seeds, blobs and states below. The context helpers depend on
    // them, so none may be called before Build has filled what it uses.
    const CryptoExportTable* t = nullptr;
    Bytes cipherKey = Bytes(16, 0), xtsKey = Bytes(32, 0), macKey = Bytes(20, 0x33), entropy, nonce, rsaBlob, data = Bytes(64, 0);
    Bytes cipherState, asymState, ecState, ecPeer, rsaCiphertext, random = Bytes(64, 0x17);
    // Filled by parsing rsaBlob in Build; the RsaBlobBuild row turns it back into a blob.
    RsaKeyComponents components{};

    // Negotiates a context's size and creates it in a guarded region of
    // exactly that size.
    template <typename H>
    H* Create(Arena& a, const std::function<ZQ_RESULT(void*, uint32_t*, H**)>& create) {
        // The first call passes no buffer and learns the size, the second gets a region of exactly
        // that size. Buffer, size and handle all lie in the arena, so Check covers them as well.
        // The context lives in the arena and must not be used after it. H cannot be deduced from a
        // lambda, so callers name it.
        uint32_t n = 0;
        H* ignored = nullptr;
        EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, create(nullptr, &n, &ignored));
        uint8_t* buffer = a.Take(n);
        uint32_t* size = a.Value(n);
        H** h = a.Value<H*>(nullptr);
        EXPECT_ZQ(ZQ_S_OK, create(buffer, size, h));
        return *h;
    }
    // The 256 bits chosen here and in Mac fix the 32-byte length that the DigestFinal and MacFinal
    // rows accept.
    ZqDigestContext* Digest(Arena& a) {
        return Create<ZqDigestContext>(a, [this](void* b, uint32_t* s, ZqDigestContext** h) {
            return t->CryptoDigestCreate(ZQ_DIGEST_SHA2, 256, b, s, h);
        });
    }
    ZqMacContext* Mac(Arena& a) {
        return Create<ZqMacContext>(a, [this](void* b, uint32_t* s, ZqMacContext** h) {
            return t->CryptoMacCreate(ZQ_DIGEST_SHA2, ZQ_MAC_VARIANT_HMAC, 256, macKey.data(), 20, b, s, h);
        });
    }
    ZqCipherContext* Cipher(Arena& a, uint32_t mode = ZQ_CIPHER_MODE_CBC) {
        return Create<ZqCipherContext>(a, [this, mode](void* b, uint32_t* s, ZqCipherContext** h) {
            return t->CryptoCipherCreate(ZQ_CIPHER_AES, mode, 128, cipherKey.data(), 16, b, s, h);
        });
    }
    ZqRngContext* Rng(Arena& a) {
        return Create<ZqRngContext>(a, [this](void* b, uint32_t* s, ZqRngContext** h) {
            return t->CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, entropy.data(), static_cast<uint32_t>(entropy.size()),
                                      nonce.data(), static_cast<uint32_t>(nonce.size()), nullptr, 0, b, s, h);
        });
    }
    // The arena gives back only the buffer. Whoever calls this must also pass the context to
    // CryptoAsymDestroy, which releases what the key holds outside it; EcKey has the same rule
    // with CryptoEcKeyDestroy.
    ZqAsymContext* Asym(Arena& a) {
        return Create<ZqAsymContext>(a, [this](void* b, uint32_t* s, ZqAsymContext** h) {
            return t->CryptoAsymCreate(ZQ_ALG_RSA, 0, rsaBlob.data(), static_cast<uint32_t>(rsaBlob.size()), b, s, h);
        });
    }
    ZqEcParams* EcParams(Arena& a) {
        return Create<ZqEcParams>(a, [this](void* b, uint32_t* s, ZqEcParams** h) {
            return t->CryptoEcParamsCreate(ZQ_ALG_EC, ZQ_EC_CURVE_SECP224K1, b, s, h);
        });
    }
    // The import leaves the size as passed: the key object is 8 + a pointer.
    ZqEcKey* EcKey(Arena& a) {
        // Taken at the known size rather than through Create's size query: 16 bytes with 8-byte
        // pointers, 12 with 4-byte ones.
        uint8_t* buffer = a.Take(8 + sizeof(void*));
        uint32_t* size = a.Value(static_cast<uint32_t>(8 + sizeof(void*)));
        ZqEcKey** h = a.Value<ZqEcKey*>(nullptr);
        EXPECT_ZQ(ZQ_S_OK, t->CryptoEcImportState(ecState.data(), static_cast<uint32_t>(ecState.size()), buffer, size,
                                                  h));
        return *h;
    }

    // The order matters, since later steps use earlier results: the keys and the generator's
    // limits come first, then the seed, then the contexts, and last the states and ciphertext
    // exported from them. Failures here are fatal but leave only Build, so the test has to ask for
    // them afterwards.
    void Build(T table) {
        t = &table;
        for (size_t i = 9; i < 16; ++i) cipherKey[i] = static_cast<uint8_t>(0x31 + i);
        // Two key pieces, each with no more than its last seven bytes set.
        for (size_t i = 9; i < 16; ++i) xtsKey[i] = static_cast<uint8_t>(0x41 + i);
        // The second piece starts from another value (0x8A at byte 25 against 0x4A at byte 9), so
        // the two halves of the key differ.
        for (size_t i = 25; i < 32; ++i) xtsKey[i] = static_cast<uint8_t>(0x71 + i);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(3 * i + 1);
        RngLimits l{};
        ASSERT_ZQ(ZQ_S_OK, t->CryptoRngGetLimits(ZQ_RNG_HASH_SHA2, 256, &l));
        // Entropy and nonce are made exactly as long as the reported minimum. The cast wraps the
        // pattern: byte 37 would be 7 * 37 + 1 = 260, stored as 4.
        entropy.resize(l.minEntropy);
        for (size_t i = 0; i < entropy.size(); ++i) entropy[i] = static_cast<uint8_t>(7 * i + 1);
        nonce.assign(l.minNonce, 0);
        for (size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<uint8_t>(5 * i + 100);
        rsaBlob = zqtest::VectorRsaKeyBlob();
        // The contexts made below end with this arena. What the rows need later is copied into the
        // members, and the keys are destroyed before Build returns.
        Arena a;
        Bytes out(2048);
        uint32_t n = static_cast<uint32_t>(out.size());
        // n goes in as the room available and comes back as the length written, so the state is
        // cut to n bytes and n is set anew before the next call that uses it.
        ASSERT_ZQ(ZQ_S_OK, t->CryptoCipherExportState(Cipher(a), out.data(), &n));
        cipherState.assign(out.begin(), out.begin() + n);
        ZqAsymContext* asym = Asym(a);
        n = static_cast<uint32_t>(out.size());
        ASSERT_ZQ(ZQ_S_OK, t->CryptoAsymExportState(asym, ZQ_KEY_EXPORT_FULL, out.data(), &n));
        asymState.assign(out.begin(), out.begin() + n);
        // Both lengths are in/out as well and start at the full 64 bytes of random and
        // rsaCiphertext. The 20-byte message encrypted here is what the AsymDecrypt row gets back.
        uint32_t rl = 64, ol = 64;
        rsaCiphertext.assign(64, 0);
        ASSERT_ZQ(ZQ_S_OK, t->CryptoAsymEncrypt(asym, ZQ_RSA_PAD_OAEP, data.data(), 20, random.data(), &rl,
                                                rsaCiphertext.data(), &ol));
        ASSERT_ZQ(ZQ_S_OK, t->CryptoAsymDestroy(asym));
        ASSERT_ZQ(ZQ_S_OK, t->CryptoRsaBlobParse(CryptoBuffer{rsaBlob.data(), static_cast<uint32_t>(rsaBlob.size())},
                                                 &components));
        uint8_t params[8], key[16], peer[16];
        ZqEcParams* p = nullptr;
        ZqEcKey *k = nullptr, *q = nullptr;
        n = 8;
        ASSERT_ZQ(ZQ_S_OK, t->CryptoEcParamsCreate(ZQ_ALG_EC, ZQ_EC_CURVE_SECP224K1, params, &n, &p));
        n = 16;
        ASSERT_ZQ(ZQ_S_OK, t->CryptoEcGenerateKey(p, Rng(a), key, &n, &k));
        n = 16;
        // Of this second key only the public part is kept, as the peer for EcDeriveSecret; the
        // first one is kept as a full state, from which EcKey imports a new key for each row call.
        ASSERT_ZQ(ZQ_S_OK, t->CryptoEcGenerateKey(p, Rng(a), peer, &n, &q));
        n = static_cast<uint32_t>(out.size());
        ASSERT_ZQ(ZQ_S_OK, t->CryptoEcExportState(k, ZQ_KEY_EXPORT_FULL, out.data(), &n));
        ecState.assign(out.begin(), out.begin() + n);
        n = static_cast<uint32_t>(out.size());
        ASSERT_ZQ(ZQ_S_OK, t->CryptoEcGetPublicKey(q, out.data(), &n));
        ecPeer.assign(out.begin(), out.begin() + n);
        ASSERT_ZQ(ZQ_S_OK, t->CryptoEcKeyDestroy(k));
        ASSERT_ZQ(ZQ_S_OK, t->CryptoEcKeyDestroy(q));
    }
};

// Where a call's output went, for the checks behind the length in use.
struct Probe {
    // Stays null for a size query and in the Fixed rows, which leave the probe alone.
    uint8_t* out = nullptr;
    // Points into the arena of the same call, so it must be read before that arena goes away.
    uint32_t* size = nullptr;
    // Releases what a successful call made (heap blocks behind a key).
    std::function<void()> release;
};

enum class Kind {
    Negotiated,  // in/out size: exact, one short, one more, after a query
    Exact,       // the caller names the output length, which must be exact
    Fixed        // outputs of a fixed size
};

// The slot number only labels and groups the results; the call itself names the function to run. A
// call may run several times, each time with a new arena, so it must build its contexts anew. A
// capacity of 0 asks for a size query in the Negotiated rows and means nothing in the Fixed ones.
struct Row {
    unsigned slot;
    const char* name;
    Kind kind;
    // Builds its arguments in the arena, with `capacity` bytes of output.
    std::function<ZQ_RESULT(Fx&, Arena&, uint32_t capacity, Probe&)> call;
    uint32_t exact = 0;           // Exact kind: the one length accepted
    // Without this the runner would take the returned capacity as the length in use and could not
    // see a write into the spare byte.
    bool lengthStays = false;     // the in/out length keeps the capacity on success
    bool shortWritesNothing = true;
};

// Unlike Fx::Create this makes a single call and hands its result back unchecked, because the
// runner decides what to expect for each capacity. The probe is filled before the call, so it can
// be used after a refusal too.
template <typename H>
ZQ_RESULT CreateInto(Arena& a, uint32_t cap, Probe& p, const std::function<ZQ_RESULT(void*, uint32_t*, H**)>& f) {
    p.out = cap == 0 ? nullptr : a.Take(cap);
    p.size = a.Value(cap);
    H** h = a.Value<H*>(nullptr);
    return f(p.out, p.size, h);
}

std::vector<Row> Rows() {
    // Captures nothing and is copied into the rows, which outlive this function; capturing it by
    // reference would leave them with a dangling lambda.
    const auto out = [](Arena& a, uint32_t cap, Probe& p) {
        p.out = cap == 0 ? nullptr : a.Take(cap);
        p.size = a.Value(cap);
    };
    return {
        {1, "GetVersion", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) {
             return f.t->CryptoGetVersion(a.Value<uint16_t>(0), a.Value<uint16_t>(0), a.Value<uint16_t>(0),
                                          a.Value<uint16_t>(0));
         }},
        // The record's size field is the negotiated size here: shorter is
        // refused untouched, longer is zeroed up to the size it gives.
        {2, "GetModuleInfo", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) {
             // Tries all three sizes in one call, since the size travels inside the record and not
             // through the capacity. Each record has its own region, so the guards sit right
             // behind 22, 21 and 23 bytes when pointers take 8 bytes.
             ZQ_RESULT last = ZQ_S_OK;
             const uint32_t record = sizeof(void*) == 8 ? 22 : 18;
             for (uint32_t n : {record, record - 1, record + 1}) {
                 auto* info = a.Take(n);
                 std::memcpy(info, &n, 4);
                 const ZQ_RESULT r = f.t->CryptoGetModuleInfo(reinterpret_cast<CryptoModuleInfo*>(info));
                 EXPECT_ZQ(n < record ? ZQ_E_BUFFER_TOO_SMALL : ZQ_S_OK, r) << "record of " << n;
                 if (n < record) {
                     // The check starts at byte 4 because the first four bytes hold the size
                     // written above, not the fill.
                     EXPECT_TRUE(Arena::Untouched(info, 4, n));
                 }
                 if (n > record) {
                     // In the longer record the extra byte, at offset 22 or 18, was filled with
                     // 0x5A, so reading 0 shows that it was cleared.
                     EXPECT_EQ(0, info[record]);
                 }
                 // The short record's refusal was checked above and is expected, so it must not
                 // become the result; the runner wants ZQ_S_OK from a Fixed row.
                 last = n < record ? last : r;
             }
             return last;
         }},
        {6, "GetParameter", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) { return f.t->CryptoGetParameter(ZQ_PARAM_FLAVOUR, a.Value(0u)); }},
        {7, "CipherCreate", Kind::Negotiated,
         [](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             return CreateInto<ZqCipherContext>(a, cap, p, [&f](void* b, uint32_t* s, ZqCipherContext** h) {
                 // XTS takes two AES keys, hence 32 bytes of key for a strength of 128 bits.
                 return f.t->CryptoCipherCreate(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_XTS, 128, f.xtsKey.data(), 32, b, s, h);
             });
         }},
        {8, "CipherDestroy", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) { return f.t->CryptoCipherDestroy(f.Cipher(a)); }},
        {9, "CipherClearKey", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) { return f.t->CryptoCipherClearKey(f.Cipher(a)); }},
        {10, "CipherEncrypt", Kind::Negotiated,
         [out](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             ZqCipherContext* c = f.Cipher(a);
             out(a, cap, p);
             // 48 bytes are three whole AES blocks, so CBC has no partial block to deal with. Each
             // capacity gets a new context, so an earlier call leaves no chaining state behind.
             return f.t->CryptoCipherEncrypt(c, f.data.data(), 48, f.data.data(), 16, p.out, p.size);
         }},
        {11, "CipherDecrypt", Kind::Negotiated,
         [out](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             ZqCipherContext* c = f.Cipher(a);
             out(a, cap, p);
             return f.t->CryptoCipherDecrypt(c, f.data.data(), 48, f.data.data(), 16, p.out, p.size);
         }},
        {12, "CipherSetKey", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) { return f.t->CryptoCipherSetKey(f.Cipher(a), f.cipherKey.data(), 16); }},
        {13, "CipherGetStateInfo", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) {
             // Four separate regions, so a write that runs over from one output hits a guard
             // instead of its neighbour.
             return f.t->CryptoCipherGetStateInfo(f.cipherState.data(), static_cast<uint32_t>(f.cipherState.size()),
                                                  a.Value(0u), a.Value(0u), a.Value(0u), a.Value(0u));
         }},
        {14, "CipherImportState", Kind::Negotiated,
         [](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             return CreateInto<ZqCipherContext>(a, cap, p, [&f](void* b, uint32_t* s, ZqCipherContext** h) {
                 return f.t->CryptoCipherImportState(f.cipherState.data(), static_cast<uint32_t>(f.cipherState.size()),
                                                     b, s, h);
             });
         }},
        {15, "CipherExportState", Kind::Negotiated,
         [out](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             ZqCipherContext* c = f.Cipher(a);
             out(a, cap, p);
             return f.t->CryptoCipherExportState(c, p.out, p.size);
         }},
        {16, "CipherGetKey", Kind::Negotiated,
         [out](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             ZqCipherContext* c = f.Cipher(a);
             out(a, cap, p);
             return f.t->CryptoCipherGetKey(c, p.out, p.size);
         }},
        {17, "CipherCompare", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) { return f.t->CryptoCipherCompare(f.Cipher(a), f.Cipher(a)); }},
        {18, "CipherGenerateKey", Kind::Negotiated,
         [out](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             ZqRngContext* r = f.Rng(a);
             out(a, cap, p);
             return f.t->CryptoCipherGenerateKey(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_XTS, 256, r, p.out, p.size);
         }},
        {19, "CipherGetInfo", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) {
             return f.t->CryptoCipherGetInfo(f.Cipher(a), ZQ_CIPHER_INFO_KEY_BITS, a.Value(0u));
         }},
        // Any output length is a request of its own: 33 bytes, once.
        {20, "Pbkdf2Derive", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) {
             ZqMacContext* m = f.Mac(a);
             // HMAC-SHA-256 gives 32 bytes a block, so 33 bytes need a second block of which one
             // byte is used. Copying that block whole would run into the guard.
             return f.t->CryptoPbkdf2Derive(m, f.data.data(), 8, f.data.data() + 8, 8, 3, a.Take(33), 33);
         }},
        {21, "MacCreate", Kind::Negotiated,
         [](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             return CreateInto<ZqMacContext>(a, cap, p, [&f](void* b, uint32_t* s, ZqMacContext** h) {
                 return f.t->CryptoMacCreate(ZQ_DIGEST_SHA2, ZQ_MAC_VARIANT_HMAC, 512, f.macKey.data(), 20, b, s, h);
             });
         }},
        {22, "MacInit", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) { return f.t->CryptoMacInit(f.Mac(a), f.data.data(), 64); }},
        {23, "MacDestroy", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) { return f.t->CryptoMacDestroy(f.Mac(a)); }},
        {24, "MacUpdate", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) { return f.t->CryptoMacUpdate(f.Mac(a), f.data.data(), 64); }},
        {25, "MacFinal", Kind::Exact,
         [](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             ZqMacContext* m = f.Mac(a);
             p.out = a.Take(cap);
             // Nothing is fed in first, so this finishes the MAC of an empty message. There is no
             // in/out size here: lengths 31 and 33 must be refused with the output untouched.
             return f.t->CryptoMacFinal(m, p.out, cap);
         },
         32},
        {26, "MacGetInfo", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) { return f.t->CryptoMacGetInfo(f.Mac(a), ZQ_MAC_INFO_BITS, a.Value(0u)); }},
        {27, "DigestCreate", Kind::Negotiated,
         [](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             return CreateInto<ZqDigestContext>(a, cap, p, [&f](void* b, uint32_t* s, ZqDigestContext** h) {
                 return f.t->CryptoDigestCreate(ZQ_DIGEST_SHA3, 512, b, s, h);
             });
         }},
        {28, "DigestReset", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) {
             ZqDigestContext* d = f.Digest(a);
             // Gives the reset some pending input to discard, rather than running it on a digest
             // that is still in its first state.
             EXPECT_ZQ(ZQ_S_OK, f.t->CryptoDigestUpdate(d, f.data.data(), 3));
             return f.t->CryptoDigestReset(d);
         }},
        {29, "DigestDestroy", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) { return f.t->CryptoDigestDestroy(f.Digest(a)); }},
        {30, "DigestUpdate", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) { return f.t->CryptoDigestUpdate(f.Digest(a), f.data.data(), 64); }},
        {31, "DigestFinal", Kind::Exact,
         [](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             ZqDigestContext* d = f.Digest(a);
             p.out = a.Take(cap);
             return f.t->CryptoDigestFinal(d, p.out, cap);
         },
         32},
        {32, "DigestGetInfo", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) {
             return f.t->CryptoDigestGetInfo(f.Digest(a), ZQ_DIGEST_INFO_BITS, a.Value(0u));
         }},
        {33, "RngCreate", Kind::Negotiated,
         [](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             return CreateInto<ZqRngContext>(a, cap, p, [&f](void* b, uint32_t* s, ZqRngContext** h) {
                 return f.t->CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, f.entropy.data(),
                                             static_cast<uint32_t>(f.entropy.size()), f.nonce.data(),
                                             static_cast<uint32_t>(f.nonce.size()), nullptr, 0, b, s, h);
             });
         }},
        {34, "RngGetLimits", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) {
             return f.t->CryptoRngGetLimits(ZQ_RNG_CTR_AES, 256, a.Value(RngLimits{}));
         }},
        {35, "RngReseed", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) {
             return f.t->CryptoRngReseed(f.Rng(a), f.data.data(), 64, nullptr, 0);
         }},
        {36, "RngDestroy", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) { return f.t->CryptoRngDestroy(f.Rng(a)); }},
        {37, "RngGenerate", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) {
             ZqRngContext* r = f.Rng(a);
             // 45 is no multiple of the 32-byte SHA-256 output: the second block is cut after 13
             // bytes, and the guard would show a full copy.
             return f.t->CryptoRngGenerate(r, nullptr, 0, 45, a.Take(45), a.Value(0u));
         }},
        {38, "RngGetInfo", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) {
             return f.t->CryptoRngGetInfo(f.Rng(a), ZQ_RNG_INFO_RESEED_COUNTER, a.Value(0u));
         }},
        {39, "AsymGenerateKey", Kind::Negotiated,
         [out](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             ZqRngContext* r = f.Rng(a);
             out(a, cap, p);
             return f.t->CryptoAsymGenerateKey(ZQ_ALG_RSA, 256, 65537, r, p.out, p.size);
         }},
        {40, "AsymCreate", Kind::Negotiated,
         [](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             // Keeps the address of the handle slot in the arena, so the release can read the
             // handle after the create has stored it. The release is set whatever the result and
             // relies on the runner to call it only on success. The other rows that make keys do
             // the same.
             ZqAsymContext** made = nullptr;
             const ZQ_RESULT r = CreateInto<ZqAsymContext>(a, cap, p, [&](void* b, uint32_t* s, ZqAsymContext** h) {
                 made = h;
                 return f.t->CryptoAsymCreate(ZQ_ALG_RSA, 0, f.rsaBlob.data(), static_cast<uint32_t>(f.rsaBlob.size()),
                                              b, s, h);
             });
             p.release = [&f, made] { EXPECT_ZQ(ZQ_S_OK, f.t->CryptoAsymDestroy(*made)); };
             return r;
         }},
        {41, "AsymDestroy", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) { return f.t->CryptoAsymDestroy(f.Asym(a)); }},
        {42, "AsymExportKey", Kind::Negotiated,
         [out](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             ZqAsymContext* k = f.Asym(a);
             out(a, cap, p);
             const ZQ_RESULT r = f.t->CryptoAsymExportKey(k, ZQ_KEY_EXPORT_FULL, p.out, p.size);
             // The key is destroyed here on each path, the size query and the refused short call
             // included, as the runner knows nothing of it.
             EXPECT_ZQ(ZQ_S_OK, f.t->CryptoAsymDestroy(k));
             return r;
         }},
        {43, "AsymEncrypt", Kind::Negotiated,
         [out](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             ZqAsymContext* k = f.Asym(a);
             out(a, cap, p);
             // The length of the random bytes is passed by pointer, so it gets a guarded region
             // like the output size.
             uint32_t* randomLength = a.Value(64u);
             const ZQ_RESULT r =
                 f.t->CryptoAsymEncrypt(k, ZQ_RSA_PAD_OAEP, f.data.data(), 20, f.random.data(), randomLength, p.out,
                                        p.size);
             EXPECT_ZQ(ZQ_S_OK, f.t->CryptoAsymDestroy(k));
             return r;
         }},
        {44, "AsymDecrypt", Kind::Negotiated,
         [out](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             ZqAsymContext* k = f.Asym(a);
             out(a, cap, p);
             // The message is 20 bytes, while the query may ask for more room. The returned length
             // can therefore be below the needed one, and the bytes between must keep their fill.
             const ZQ_RESULT r = f.t->CryptoAsymDecrypt(k, ZQ_RSA_PAD_OAEP, f.rsaCiphertext.data(), 64, p.out, p.size);
             EXPECT_ZQ(ZQ_S_OK, f.t->CryptoAsymDestroy(k));
             return r;
         }},
        {45, "AsymExportState", Kind::Negotiated,
         [out](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             ZqAsymContext* k = f.Asym(a);
             out(a, cap, p);
             const ZQ_RESULT r = f.t->CryptoAsymExportState(k, ZQ_KEY_EXPORT_FULL, p.out, p.size);
             EXPECT_ZQ(ZQ_S_OK, f.t->CryptoAsymDestroy(k));
             return r;
         }},
        {46, "AsymImportState", Kind::Negotiated,
         [](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             ZqAsymContext** made = nullptr;
             const ZQ_RESULT r = CreateInto<ZqAsymContext>(a, cap, p, [&](void* b, uint32_t* s, ZqAsymContext** h) {
                 made = h;
                 return f.t->CryptoAsymImportState(f.asymState.data(), static_cast<uint32_t>(f.asymState.size()), b,
                                                   s, h);
             });
             p.release = [&f, made] { EXPECT_ZQ(ZQ_S_OK, f.t->CryptoAsymDestroy(*made)); };
             return r;
         }},
        {47, "AsymGetInfo", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) {
             ZqAsymContext* k = f.Asym(a);
             const ZQ_RESULT r = f.t->CryptoAsymGetInfo(k, ZQ_RSA_PAD_OAEP, ZQ_ASYM_INFO_MAX_INPUT, a.Value(0u));
             EXPECT_ZQ(ZQ_S_OK, f.t->CryptoAsymDestroy(k));
             return r;
         }},
        {50, "RsaBlobBuild", Kind::Negotiated,
         [](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             p.out = cap == 0 ? nullptr : a.Take(cap);
             // The capacity travels by value in the CryptoBuffer, so the size starts at 0 and
             // serves only to return the length.
             p.size = a.Value(0u);
             return f.t->CryptoRsaBlobBuild(&f.components, CryptoBuffer{p.out, cap}, p.size);
         }},
        {51, "RsaBlobParse", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) {
             return f.t->CryptoRsaBlobParse(CryptoBuffer{f.rsaBlob.data(), static_cast<uint32_t>(f.rsaBlob.size())},
                                            a.Value(RsaKeyComponents{}));
         }},
        {52, "EcParamsCreate", Kind::Negotiated,
         [](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             return CreateInto<ZqEcParams>(a, cap, p, [&f](void* b, uint32_t* s, ZqEcParams** h) {
                 return f.t->CryptoEcParamsCreate(ZQ_ALG_EC, ZQ_EC_CURVE_SECP384R1, b, s, h);
             });
         }},
        {53, "EcGenerateKey", Kind::Negotiated,
         [](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             // Parameters and generator share the arena with the new key, so the check after the
             // call also shows whether generating a key wrote outside either of them.
             ZqEcParams* params = f.EcParams(a);
             ZqRngContext* rng = f.Rng(a);
             ZqEcKey** made = nullptr;
             const ZQ_RESULT r = CreateInto<ZqEcKey>(a, cap, p, [&](void* b, uint32_t* s, ZqEcKey** h) {
                 made = h;
                 return f.t->CryptoEcGenerateKey(params, rng, b, s, h);
             });
             p.release = [&f, made] { EXPECT_ZQ(ZQ_S_OK, f.t->CryptoEcKeyDestroy(*made)); };
             return r;
         }},
        {54, "EcGetInfo", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) {
             ZqEcKey* k = f.EcKey(a);
             const ZQ_RESULT r = f.t->CryptoEcGetInfo(k, ZQ_EC_INFO_FIELD_BITS, a.Value(0u));
             EXPECT_ZQ(ZQ_S_OK, f.t->CryptoEcKeyDestroy(k));
             return r;
         }},
        {55, "EcExportState", Kind::Negotiated,
         [out](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             ZqEcKey* k = f.EcKey(a);
             out(a, cap, p);
             const ZQ_RESULT r = f.t->CryptoEcExportState(k, ZQ_KEY_EXPORT_FULL, p.out, p.size);
             EXPECT_ZQ(ZQ_S_OK, f.t->CryptoEcKeyDestroy(k));
             return r;
         }},
        {56, "EcImportState", Kind::Negotiated,
         [](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             // The import leaves the size as passed, which the row's last value, true, tells the
             // runner: with one spare byte the size stays one above the bytes in use.
             ZqEcKey** made = nullptr;
             const ZQ_RESULT r = CreateInto<ZqEcKey>(a, cap, p, [&](void* b, uint32_t* s, ZqEcKey** h) {
                 made = h;
                 return f.t->CryptoEcImportState(f.ecState.data(), static_cast<uint32_t>(f.ecState.size()), b, s, h);
             });
             p.release = [&f, made] { EXPECT_ZQ(ZQ_S_OK, f.t->CryptoEcKeyDestroy(*made)); };
             return r;
         },
         0, true},
        {57, "EcGetPublicKey", Kind::Negotiated,
         [out](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             ZqEcKey* k = f.EcKey(a);
             out(a, cap, p);
             const ZQ_RESULT r = f.t->CryptoEcGetPublicKey(k, p.out, p.size);
             EXPECT_ZQ(ZQ_S_OK, f.t->CryptoEcKeyDestroy(k));
             return r;
         }},
        {58, "EcGetPrivateKey", Kind::Negotiated,
         [out](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             ZqEcKey* k = f.EcKey(a);
             out(a, cap, p);
             const ZQ_RESULT r = f.t->CryptoEcGetPrivateKey(k, p.out, p.size);
             EXPECT_ZQ(ZQ_S_OK, f.t->CryptoEcKeyDestroy(k));
             return r;
         }},
        {59, "EcDeriveSecret", Kind::Negotiated,
         [out](Fx& f, Arena& a, uint32_t cap, Probe& p) {
             // This row also sets lengthStays. On success the size still gives the capacity, so
             // the runner takes the secret's length from the query.
             ZqEcKey* k = f.EcKey(a);
             out(a, cap, p);
             const ZQ_RESULT r =
                 f.t->CryptoEcDeriveSecret(k, f.ecPeer.data(), static_cast<uint32_t>(f.ecPeer.size()), p.out, p.size);
             EXPECT_ZQ(ZQ_S_OK, f.t->CryptoEcKeyDestroy(k));
             return r;
         },
         0, true},
        {60, "EcKeyDestroy", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) { return f.t->CryptoEcKeyDestroy(f.EcKey(a)); }},
        {61, "EcParamsDestroy", Kind::Fixed,
         [](Fx& f, Arena& a, uint32_t, Probe&) { return f.t->CryptoEcParamsDestroy(f.EcParams(a)); }},
    };
}

class GuardBytes : public zqtest::ModuleTest {};

TEST_F(GuardBytes, EverySlotThatWritesCallerMemory) {
    // RSA slots answer ZQ_E_DISABLED until this is set, and Build already creates an RSA context.
    ASSERT_ZQ(ZQ_S_OK, T().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
    Fx fx;
    fx.Build(T());
    // A fatal assertion inside Build returns only from Build; without this line the rows would run
    // on half-filled keys and states.
    ASSERT_FALSE(HasFatalFailure());
    std::map<unsigned, unsigned> checks;
    for (const Row& row : Rows()) {
        // Starts at 0 on first use. Later insertions into the map do not move its elements, so the
        // reference stays good.
        unsigned& n = checks[row.slot];
        const std::string name = "slot " + std::to_string(row.slot) + " " + row.name;
        if (row.kind == Kind::Fixed) {
            Arena a;
            Probe p;
            // One call is enough, with a capacity that these rows ignore.
            EXPECT_ZQ(ZQ_S_OK, row.call(fx, a, 0, p)) << name;
            a.Check(name, &n);
            continue;
        }
        uint32_t needed = row.exact;
        if (row.kind == Kind::Negotiated) {
            // The query: no output at all.
            Arena a;
            Probe p;
            EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, row.call(fx, a, 0, p)) << name << ", size query";
            a.Check(name + ", size query", &n);
            // Read while the query's arena still exists, since the size lies in it.
            needed = *p.size;
            // At 0 the needed - 1 below would wrap to the largest uint32_t value.
            ASSERT_GT(needed, 0u) << name;
        }
        // Each capacity has its own arena and probe, so fill and canaries are new and damage is
        // reported for the call that did it.
        for (const uint32_t cap : {needed, needed - 1, needed + 1}) {
            const std::string where = name + ", " + std::to_string(cap) + " bytes for " + std::to_string(needed);
            Arena a;
            Probe p;
            const ZQ_RESULT r = row.call(fx, a, cap, p);
            // Comes before any verdict on the result, so refused calls have their guards checked
            // too, and before the release, so the key's destruction is not part of this count.
            a.Check(where, &n);
            if (row.kind == Kind::Exact) {
                // For a length of 32 this accepts 32 and refuses both 31 and 33: more room is as
                // wrong as less.
                EXPECT_ZQ(cap == needed ? ZQ_S_OK : ZQ_E_INVALID_ARG, r) << where;
                if (cap != needed) {
                    EXPECT_TRUE(Arena::Untouched(p.out, 0, cap)) << where << ": written";
                }
                continue;
            }
            if (cap < needed) {
                EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, r) << where;
                // A refusal must replace the short capacity with the same size that the query
                // gave.
                EXPECT_EQ(needed, *p.size) << where << ": the needed size";
                if (row.shortWritesNothing) {
                    EXPECT_TRUE(Arena::Untouched(p.out, 0, cap)) << where << ": written";
                }
                continue;
            }
            EXPECT_ZQ(ZQ_S_OK, r) << where;
            // The length in use comes back (a decryption's message may be
            // shorter than the room it asked for); some slots leave it as given.
            const uint32_t used = row.lengthStays ? needed : *p.size;
            if (row.lengthStays) {
                // If 16 bytes are needed and 17 are given, the size must still read 17, and the
                // fill check below then covers byte 16.
                EXPECT_EQ(cap, *p.size) << where << ": the length left as given";
            }
            EXPECT_LE(used, needed) << where;
            if (used <= cap) {
                // With the exact capacity fully used this range is empty and passes; the run with
                // one byte more always leaves at least one byte to look at.
                EXPECT_TRUE(Arena::Untouched(p.out, used, cap)) << where << ": written behind the length";
            }
            // Only a successful call has stored a handle to destroy. This must happen inside the
            // loop body, while the arena that holds both handle and context is alive.
            if (r == ZQ_S_OK && p.release) p.release();
        }
    }
    for (const auto& c : checks) {
        std::cout << "slot " << c.first << ": " << c.second << " guard checks\n";
        // A count of 0 would mean that a row took no region at all and so proved nothing.
        // GetVersion, for example, has four regions and so eight checks.
        EXPECT_GT(c.second, 0u);
    }
}

// The guards see a write one byte past a region and one byte before it.
TEST(GuardArena, SeesWritesNextToARegion) {
    // Index -1 is the last byte of the front guard and 8 the first byte of the rear guard, the two
    // nearest misses for an 8-byte region.
    for (int at : {-1, 8}) {
        Arena a;
        unsigned n = 0;
        uint8_t* p = a.Take(8);
        p[at] = 0;
        // The macro wants exactly one failure holding this text, so the guard on the other side
        // must still be found intact.
        EXPECT_NONFATAL_FAILURE(a.Check("probe", &n), "was written");
    }
}

}  // namespace
