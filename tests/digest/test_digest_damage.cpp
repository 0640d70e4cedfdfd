// Digest and MAC contexts and PBKDF2 damaged or aliased as a careless or
// hostile caller would: every pointer field moved, the total size changed
// consistently, the head relabelled to another valid algorithm, inputs inside
// the buffer a create zeroes, inputs and outputs inside the context, and the
// PBKDF2 output over its salt or password. Each is refused with
// ZQ_E_INVALID_ARG, nothing is written and the context is left as it was, or
// (PBKDF2's output over its inputs) the answer is the right one. And every
// address: each offset from a 16-byte boundary and the end of a page.
#include <openssl/evp.h>

#include <string>

#include "digest_client.h"
#include "zq_damage.h"

namespace {

using namespace digesttest;
using zqdamage::Arena;
using zqdamage::Probe;

// Both constants are byte offsets used only to aim addresses: the overlap tests add 4 to land a
// little further on, and the key test places a key exactly at kMacHead. They follow the pointer
// width, so a change to the context layout has to be carried over here by hand.
constexpr size_t kDigestHead = kWord64 ? 40 : 32;
constexpr size_t kMacHead = kWord64 ? 48 : 40;

// The Make helpers build contexts in memory the test supplies, so a test can damage or watch the
// raw bytes. The Probes helpers list calls on such a context for the ExpectRefused family to run
// after each damage.
class DigestDamage : public zqtest::ModuleTest {
protected:
    // The sizes are exact for the running pointer width. The tests rely on that when they put a
    // context at a page end or compare its bytes after a destroy.
    uint32_t DigestSize(const Algo& a) const { return kWord64 ? a.digestCtx64 : a.digestCtx32; }
    uint32_t MacSize(const Algo& a) const { return kWord64 ? a.macCtx64 : a.macCtx32; }

    // A failed create is recorded but does not stop the test, so the returned handle can then
    // still be null. The context lives in the caller's buffer, which must outlast it.
    ZqDigestContext* MakeDigest(const Algo& a, uint8_t* where, const Bytes& absorbed) {
        uint32_t size = DigestSize(a);
        ZqDigestContext* ctx = nullptr;
        EXPECT_ZQ(ZQ_S_OK, T().CryptoDigestCreate(a.family, a.bits, where, &size, &ctx));
        // An empty vector may give a null data pointer, so nothing is passed to update at all and
        // the context stays freshly created.
        if (!absorbed.empty()) {
            EXPECT_ZQ(ZQ_S_OK, T().CryptoDigestUpdate(ctx, absorbed.data(), static_cast<uint32_t>(absorbed.size())));
        }
        return ctx;
    }
    ZqMacContext* MakeMac(const Algo& a, uint8_t* where, const Bytes& key) {
        uint32_t size = MacSize(a);
        ZqMacContext* ctx = nullptr;
        EXPECT_ZQ(ZQ_S_OK, T().CryptoMacCreate(a.family, 0, a.bits, key.data(), static_cast<uint32_t>(key.size()),
                                               where, &size, &ctx));
        return ctx;
    }

    // The probes keep the address of the caller's handle variable and read it when they run, so
    // that variable must outlive them. They also keep a raw pointer into scratch, which must not
    // be resized or freed while the list is in use. The Algo is copied into each lambda.
    std::vector<Probe> DigestProbes(const Algo& a, ZqDigestContext* const* ctx, Bytes& scratch) {
        const CryptoExportTable& t = T();
        // Sizing comes before data() is taken, since growing the vector afterwards could move its
        // storage and leave the probes with a stale pointer.
        scratch.assign(64, 0);
        uint8_t* out = scratch.data();
        // Static storage lets the lambdas use the bytes after this function has returned.
        static const uint8_t kData[16] = {1};
        return {
            {"update", [=, &t] { return t.CryptoDigestUpdate(*ctx, kData, 16); }},
            {"final", [=, &t] { return t.CryptoDigestFinal(*ctx, out, a.bytes()); }},
            {"reset", [=, &t] { return t.CryptoDigestReset(*ctx); }},
            {"info", [=, &t] { uint32_t v = 0; return t.CryptoDigestGetInfo(*ctx, ZQ_DIGEST_INFO_BITS, &v); }},
            {"destroy", [=, &t] { return t.CryptoDigestDestroy(*ctx); }},
        };
    }
    // The same lifetime rules hold here as for DigestProbes. Init is listed both with a new key
    // and with null and 0, the form that restarts with the key already set. The 40 bytes asked of
    // PBKDF2 fit in the 64 of scratch.
    std::vector<Probe> MacProbes(const Algo& a, ZqMacContext* const* ctx, Bytes& scratch) {
        const CryptoExportTable& t = T();
        scratch.assign(64, 0);
        uint8_t* out = scratch.data();
        static const uint8_t kData[16] = {1};
        return {
            {"init with key", [=, &t] { return t.CryptoMacInit(*ctx, kData, 16); }},
            {"init", [=, &t] { return t.CryptoMacInit(*ctx, nullptr, 0); }},
            {"update", [=, &t] { return t.CryptoMacUpdate(*ctx, kData, 16); }},
            {"final", [=, &t] { return t.CryptoMacFinal(*ctx, out, a.bytes()); }},
            {"info", [=, &t] { uint32_t v = 0; return t.CryptoMacGetInfo(*ctx, ZQ_MAC_INFO_BITS, &v); }},
            {"pbkdf2", [=, &t] { return t.CryptoPbkdf2Derive(*ctx, kData, 4, kData, 8, 2, out, 40); }},
            {"destroy", [=, &t] { return t.CryptoMacDestroy(*ctx); }},
        };
    }
};

// The first two contexts share algorithm and message but lie at different offsets from a 16-byte
// boundary, while the third has absorbed another message. PointerFields thus gets one pair that
// differs by place and one that also differs by content. Only the first context is then damaged.
TEST_F(DigestDamage, DigestContextsMovedResizedOrRelabelledAreRefused) {
    Arena arena;
    for (const Algo& a : Algos()) {
        const std::string name = a.evp;
        const uint32_t size = DigestSize(a);
        uint8_t* pa = arena.At(0, 0, size);
        uint8_t* pb = arena.At(1, 8, size);
        uint8_t* pc = arena.At(2, 0, size);
        const Bytes msg(100, 0x61);
        ZqDigestContext* ca = MakeDigest(a, pa, msg);
        MakeDigest(a, pb, msg);
        MakeDigest(a, pc, Bytes(100, 0x62));
        // The head's record and foot pointers and the record's state area;
        // the record's method and update function.
        const auto fields = zqdamage::PointerFields(pa, pb, pc, size, reinterpret_cast<void*>(T().CryptoDigestCreate));
        // True counts the pointers into the context itself, false those into the module. Adding or
        // removing a pointer in the records changes these numbers, and the mismatch shows that the
        // set of fields being moved has changed.
        EXPECT_EQ(3u, zqdamage::Count(fields, true)) << name;
        EXPECT_EQ(2u, zqdamage::Count(fields, false)) << name;
        Bytes scratch;
        // The probes hold the address of this variable, so it is declared before them and stays in
        // scope for all the checks below.
        ZqDigestContext* handle = ca;
        const auto probes = DigestProbes(a, &handle, scratch);
        zqdamage::ExpectMovedPointersRefused(pa, size, fields, scratch, probes, name);
        zqdamage::ExpectResizedRefused(pa, size, 16, kWord64 ? 32 : 28, scratch, probes, name);
        // Relabelled to every other digest the module knows: the record's
        // method no longer agrees, whatever the sizes say.
        for (const Algo& b : Algos()) {
            // Relabelling to its own family and bits would leave a valid context, which the probes
            // would then really update and destroy.
            if (b.family == a.family && b.bits == a.bits) continue;
            // The first 16 bytes cover both words changed below, at offsets 8 and 12. They are put
            // back after each round so that the next label is tried on an otherwise intact
            // context.
            const Bytes saved(pa, pa + 16);
            zqdamage::Put<uint32_t>(pa + 8, b.family);
            zqdamage::Put<uint32_t>(pa + 12, b.bits);
            zqdamage::ExpectRefused(pa, size + 16, scratch, probes, name + " relabelled " + b.evp);
            std::memcpy(pa, saved.data(), saved.size());
        }
        // Untouched, the context carries on with the same message.
        Bytes out(a.bytes());
        // The digest must be that of the original 100 bytes. Had any refused update, reset or
        // final taken effect, the answer would differ or the call would fail.
        ASSERT_ZQ(ZQ_S_OK, T().CryptoDigestFinal(ca, out.data(), a.bytes())) << name;
        EXPECT_EQ(EvpDigest(a, msg), out) << name;
    }
}

// This follows the digest test, with the contexts told apart by key instead of message: two share
// one key and the third has another. Nothing is absorbed before the damage.
TEST_F(DigestDamage, MacContextsMovedResizedOrRelabelledAreRefused) {
    Arena arena;
    for (const Algo& a : MacAlgos()) {
        const std::string name = std::string("HMAC-") + a.evp;
        const uint32_t size = MacSize(a);
        uint8_t* pa = arena.At(0, 0, size);
        uint8_t* pb = arena.At(1, 8, size);
        uint8_t* pc = arena.At(2, 0, size);
        const Bytes key(20, 0x0B), other(20, 0x0C);
        ZqMacContext* ca = MakeMac(a, pa, key);
        MakeMac(a, pb, key);
        MakeMac(a, pc, other);
        // Interior: the head's record and foot pointers and the three state
        // areas; module addresses: the record's method and each digest
        // record's method and update function.
        const auto fields = zqdamage::PointerFields(pa, pb, pc, size, reinterpret_cast<void*>(T().CryptoMacCreate));
        // Two head pointers and three state areas make 5. One method in the record plus a method
        // and an update function in each of three digest records make 1 + 3 * 2 = 7.
        EXPECT_EQ(5u, zqdamage::Count(fields, true)) << name;
        EXPECT_EQ(7u, zqdamage::Count(fields, false)) << name;
        Bytes scratch;
        ZqMacContext* handle = ca;
        const auto probes = MacProbes(a, &handle, scratch);
        zqdamage::ExpectMovedPointersRefused(pa, size, fields, scratch, probes, name);
        zqdamage::ExpectResizedRefused(pa, size, 24, kWord64 ? 40 : 36, scratch, probes, name);
        for (const Algo& b : MacAlgos()) {
            if (b.family == a.family && b.bits == a.bits) continue;
            // In this head the bits lie at offset 20, not 12 as in a digest's, so 24 bytes have to
            // be saved to cover both changed words.
            const Bytes saved(pa, pa + 24);
            zqdamage::Put<uint32_t>(pa + 8, b.family);
            zqdamage::Put<uint32_t>(pa + 20, b.bits);
            zqdamage::ExpectRefused(pa, size + 16, scratch, probes, name + " relabelled " + b.evp);
            std::memcpy(pa, saved.data(), saved.size());
        }
        const Bytes msg(33, 0x44);
        // The message goes in only now, so a right MAC shows that the keyed state came through
        // every refused call, including the init with another key.
        ASSERT_ZQ(ZQ_S_OK, T().CryptoMacUpdate(ca, msg.data(), 33));
        Bytes out(a.bytes());
        ASSERT_ZQ(ZQ_S_OK, T().CryptoMacFinal(ca, out.data(), a.bytes()));
        EXPECT_EQ(EvpHmac(a, key, msg), out) << name;
    }
}

TEST_F(DigestDamage, InputsAndOutputsInsideTheContextAreRefused) {
    Arena arena;
    for (const Algo& a : Algos()) {
        const std::string name = a.evp;
        const uint32_t size = DigestSize(a);
        // The 64 spare bytes keep the overlapping buffers within the arena's block: a 64-byte
        // output starting at size - 1 ends at size + 63.
        uint8_t* p = arena.At(0, 0, size + 64);
        ZqDigestContext* ctx = MakeDigest(a, p, Bytes(10, 1));
        const CryptoExportTable& t = T();
        Bytes scratch(16);
        // The offsets run from the first byte to the last. At size - 1 an 8-byte input shares just
        // one byte with the context and has seven behind it, so a check of the whole range against
        // the context must still catch it.
        for (uint32_t at : {0u, 8u, static_cast<uint32_t>(kDigestHead) + 4, size / 2, size - 8, size - 1}) {
            uint8_t* inside = p + at;
            // A u32 output inside the context, at an address its type allows.
            uint32_t* inside32 = reinterpret_cast<uint32_t*>(p + (at & ~size_t(3)));
            // Capturing by reference is enough here, as the list is used and dropped within the
            // same round of the loop.
            const std::vector<Probe> probes = {
                {"update data", [&] { return t.CryptoDigestUpdate(ctx, inside, 8); }},
                {"final out", [&] { return t.CryptoDigestFinal(ctx, inside, a.bytes()); }},
                {"info value", [&] { return t.CryptoDigestGetInfo(ctx, ZQ_DIGEST_INFO_BITS, inside32); }},
            };
            zqdamage::ExpectRefused(p, size + 64, scratch, probes, name + " at " + std::to_string(at));
        }
        // Creating: the size and handle outputs inside the bytes to be zeroed.
        uint8_t* q = arena.At(1, 0, size + 64);
        // The value stored there is the right size, so where it lies is the only thing wrong with
        // the call.
        uint32_t* sizeInside = reinterpret_cast<uint32_t*>(q + 12);
        *sizeInside = size;
        ZqDigestContext* made = nullptr;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, t.CryptoDigestCreate(a.family, a.bits, q, sizeInside, &made)) << name;
        // The size now sits outside the buffer and only the handle's place is wrong. With 8-byte
        // pointers it would fill exactly the last 8 bytes to be zeroed.
        uint32_t n = size;
        EXPECT_ZQ(ZQ_E_INVALID_ARG,
                  t.CryptoDigestCreate(a.family, a.bits, q, &n, reinterpret_cast<ZqDigestContext**>(q + size - 8)))
            << name;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, t.CryptoDigestReset(reinterpret_cast<ZqDigestContext*>(q))) << "no context made";
        // The first context was the target of every refused overlap, and it must still be live
        // enough to be destroyed normally.
        EXPECT_ZQ(ZQ_S_OK, t.CryptoDigestDestroy(ctx));
    }
    for (const Algo& a : MacAlgos()) {
        const std::string name = std::string("HMAC-") + a.evp;
        const uint32_t size = MacSize(a);
        uint8_t* p = arena.At(0, 0, size + 64);
        ZqMacContext* ctx = MakeMac(a, p, Bytes(16, 7));
        const CryptoExportTable& t = T();
        // A separate salt also serves as the password in the PBKDF2 probes, so that each of them
        // has just one argument inside the context.
        static const uint8_t kSalt[8] = {3};
        Bytes scratch(64);
        for (uint32_t at : {0u, 8u, static_cast<uint32_t>(kMacHead) + 4, size / 2, size - 8, size - 1}) {
            uint8_t* inside = p + at;
            // A u32 output inside the context, at an address its type allows.
            uint32_t* inside32 = reinterpret_cast<uint32_t*>(p + (at & ~size_t(3)));
            const std::vector<Probe> probes = {
                {"init key", [&] { return t.CryptoMacInit(ctx, inside, 8); }},
                {"update data", [&] { return t.CryptoMacUpdate(ctx, inside, 8); }},
                {"final out", [&] { return t.CryptoMacFinal(ctx, inside, a.bytes()); }},
                {"info value", [&] { return t.CryptoMacGetInfo(ctx, ZQ_MAC_INFO_BITS, inside32); }},
                {"pbkdf2 password", [&] { return t.CryptoPbkdf2Derive(ctx, inside, 8, kSalt, 8, 2, scratch.data(), 40); }},
                {"pbkdf2 salt", [&] { return t.CryptoPbkdf2Derive(ctx, kSalt, 8, inside, 8, 2, scratch.data(), 40); }},
                {"pbkdf2 out", [&] { return t.CryptoPbkdf2Derive(ctx, kSalt, 8, kSalt, 8, 2, inside, 40); }},
            };
            zqdamage::ExpectRefused(p, size + 64, scratch, probes, name + " at " + std::to_string(at));
        }
        // Creating with the key inside the bytes to be zeroed: refused, the
        // buffer untouched; right behind them it is the caller's own.
        uint8_t* q = arena.At(1, 0, size + 64);
        // The 16-byte key is tried at the start, behind the head, as the last 16 bytes, and with
        // only its first byte inside the buffer.
        for (uint32_t at : {0u, static_cast<uint32_t>(kMacHead), size - 16, size - 1}) {
            // The buffer is refilled and copied each round, so the comparison covers this one
            // create, including the 64 bytes behind the context.
            std::memset(q, zqdamage::kFill, size + 64);
            const Bytes before(q, q + size + 64);
            uint32_t n = size;
            ZqMacContext* made = nullptr;
            EXPECT_ZQ(ZQ_E_INVALID_ARG, t.CryptoMacCreate(a.family, 0, a.bits, q + at, 16, q, &n, &made))
                << name << " key at " << at;
            EXPECT_EQ(before, Bytes(q, q + size + 64)) << name;
        }
        // A key starting at q + size touches the buffer without overlapping it, so it must be
        // accepted. This pins the edge of the overlap check, one byte on from the refused size -
        // 1.
        std::memset(q + size, 7, 16);
        uint32_t n = size;
        ZqMacContext* made = nullptr;
        ASSERT_ZQ(ZQ_S_OK, t.CryptoMacCreate(a.family, 0, a.bits, q + size, 16, q, &n, &made)) << name;
        const Bytes msg(5, 9);
        Bytes out(a.bytes());
        ASSERT_ZQ(ZQ_S_OK, t.CryptoMacUpdate(made, msg.data(), 5));
        ASSERT_ZQ(ZQ_S_OK, t.CryptoMacFinal(made, out.data(), a.bytes()));
        // The expected MAC uses sixteen bytes of 7, so it also shows that the key was read intact
        // and not wiped along with the buffer.
        EXPECT_EQ(EvpHmac(a, Bytes(16, 7), msg), out) << name;
        EXPECT_ZQ(ZQ_S_OK, t.CryptoMacDestroy(made));
        EXPECT_ZQ(ZQ_S_OK, t.CryptoMacDestroy(ctx));
    }
}

// PBKDF2 per RFC 8018 from the system's OpenSSL, then the module's strength
// limit: only the last 7 bytes are kept.
Bytes Oracle(const Algo& a, const Bytes& password, const Bytes& salt, uint32_t iterations, size_t length) {
    Bytes out(length);
    PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()), salt.data(),
                      static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_get_digestbyname(a.evp),
                      static_cast<int>(length), out.data());
    // Writing the test as i + 7 < length avoids the unsigned wrap that length - 7 would give for
    // short outputs. For length 70, bytes 0 to 62 are cleared and 63 to 69 kept; for 7 or less
    // nothing is cleared.
    for (size_t i = 0; i + 7 < length; ++i) out[i] = 0;
    return out;
}

TEST_F(DigestDamage, Pbkdf2OutputOverItsSaltOrPassword) {
    for (const Algo& a : MacAlgos()) {
        // This key plays no part in the expected value, which Oracle derives from password and
        // salt alone. The derivation must therefore not depend on the key the context was created
        // with.
        MacCtx m(T(), a, Bytes(4, 1));
        const Bytes password = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd', '!', '?'};
        Bytes salt(40);
        // Every salt byte is different, so reading the salt from a wrong position or after a
        // partial overwrite changes the result.
        for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<uint8_t>(0x30 + i);
        // Several blocks, so a salt overwritten by the first would change the later ones.
        const uint32_t length = 3 * a.bytes() + 5;
        // Only the last 7 bytes can differ from zero, and they come from the late blocks. With a
        // 20-byte digest the length is 65: bytes 58 and 59 belong to the third block and 60 to 64
        // to the fourth, just those an overwritten input would spoil.
        const Bytes expected = Oracle(a, password, salt, 3, length);
        for (int which = 0; which < 2; ++which) {
            const Bytes& input = which == 0 ? salt : password;
            // The input starts this many bytes after the output does. The last shift is 39 for the
            // salt and 9 for the password, and the buffer has room for the input at each of them.
            for (size_t shift : {size_t(0), size_t(1), size_t(7), input.size() - 1}) {
                Bytes buf(length + input.size() + 16, 0);
                std::copy(input.begin(), input.end(), buf.begin() + static_cast<ptrdiff_t>(shift));
                const uint8_t* in = buf.data() + shift;
                uint8_t* out = buf.data();
                // Just one input is aliased at a time; the other is read from its own vector.
                const ZQ_RESULT r =
                    which == 0 ? T().CryptoPbkdf2Derive(m.ctx, password.data(), static_cast<uint32_t>(password.size()),
                                                        in, static_cast<uint32_t>(salt.size()), 3, out, length)
                               : T().CryptoPbkdf2Derive(m.ctx, in, static_cast<uint32_t>(password.size()), salt.data(),
                                                        static_cast<uint32_t>(salt.size()), 3, out, length);
                ASSERT_ZQ(ZQ_S_OK, r) << a.evp << (which == 0 ? " salt" : " password") << " shift " << shift;
                EXPECT_EQ(expected, Bytes(out, out + length))
                    << a.evp << (which == 0 ? " over the salt" : " over the password") << ", shift " << shift;
            }
        }
    }
}

// Every offset from a 16-byte boundary and the end of a page: the same
// digests, MACs and derived keys, and no access the records' types do not allow.
TEST_F(DigestDamage, EveryAddress) {
    Arena arena(64 * 1024);
    const Bytes msg(300, 0x5A);
    for (const Algo& a : Algos()) {
        const Bytes expected = EvpDigest(a, msg);
        // Places 0 to 15 are byte offsets from the boundary, and 16 stands for the page end, where
        // the context is given exactly its own size.
        for (int place = 0; place <= 16; ++place) {
            const std::string where = std::string(a.evp) + (place == 16 ? " at a page end" : " at offset " + std::to_string(place));
            uint8_t* p = place == 16 ? arena.AtPageEnd(DigestSize(a)) : arena.At(0, static_cast<size_t>(place), DigestSize(a));
            // Seven stray bytes are absorbed first and then dropped by the reset. The expected
            // digest covers msg alone, so a reset that kept them would be noticed.
            ZqDigestContext* ctx = MakeDigest(a, p, Bytes(7, 1));
            ASSERT_ZQ(ZQ_S_OK, T().CryptoDigestReset(ctx)) << where;
            // The split at 100 is no multiple of the block size: with 64-byte blocks 36 bytes wait
            // in the context, and the second update has to complete that block.
            ASSERT_ZQ(ZQ_S_OK, T().CryptoDigestUpdate(ctx, msg.data(), 100));
            ASSERT_ZQ(ZQ_S_OK, T().CryptoDigestUpdate(ctx, msg.data() + 100, 200));
            Bytes out(a.bytes());
            ASSERT_ZQ(ZQ_S_OK, T().CryptoDigestFinal(ctx, out.data(), a.bytes()));
            EXPECT_EQ(expected, out) << where;
            uint32_t v = 0;
            EXPECT_ZQ(ZQ_S_OK, T().CryptoDigestGetInfo(ctx, ZQ_DIGEST_INFO_FAMILY, &v));
            EXPECT_EQ(a.family, v);
            EXPECT_ZQ(ZQ_S_OK, T().CryptoDigestDestroy(ctx));
            // Destroy must clear the whole context, head included, so this reads the caller's
            // buffer directly once the handle is no longer usable.
            EXPECT_EQ(Bytes(DigestSize(a), 0), Bytes(p, p + DigestSize(a))) << where;
        }
    }
    // A key of 70 bytes is longer than a 64-byte block, so HMAC hashes it first for such digests,
    // whereas with 128-byte blocks it is used as it is.
    const Bytes key(70, 0x2B), password(9, 0x70), salt(12, 0x73);
    for (const Algo& a : MacAlgos()) {
        const Bytes mac = EvpHmac(a, key, msg);
        // The 4 iterations and 70 bytes must match the literals in the derive call below.
        const Bytes derived = Oracle(a, password, salt, 4, 70);
        for (int place = 0; place <= 16; ++place) {
            const std::string where = std::string("HMAC-") + a.evp + (place == 16 ? " at a page end" : " at offset " + std::to_string(place));
            uint8_t* p = place == 16 ? arena.AtPageEnd(MacSize(a)) : arena.At(0, static_cast<size_t>(place), MacSize(a));
            ZqMacContext* ctx = MakeMac(a, p, key);
            ASSERT_ZQ(ZQ_S_OK, T().CryptoMacUpdate(ctx, msg.data(), 300)) << where;
            Bytes out(a.bytes());
            ASSERT_ZQ(ZQ_S_OK, T().CryptoMacFinal(ctx, out.data(), a.bytes()));
            EXPECT_EQ(mac, out) << where;
            // Null and 0 restart the context with the key it already holds, so the same message
            // must give the same MAC again.
            ASSERT_ZQ(ZQ_S_OK, T().CryptoMacInit(ctx, nullptr, 0));
            ASSERT_ZQ(ZQ_S_OK, T().CryptoMacUpdate(ctx, msg.data(), 300));
            ASSERT_ZQ(ZQ_S_OK, T().CryptoMacFinal(ctx, out.data(), a.bytes()));
            EXPECT_EQ(mac, out) << where << " after a restart";
            Bytes key70(70);
            // The derivation runs on a context that has just finished a MAC, without an init in
            // between.
            ASSERT_ZQ(ZQ_S_OK, T().CryptoPbkdf2Derive(ctx, password.data(), 9, salt.data(), 12, 4, key70.data(), 70));
            EXPECT_EQ(derived, key70) << where;
            EXPECT_ZQ(ZQ_S_OK, T().CryptoMacDestroy(ctx));
            EXPECT_EQ(Bytes(MacSize(a), 0), Bytes(p, p + MacSize(a))) << where;
        }
    }
}

}  // namespace
