// Cipher contexts damaged or aliased as a careless or hostile caller would:
// every pointer field moved, the total size changed consistently, inputs
// inside the buffer a create zeroes, outputs over the context, input and
// output shifted against each other. Each is refused with ZQ_E_INVALID_ARG
// (or, where stated, answered correctly), nothing is written, and the
// context is left as it was. And contexts at every address: each offset
// from a 16-byte boundary and the end of a page give the same bytes.
#include <string>

#include "cipher_client.h"
#include "zq_damage.h"

namespace {

using namespace cipher_test;
using zqdamage::Arena;
using zqdamage::Probe;

// Fixture shared by the tests below, which take their function table from T() and walk the
// descriptors in kAll. Make builds a context in memory the test owns, so a test can edit its raw
// bytes; Probes then calls the slots on that context, and Encrypt gives output to compare. The
// caller's buffer is the context's storage, so it has to stay alive and in place for as long as
// the handle is used.
class CipherDamage : public zqtest::ModuleTest {
protected:
    // A context created with `key` at `where`; the buffer is left as create wrote it.
    ZqCipherContext* Make(const Descriptor& d, const Bytes& key, uint8_t* where) {
        // The size goes in as exactly what the descriptor needs, with no slack. The handle comes
        // back even after a failed create, in which case the failure is already recorded under the
        // descriptor's name.
        uint32_t size = ContextSize(d);
        ZqCipherContext* ctx = nullptr;
        EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherCreate(2, d.mode, d.bits, key.data(), d.keySize, where, &size, &ctx))
            << d.name;
        return ctx;
    }
    // The output gets the length of the input, since no mode here pads. An empty `iv` passes
    // length 0, which is how mode 1 is called.
    Bytes Encrypt(ZqCipherContext* ctx, const Bytes& in, const Bytes& iv) {
        Bytes out(in.size());
        uint32_t n = static_cast<uint32_t>(out.size());
        EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherEncrypt(ctx, in.data(), static_cast<uint32_t>(in.size()), iv.data(),
                                                   static_cast<uint32_t>(iv.size()), out.data(), &n));
        return out;
    }

    // Every slot that takes the context, each with arguments that would be
    // valid for an undamaged one; outputs go to `scratch`.
    std::vector<Probe> Probes(const Descriptor& d, ZqCipherContext* const* ctx, ZqCipherContext* good,
                              const Bytes& key, Bytes& scratch) {
        // The probes run after this function has returned. They hold `ctx` as a pointer to the
        // caller's handle variable and read it at each call; `key` is held by reference and `out`
        // points into `scratch`. The caller must therefore keep all three alive and must not
        // resize `scratch` while the probes are in use.
        const CryptoExportTable& t = T();
        scratch.assign(256, 0);
        static const uint8_t kIn[64] = {1, 2, 3};
        static const uint8_t kIv[16] = {9};
        // Mode 1 takes no IV, so it gets length 0 beside a valid pointer. The 32 input bytes are
        // two whole blocks, a length that ECB, CBC and XTS accept, so a refusal can't be blamed on
        // the input.
        const uint32_t ivLength = d.mode == 1 ? 0 : 16;
        uint8_t* out = scratch.data();
        // The capacities cover the largest key: 64 bytes for XTS with 256-bit keys fits the 64 of
        // get key, and its blob of up to 64 + 44 = 108 bytes fits the 128 of export. Compare
        // appears twice because each operand has to be checked on its own.
        return {
            {"encrypt", [=, &t] { uint32_t n = 64; return t.CryptoCipherEncrypt(*ctx, kIn, 32, kIv, ivLength, out, &n); }},
            {"decrypt", [=, &t] { uint32_t n = 64; return t.CryptoCipherDecrypt(*ctx, kIn, 32, kIv, ivLength, out, &n); }},
            {"set key", [=, &t, &key] { return t.CryptoCipherSetKey(*ctx, key.data(), d.keySize); }},
            {"get key", [=, &t] { uint32_t n = 64; return t.CryptoCipherGetKey(*ctx, out, &n); }},
            {"clear key", [=, &t] { return t.CryptoCipherClearKey(*ctx); }},
            {"compare first", [=, &t] { return t.CryptoCipherCompare(*ctx, good); }},
            {"compare second", [=, &t] { return t.CryptoCipherCompare(good, *ctx); }},
            {"info", [=, &t] { uint32_t v = 0; return t.CryptoCipherGetInfo(*ctx, ZQ_CIPHER_INFO_MODE, &v); }},
            {"export", [=, &t] { uint32_t n = 128; return t.CryptoCipherExportState(*ctx, out, &n); }},
            {"destroy", [=, &t] { return t.CryptoCipherDestroy(*ctx); }},
        };
    }
};

TEST_F(CipherDamage, MovedPointersAndResizedContextsAreRefused) {
    // Each test seeds its own generator with a constant, so the keys are the same from run to run
    // and a failure can be repeated.
    std::mt19937 rng(1);
    Arena arena;
    for (const Descriptor& d : kAll) {
        const Bytes key = WeakKey(d, rng), other = WeakKey(d, rng);
        uint8_t* a = arena.At(0, 0, ContextSize(d));
        uint8_t* b = arena.At(1, 8, ContextSize(d));
        uint8_t* c = arena.At(2, 0, ContextSize(d));
        // `a` and `b` hold the same key at different addresses, while `c` has another key as well.
        // Bytes that differ between `a` and `b` therefore depend on the address and not on the
        // key.
        ZqCipherContext* ca = Make(d, key, a);
        Make(d, key, b);
        ZqCipherContext* good = Make(d, other, c);
        // The head's cipher and foot pointers, and the object's two table pointers.
        const auto fields = zqdamage::PointerFields(a, b, c, ContextSize(d), reinterpret_cast<void*>(T().CryptoCipherCreate));
        // These counts pin the layout: a pointer field added to or dropped from the context fails
        // here instead of going untested.
        EXPECT_EQ(2u, zqdamage::Count(fields, true)) << d.name;
        EXPECT_EQ(2u, zqdamage::Count(fields, false)) << d.name;
        Bytes scratch;
        ZqCipherContext* handle = ca;
        const auto probes = Probes(d, &handle, good, key, scratch);
        zqdamage::ExpectMovedPointersRefused(a, ContextSize(d), fields, scratch, probes, d.name);
        // The foot pointer is the last field of the head, so the object starts one pointer later:
        // 24 + 8 = 32 on 64-bit, 16 + 4 = 20 on 32-bit. The offsets further down build on those
        // two numbers.
        const size_t footAt = kWord64 ? 24 : 16;
        zqdamage::ExpectResizedRefused(a, ContextSize(d), 8, footAt, scratch, probes, d.name);
        // The total size of an object of another class, with the foot moved to
        // match: the object is still this class's.
        for (const Descriptor& e : kAll) {
            // An equal size would be no damage at all. The upper bound keeps the new foot, written
            // at `total - 4`, within the `ContextSize(d) + 64` bytes that are saved and put back.
            if (ContextSize(e) == ContextSize(d) || ContextSize(e) > ContextSize(d) + 64) continue;
            const Bytes saved(a, a + ContextSize(d) + 64);
            const uint32_t total = ContextSize(e);
            // After these three writes the size, the foot pointer and the foot's value agree with
            // one another, so a check of the frame alone would pass. The foot is the last 4 bytes
            // of the total: for a total of 600 it sits at offset 596.
            zqdamage::Put<uint32_t>(a + 8, total);
            zqdamage::Put<uint8_t*>(a + footAt, a + total - 4);
            zqdamage::Put<uint32_t>(a + total - 4, 0x53434346u);
            zqdamage::ExpectRefused(a, ContextSize(d) + 64, scratch, probes, std::string(d.name) + " sized as " + e.name);
            // The whole range is restored, not just the head: a smaller total puts the false foot
            // inside the object, a larger one puts it behind the real foot.
            std::memcpy(a, saved.data(), saved.size());
        }
        // The key-present flag behind the table pointers is a bool: 0 or 1 only.
        const size_t flagAt = (kWord64 ? 32 : 20) + 2 * sizeof(void*);
        // A check of the lowest bit alone would read 2 and 0x80 as "no key" and 0xFF as "key
        // present", so these values call for a comparison of the whole byte.
        for (uint8_t bad : {2, 0x80, 0xFF}) {
            const uint8_t saved = a[flagAt];
            a[flagAt] = bad;
            zqdamage::ExpectRefused(a, ContextSize(d) + 16, scratch, probes, std::string(d.name) + " key flag");
            a[flagAt] = saved;
        }
        // Each key schedule's rounds field (behind the flag's word, after the
        // schedule's 60 key words) decides how far AES reads the schedule.
        const size_t schedules = d.mode == ZQ_CIPHER_MODE_ECB || d.mode == ZQ_CIPHER_MODE_CBC ? 2 : d.mode == ZQ_CIPHER_MODE_XTS ? 3 : 1;
        // ECB and CBC need a schedule for each direction, CFB runs the block cipher forwards both
        // ways and needs one, and XTS adds a third for the tweak.
        for (size_t i = 0; i < schedules; ++i) {
            // A schedule takes 60 * 4 = 240 bytes of key words and 4 of rounds, hence the stride
            // of 244. On 64-bit the first rounds field is at 32 + 24 + 240 = 296 and the second at
            // 540.
            uint8_t* rounds = a + (kWord64 ? 32 : 20) + 3 * sizeof(void*) + 244 * i + 240;
            uint32_t original;
            std::memcpy(&original, rounds, 4);
            // The bad counts are derived from the stored one, so they suit either key size. Adding
            // 0x10000 leaves the low 16 bits unchanged, which a comparison of a narrower type
            // would miss.
            for (uint32_t bad : {original + 1, original - 1, original + 0x10000, 0u}) {
                zqdamage::Put<uint32_t>(rounds, bad);
                zqdamage::ExpectRefused(a, ContextSize(d) + 16, scratch, probes,
                                        std::string(d.name) + " schedule " + std::to_string(i) + " rounds");
                zqdamage::Put<uint32_t>(rounds, original);
            }
        }
        // Restored, the context works as before.
        const Bytes iv(16, 7), data(48, 0x33);
        EXPECT_EQ(Encrypt(ca, data, d.mode == 1 ? Bytes() : iv), Encrypt(ca, data, d.mode == 1 ? Bytes() : iv));
        // ZQ_S_FALSE is an answer, not a refusal: both contexts passed their checks and their keys
        // differ.
        EXPECT_ZQ(ZQ_S_FALSE, T().CryptoCipherCompare(ca, good)) << d.name;
    }
}

TEST_F(CipherDamage, InputsInsideTheBufferCreateZeroesAreRefused) {
    std::mt19937 rng(2);
    Arena arena;
    for (const Descriptor& d : kAll) {
        const uint32_t size = ContextSize(d);
        const Bytes key = WeakKey(d, rng);
        uint8_t* buf = arena.At(0, 0, size + 128);
        // A blob of the key, to import from inside the buffer.
        uint8_t* src = arena.At(1, 0, size);
        ZqCipherContext* srcCtx = Make(d, key, src);
        Bytes blob(d.keySize + 44);
        uint32_t blobSize = static_cast<uint32_t>(blob.size());
        ASSERT_ZQ(ZQ_S_OK, T().CryptoCipherExportState(srcCtx, blob.data(), &blobSize));
        // The places are the head, the start of the object, the middle, a key ending on the
        // context's last byte, and a key with just its first byte inside. A 16-byte key at `size -
        // 1` overlaps by one byte and has 15 behind.
        for (uint32_t at : {0u, kWord64 ? 32u : 20u, size / 2, size - d.keySize, size - 1}) {
            std::memset(buf, zqdamage::kFill, size + 128);
            std::memcpy(buf + at, key.data(), std::min<size_t>(d.keySize, size + 128 - at));
            const Bytes before(buf, buf + size + 128);
            uint32_t n = size;
            ZqCipherContext* ctx = nullptr;
            EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherCreate(2, d.mode, d.bits, buf + at, d.keySize, buf, &n, &ctx))
                << d.name << " key at " << at;
            // The comparison covers the key itself and the 128 bytes behind the context. It holds
            // only if the overlap is found before the buffer is zeroed.
            EXPECT_EQ(before, Bytes(buf, buf + size + 128)) << d.name;
            if (at + blob.size() > size + 128) continue;
            std::memcpy(buf + at, blob.data(), blob.size());
            const Bytes withBlob(buf, buf + size + 128);
            n = size;
            EXPECT_ZQ(ZQ_E_INVALID_ARG,
                      T().CryptoCipherImportState(buf + at, blobSize, buf, &n, &ctx))
                << d.name << " blob at " << at;
            EXPECT_EQ(withBlob, Bytes(buf, buf + size + 128)) << d.name;
        }
        // Right behind the bytes the context takes, the key is the caller's to keep there.
        std::memcpy(buf + size, key.data(), d.keySize);
        uint32_t n = size;
        ZqCipherContext* ctx = nullptr;
        // The context takes [0, size) and the key starts at `size`, so the ranges touch without
        // overlapping. The compare that follows shows the key was read intact, as `srcCtx` was
        // made from the same one.
        ASSERT_ZQ(ZQ_S_OK, T().CryptoCipherCreate(2, d.mode, d.bits, buf + size, d.keySize, buf, &n, &ctx)) << d.name;
        EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherCompare(ctx, srcCtx)) << d.name;
        EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherDestroy(ctx));
        // The size and the handle are written into the buffer's context bytes otherwise.
        std::memset(buf, zqdamage::kFill, size);
        uint32_t* sizeInside = reinterpret_cast<uint32_t*>(buf + size - 8);
        *sizeInside = size;
        // The stored size is the right one, which leaves its location as the sole ground for
        // refusal. The handle case below likewise passes a correct size and a key outside the
        // buffer.
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherCreate(2, d.mode, d.bits, key.data(), d.keySize, buf, sizeInside, &ctx));
        n = size;
        auto** handleInside = reinterpret_cast<ZqCipherContext**>(buf + 40);
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherCreate(2, d.mode, d.bits, key.data(), d.keySize, buf, &n, handleInside));
        EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherDestroy(srcCtx));
    }
}

TEST_F(CipherDamage, ArgumentsInsideTheContextAreRefused) {
    std::mt19937 rng(3);
    Arena arena;
    for (const Descriptor& d : kAll) {
        const uint32_t size = ContextSize(d);
        const Bytes key = WeakKey(d, rng);
        uint8_t* a = arena.At(0, 0, size);
        ZqCipherContext* ctx = Make(d, key, a);
        const CryptoExportTable& t = T();
        const uint32_t ivLength = d.mode == 1 ? 0 : 16;
        static const uint8_t kData[64] = {5};
        Bytes scratch(16);
        for (uint32_t at : {0u, 4u, kWord64 ? 32u : 20u, size / 2, size - 16}) {
            // At `size - 16` a 32-byte output starts inside the context and ends 16 bytes behind
            // it, so a partial overlap is covered too. The range watched below is `size + 16` for
            // that reason.
            uint8_t* inside = a + at;
            // A u32 output inside the context, at an address its type allows.
            uint32_t* inside32 = reinterpret_cast<uint32_t*>(a + (at & ~size_t(3)));
            // Set key is listed although its argument is an input: the call would rewrite the
            // context it is reading from. The lambdas capture this round's `inside` and `inside32`
            // by reference, so the list is rebuilt for each place.
            const std::vector<Probe> probes = {
                {"encrypt out", [&] { uint32_t n = 32; return t.CryptoCipherEncrypt(ctx, kData, 32, kData, ivLength, inside, &n); }},
                {"decrypt out", [&] { uint32_t n = 32; return t.CryptoCipherDecrypt(ctx, kData, 32, kData, ivLength, inside, &n); }},
                {"encrypt out length", [&] { return t.CryptoCipherEncrypt(ctx, kData, 16, kData, ivLength, scratch.data(), inside32); }},
                {"set key", [&] { return t.CryptoCipherSetKey(ctx, inside, d.keySize); }},
                {"get key", [&] { uint32_t n = d.keySize; return t.CryptoCipherGetKey(ctx, inside, &n); }},
                {"get key length", [&] { return t.CryptoCipherGetKey(ctx, scratch.data(), inside32); }},
                {"info", [&] { return t.CryptoCipherGetInfo(ctx, ZQ_CIPHER_INFO_MODE, inside32); }},
                {"export", [&] { uint32_t n = 128; return t.CryptoCipherExportState(ctx, inside, &n); }},
                {"export size", [&] { return t.CryptoCipherExportState(ctx, scratch.data(), inside32); }},
            };
            zqdamage::ExpectRefused(a, size + 16, scratch, probes, std::string(d.name) + " at " + std::to_string(at));
        }
        // Encryption only reads its context: data or an IV taken from inside it
        // is encrypted as a copy of those bytes would be, and nothing changes.
        for (uint32_t at : {0u, size / 2, size - 32}) {
            // Both snapshots are taken before the calls: `copy` supplies the same bytes from
            // outside the context, and `before` shows afterwards that reading them changed
            // nothing.
            const Bytes copy(a + at, a + at + 32), before(a, a + size);
            Bytes got(32), expected(32);
            uint32_t n = 32;
            ASSERT_ZQ(ZQ_S_OK, t.CryptoCipherEncrypt(ctx, a + at, 32, a + at, ivLength, got.data(), &n)) << d.name;
            n = 32;
            ASSERT_ZQ(ZQ_S_OK, t.CryptoCipherEncrypt(ctx, copy.data(), 32, copy.data(), ivLength, expected.data(), &n));
            EXPECT_EQ(expected, got) << d.name << " at " << at;
            EXPECT_EQ(before, Bytes(a, a + size)) << d.name;
        }
        EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherDestroy(ctx));
    }
}

TEST_F(CipherDamage, ShiftedInputAndOutputAreRefusedInPlaceWorks) {
    std::mt19937 rng(4);
    for (const Descriptor& d : kAll) {
        Context c(T());
        const Bytes key = WeakKey(d, rng);
        ASSERT_ZQ(ZQ_S_OK, c.Create(d, key.data(), d.keySize));
        const Bytes iv = RandomBytes(16, rng);
        const uint32_t ivLength = d.mode == 1 ? 0 : 16;
        for (uint32_t length : {16u, 48u, 160u}) {
            const Bytes data = RandomBytes(length, rng);
            for (int op = 0; op < 2; ++op) {
                // Both directions share one set of checks. Decrypting random data is fine here,
                // because these modes carry no padding or tag that could reject it.
                auto run = [&](const uint8_t* in, uint8_t* out) {
                    uint32_t n = length;
                    return op == 0 ? T().CryptoCipherEncrypt(c.get(), in, length, iv.data(), ivLength, out, &n)
                                   : T().CryptoCipherDecrypt(c.get(), in, length, iv.data(), ivLength, out, &n);
                };
                Bytes expected(length);
                ASSERT_ZQ(ZQ_S_OK, run(data.data(), expected.data()));
                for (int shift : {-32, -17, -16, -15, -1, 1, 15, 16, 17, 32}) {
                    // A shift of at least the length leaves the ranges disjoint, which is allowed.
                    // For length 16 that leaves the shifts -15, -1, 1 and 15 to be refused.
                    if (static_cast<uint32_t>(shift < 0 ? -shift : shift) >= length) continue;
                    // The input starts at 48, so the lowest output starts at 48 - 32 = 16 and the
                    // highest ends at 48 + 160 + 32 = 240. All of it stays within the 256 bytes
                    // compared.
                    uint8_t buf[256];
                    std::memset(buf, 0x11, sizeof buf);
                    uint8_t* in = buf + 48;
                    for (uint32_t i = 0; i < length; ++i) in[i] = data[i];
                    const Bytes before(buf, buf + sizeof buf);
                    EXPECT_ZQ(ZQ_E_INVALID_ARG, run(in, in + shift)) << d.name << " length " << length << " shift " << shift;
                    EXPECT_EQ(before, Bytes(buf, buf + sizeof buf)) << d.name << " shift " << shift;
                }
                Bytes same = data;
                // Shift 0 is the one overlap that is accepted, and it must give the same bytes as
                // separate buffers did.
                ASSERT_ZQ(ZQ_S_OK, run(same.data(), same.data()));
                EXPECT_EQ(expected, same) << d.name << " in place, length " << length;
            }
        }
    }
}

// Create, use, export, import, compare and destroy with the buffer at each
// offset from a 16-byte boundary and ending at a page boundary: the same
// bytes everywhere, and (under the sanitizers) no access an object's type
// does not allow.
TEST_F(CipherDamage, EveryAddress) {
    std::mt19937 rng(5);
    Arena arena(64 * 1024);
    for (const Descriptor& d : kAll) {
        const uint32_t size = ContextSize(d);
        const Bytes key = WeakKey(d, rng), key2 = WeakKey(d, rng);
        const Bytes iv = RandomBytes(16, rng), data = RandomBytes(80, rng);
        const Bytes ivUsed = d.mode == 1 ? Bytes() : iv;
        Bytes reference, referenceDec, referenceBlob;
        // Places 0 to 15 are the offsets from a 16-byte boundary; 16 stands for the page end,
        // where an access past the context would leave the page.
        for (int place = 0; place <= 16; ++place) {
            const std::string where = std::string(d.name) + (place == 16 ? " at a page end" : " at offset " + std::to_string(place));
            uint8_t* p = place == 16 ? arena.AtPageEnd(size) : arena.At(0, static_cast<size_t>(place), size);
            uint8_t* q = arena.At(2, static_cast<size_t>(place), size);
            uint32_t n = size;
            ZqCipherContext* ctx = nullptr;
            // Created with `key2` and then given `key`, so the results below also show that
            // setting a key replaces the earlier one completely.
            ASSERT_ZQ(ZQ_S_OK, T().CryptoCipherCreate(2, d.mode, d.bits, key2.data(), d.keySize, p, &n, &ctx)) << where;
            ASSERT_ZQ(ZQ_S_OK, T().CryptoCipherSetKey(ctx, key.data(), d.keySize)) << where;
            const Bytes enc = Encrypt(ctx, data, ivUsed);
            Bytes dec(data.size());
            uint32_t m = static_cast<uint32_t>(dec.size());
            // This decrypts `data`, not `enc`, so `dec` is not the plaintext. It is compared with
            // the result from place 0 instead.
            ASSERT_ZQ(ZQ_S_OK, T().CryptoCipherDecrypt(ctx, data.data(), 80, ivUsed.data(),
                                                       static_cast<uint32_t>(ivUsed.size()), dec.data(), &m));
            Bytes blob(d.keySize + 44);
            uint32_t blobSize = static_cast<uint32_t>(blob.size());
            ASSERT_ZQ(ZQ_S_OK, T().CryptoCipherExportState(ctx, blob.data(), &blobSize)) << where;
            Bytes got(d.keySize);
            uint32_t k = d.keySize;
            ASSERT_ZQ(ZQ_S_OK, T().CryptoCipherGetKey(ctx, got.data(), &k));
            EXPECT_EQ(key, got) << where;
            uint32_t info = 0;
            EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherGetInfo(ctx, ZQ_CIPHER_INFO_KEY_BITS, &info));
            // The info value is the AES key length, not the length of the key material: XTS with
            // 128 bits takes a 32-byte key and still reports 128.
            EXPECT_EQ(d.bits, info);
            ZqCipherContext* imported = nullptr;
            n = size;
            ASSERT_ZQ(ZQ_S_OK, T().CryptoCipherImportState(blob.data(), blobSize, q, &n, &imported)) << where;
            EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherCompare(ctx, imported)) << where;
            EXPECT_EQ(enc, Encrypt(imported, data, ivUsed)) << where;
            // The first place supplies the reference for the other sixteen. Equal blobs also mean
            // that no address finds its way into an export.
            if (place == 0) {
                reference = enc;
                referenceDec = dec;
                referenceBlob = blob;
            }
            EXPECT_EQ(reference, enc) << where;
            EXPECT_EQ(referenceDec, dec) << where;
            EXPECT_EQ(referenceBlob, blob) << where;
            EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherClearKey(imported));
            // Clearing the key leaves `imported` a valid context, so the compare answers
            // "different" instead of refusing it.
            EXPECT_ZQ(ZQ_S_FALSE, T().CryptoCipherCompare(ctx, imported)) << where;
            EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherDestroy(imported));
            EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherDestroy(ctx));
            // Destroy has to zero the full context, key schedules included. Reading it afterwards
            // is allowed because the memory belongs to the arena.
            EXPECT_EQ(Bytes(size, 0), Bytes(p, p + size)) << where;
        }
    }
}

}  // namespace
