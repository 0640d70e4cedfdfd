// Digest and MAC contexts: sizes on this build, creation arguments, the
// state machine with its codes as (state, call, expected) rows, and moved,
// damaged and destroyed contexts. A failing or ZQ_S_FALSE call must leave the
// context's bytes as they were.
#include <cstring>
#include <functional>
#include <string>

#include "digest_client.h"

namespace {

using digesttest::Algo;
using digesttest::Algos;
using digesttest::Bytes;
using digesttest::kWord64;

class DigestContexts : public zqtest::ModuleTest {};

// For each algorithm this asks for the size, tries a buffer one byte short, tries null pointers,
// then creates, queries and destroys the context. The order matters: the failing calls run first
// on a patterned buffer, so that a stray write shows before a successful create fills it.
// Algorithms with a MAC repeat the round for the MAC context.
TEST_F(DigestContexts, CreateSizesAndArguments) {
    for (const Algo& a : Algos()) {
        SCOPED_TRACE(a.evp);
        // Context records hold pointers, so the required size differs between 64-bit and 32-bit
        // builds: SHA-256 needs 212 bytes on the first and 176 on the second.
        const uint32_t want = kWord64 ? a.digestCtx64 : a.digestCtx32;
        uint32_t size = 0;
        ZqDigestContext* ctx = nullptr;
        // A null buffer is the size query. It is fatal if it fails, since the rest of the loop
        // builds on this algorithm being known.
        ASSERT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoDigestCreate(a.family, a.bits, nullptr, &size, &ctx));
        EXPECT_EQ(want, size);
        // The 16 extra bytes are a guard area: they keep the pattern 0x5A unless the module writes
        // past the length it asked for.
        std::vector<uint8_t> buf(want + 16, 0x5A);
        // One byte short must be refused like no buffer at all, and size must come back corrected
        // to the full requirement, so a caller can retry with it.
        size = want - 1;
        EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoDigestCreate(a.family, a.bits, buf.data(), &size, &ctx));
        EXPECT_EQ(want, size);
        EXPECT_EQ(std::vector<uint8_t>(want + 16, 0x5A), buf) << "a short buffer stays untouched";
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoDigestCreate(a.family, a.bits, buf.data(), nullptr, &ctx));
        size = want;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoDigestCreate(a.family, a.bits, buf.data(), &size, nullptr));
        // size is read as the room available and written as the room used: want + 16 goes in and
        // want comes out.
        size = want + 16;
        ASSERT_ZQ(ZQ_S_OK, T().CryptoDigestCreate(a.family, a.bits, buf.data(), &size, &ctx));
        EXPECT_EQ(want, size);
        // The handle is the buffer's own address, so the caller must keep the buffer alive and in
        // place for as long as the context is used.
        EXPECT_EQ(static_cast<void*>(buf.data()), static_cast<void*>(ctx));
        for (size_t i = want; i < buf.size(); ++i) ASSERT_EQ(0x5A, buf[i]) << "byte " << i;
        uint32_t v = 0;
        EXPECT_ZQ(ZQ_S_OK, T().CryptoDigestGetInfo(ctx, ZQ_DIGEST_INFO_BITS, &v));
        EXPECT_EQ(a.bits, v);
        EXPECT_ZQ(ZQ_S_OK, T().CryptoDigestGetInfo(ctx, ZQ_DIGEST_INFO_FAMILY, &v));
        EXPECT_EQ(a.family, v);
        EXPECT_ZQ(ZQ_S_OK, T().CryptoDigestDestroy(ctx));
        // Destroy must wipe the whole context, not just its head, so that no hash state stays
        // behind in the caller's memory.
        EXPECT_EQ(std::vector<uint8_t>(want, 0), std::vector<uint8_t>(buf.begin(), buf.begin() + want));

        // The table gives SHA-3 a MAC size of 0, meaning no MAC, so the loop moves on to the next
        // algorithm here.
        if (a.macCtx64 == 0) {
            EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoMacCreate(a.family, 0, a.bits, nullptr, 0, nullptr, &size, nullptr));
            continue;
        }
        const uint32_t wantMac = kWord64 ? a.macCtx64 : a.macCtx32;
        ZqMacContext* mac = nullptr;
        ASSERT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoMacCreate(a.family, 0, a.bits, nullptr, 0, nullptr, &size, &mac));
        EXPECT_EQ(wantMac, size);
        std::vector<uint8_t> mbuf(wantMac + 16, 0x5A);
        const uint8_t key[3] = {1, 2, 3};
        // size still holds wantMac from the query, so the room is sufficient and each refusal
        // below comes from the one argument that is off: a null key with a length, a null handle
        // pointer, a key length of 2^31, and variant 1. The 2^31 case must be refused before the
        // key is read, because key has only 3 bytes.
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoMacCreate(a.family, 0, a.bits, nullptr, 5, mbuf.data(), &size, &mac));
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoMacCreate(a.family, 0, a.bits, key, 3, mbuf.data(), &size, nullptr));
        EXPECT_ZQ(ZQ_E_INVALID_ARG,
                  T().CryptoMacCreate(a.family, 0, a.bits, key, 0x80000000u, mbuf.data(), &size, &mac));
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoMacCreate(a.family, 1, a.bits, key, 3, mbuf.data(), &size, &mac));
        size = wantMac + 16;
        ASSERT_ZQ(ZQ_S_OK, T().CryptoMacCreate(a.family, 0, a.bits, key, 3, mbuf.data(), &size, &mac));
        EXPECT_EQ(wantMac, size);
        EXPECT_EQ(std::vector<uint8_t>(16, 0x5A), std::vector<uint8_t>(mbuf.begin() + wantMac, mbuf.end()))
            << "bytes behind the required length stay untouched";
        // The variant reads back as 0, the value given at creation; family and bits read back as
        // the algorithm's own.
        for (uint32_t sel : {ZQ_MAC_INFO_FAMILY, ZQ_MAC_INFO_VARIANT, ZQ_MAC_INFO_BITS}) {
            EXPECT_ZQ(ZQ_S_OK, T().CryptoMacGetInfo(mac, sel, &v));
            EXPECT_EQ(sel == ZQ_MAC_INFO_FAMILY ? a.family : sel == ZQ_MAC_INFO_BITS ? a.bits : 0u, v);
        }
        // Selectors outside the known set, and a null place for the value, are refused on a
        // healthy context, so the code is about the argument and not the handle.
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoMacGetInfo(mac, 4, &v));
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoMacGetInfo(mac, 0, &v));
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoMacGetInfo(mac, ZQ_MAC_INFO_BITS, nullptr));
        EXPECT_ZQ(ZQ_S_OK, T().CryptoMacDestroy(mac));
        EXPECT_EQ(std::vector<uint8_t>(wantMac, 0), std::vector<uint8_t>(mbuf.begin(), mbuf.begin() + wantMac));
        // The last byte lies in the guard area, so it shows that the wipe stopped at the context's
        // end.
        EXPECT_EQ(0x5A, mbuf.back());
    }
    // Unknown pairs and triples.
    uint32_t size = 0;
    ZqDigestContext* ctx = nullptr;
    ZqMacContext* mac = nullptr;
    // The first element is written as make_pair so that the list's element type can be deduced;
    // the bare braces after it then convert to that type.
    for (auto fb : {std::make_pair(2u, 256u), {3u, 160u}, {4u, 160u}, {1u, 160u}, {2u, 0u}, {5u, 256u}}) {
        // With a null buffer a known pair would answer ZQ_E_BUFFER_TOO_SMALL, as above.
        // ZQ_E_INVALID_ARG here shows that the pair is judged before the buffer.
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoDigestCreate(fb.first, fb.second, nullptr, &size, &ctx))
            << fb.first << "," << fb.second;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoMacCreate(fb.first, 0, fb.second, nullptr, 0, nullptr, &size, &mac));
    }
    // Even the size query needs a place to put the size, so a null size pointer is an argument
    // error for a known algorithm.
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoDigestCreate(ZQ_DIGEST_SHA2, 256, nullptr, nullptr, &ctx));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoMacCreate(ZQ_DIGEST_SHA2, 0, 256, nullptr, 0, nullptr, nullptr, &mac));
}

// The stages are cumulative and their order counts: setup compares them with >=, and RunRows uses
// them as indexes into kSetupNames and Row::expected.
enum Stage { kFresh, kUpdated, kFinished };
const char* const kSetupNames[] = {"fresh", "updated", "finished"};

// One call, named by the string that the test's call lambda looks up, with its expected code for a
// fresh, an updated and a finished context in that order.
struct Row {
    const char* call;
    ZQ_RESULT expected[3];  // per setup
};

// A context in the setup state; the call under test; the expected code.
// Failures and ZQ_S_FALSE leave every byte of the context as it was.
template <class Ctx>
void RunRows(Ctx& c, const std::vector<Row>& rows, const std::function<void(Stage)>& setup,
             const std::function<ZQ_RESULT(const std::string&)>& call) {
    for (const Row& row : rows) {
        for (int s = kFresh; s <= kFinished; ++s) {
            // The state is rebuilt before each call, because the call tried before may have moved
            // the context on. Rows therefore do not depend on each other's order.
            setup(static_cast<Stage>(s));
            // The context lives inside this vector, so a copy of the vector captures its whole
            // state for the comparison below.
            const std::vector<uint8_t> before = c.buffer;
            const ZQ_RESULT r = call(row.call);
            EXPECT_ZQ(row.expected[s], r) << row.call << " on a " << kSetupNames[s] << " context";
            // Negative codes are failures. ZQ_S_FALSE is not negative, yet it means that nothing
            // was done, so it needs its own test here.
            if (r < 0 || r == ZQ_S_FALSE) {
                EXPECT_EQ(before, c.buffer) << row.call << " changed the context";
            }
        }
    }
}

// Runs a table of digest calls against the three stages, then checks real digests to show that
// refused calls and restarts leave a context that still hashes correctly. The table alone compares
// codes and bytes, not digests.
TEST_F(DigestContexts, DigestStateMachine) {
    const Algo& a = Algos()[2];  // SHA-256
    digesttest::DigestCtx d(T(), a);
    const Bytes data(50, 0x61);
    // Brings the context to a stage from whatever the last row left: reset, then 50 bytes, then
    // final. A fatal assertion inside returns from this lambda only, so the rows carry on after
    // it.
    const auto setup = [&](Stage s) {
        const ZQ_RESULT r = T().CryptoDigestReset(d.ctx);
        ASSERT_TRUE(r == ZQ_S_OK || r == ZQ_S_FALSE);
        if (s >= kUpdated) {
            ASSERT_ZQ(ZQ_S_OK, T().CryptoDigestUpdate(d.ctx, data.data(), 50));
        }
        uint8_t out[32];
        if (s == kFinished) {
            ASSERT_ZQ(ZQ_S_OK, T().CryptoDigestFinal(d.ctx, out, 32));
        }
    };
    // Maps a row's text to the call it names. Text that matches nothing returns ZQ_E_UNEXPECTED, a
    // code that no row lists, so a mistyped row fails instead of passing unnoticed.
    const auto call = [&](const std::string& c) -> ZQ_RESULT {
        // Twice the digest's 32 bytes, so the 33-byte request has real room behind it and is
        // refused for its length alone.
        uint8_t out[64];
        uint32_t v = 0;
        if (c == "update 0, null data") return T().CryptoDigestUpdate(d.ctx, nullptr, 0);
        if (c == "update 0") return T().CryptoDigestUpdate(d.ctx, data.data(), 0);
        if (c == "update 5, null data") return T().CryptoDigestUpdate(d.ctx, nullptr, 5);
        if (c == "update 5") return T().CryptoDigestUpdate(d.ctx, data.data(), 5);
        if (c == "final null out") return T().CryptoDigestFinal(d.ctx, nullptr, 32);
        if (c == "final 0 bytes") return T().CryptoDigestFinal(d.ctx, out, 0);
        if (c == "final 31 bytes") return T().CryptoDigestFinal(d.ctx, out, 31);
        if (c == "final 33 bytes") return T().CryptoDigestFinal(d.ctx, out, 33);
        if (c == "final 32 bytes") return T().CryptoDigestFinal(d.ctx, out, 32);
        if (c == "reset") return T().CryptoDigestReset(d.ctx);
        if (c == "info 1") return T().CryptoDigestGetInfo(d.ctx, 1, &v);
        if (c == "info 4") return T().CryptoDigestGetInfo(d.ctx, 4, &v);
        if (c == "info null value") return T().CryptoDigestGetInfo(d.ctx, ZQ_DIGEST_INFO_BITS, nullptr);
        if (c == "null handle update") return T().CryptoDigestUpdate(nullptr, data.data(), 5);
        return ZQ_E_UNEXPECTED;
    };
    constexpr ZQ_RESULT OK = ZQ_S_OK, NO = ZQ_S_FALSE, ARG = ZQ_E_INVALID_ARG, ST = ZQ_E_INVALID_STATE;
    // The columns show the order of the checks. A zero-length update is ZQ_S_FALSE even on a
    // finished context, and null data with a length is an argument error there too, so both are
    // decided before the state. Only a well-formed update of 5 bytes reaches the state check and
    // gets ZQ_E_INVALID_STATE once finished.
    RunRows(d,
            {
                {"update 0, null data", {NO, NO, NO}},
                {"update 0", {NO, NO, NO}},
                {"update 5, null data", {ARG, ARG, ARG}},
                {"update 5", {OK, OK, ST}},
                {"final null out", {ARG, ARG, ARG}},
                {"final 0 bytes", {ARG, ARG, ARG}},
                // The state comes before the length.
                {"final 31 bytes", {ARG, ARG, ST}},
                {"final 33 bytes", {ARG, ARG, ST}},
                {"final 32 bytes", {OK, OK, ST}},
                {"reset", {NO, OK, OK}},
                {"info 1", {ARG, ARG, ARG}},
                {"info 4", {ARG, ARG, ARG}},
                {"info null value", {ARG, ARG, ARG}},
                {"null handle update", {ARG, ARG, ARG}},
            },
            setup, call);
    // A final on a fresh context is the empty message's digest; after a
    // refused length the context still hashes correctly.
    setup(kFresh);
    uint8_t out[32];
    // The refused length must not finish the context: the 32-byte final right after it still has
    // to succeed.
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoDigestFinal(d.ctx, out, 31));
    ASSERT_ZQ(ZQ_S_OK, T().CryptoDigestFinal(d.ctx, out, 32));
    EXPECT_EQ(zqtest::ToHex(digesttest::EvpDigest(a, {})), zqtest::ToHex(out, 32));
    // Starts from a finished context, which accepts no more data until it is reset. The digest
    // must then cover the new 50 bytes alone, with nothing left over from the message before.
    setup(kFinished);
    EXPECT_ZQ(ZQ_S_OK, T().CryptoDigestReset(d.ctx));
    ASSERT_ZQ(ZQ_S_OK, T().CryptoDigestUpdate(d.ctx, data.data(), 50));
    ASSERT_ZQ(ZQ_S_OK, T().CryptoDigestFinal(d.ctx, out, 32));
    EXPECT_EQ(zqtest::ToHex(digesttest::EvpDigest(a, data)), zqtest::ToHex(out, 32));
}

// The MAC counterpart of DigestStateMachine, with init in place of reset. Its last part checks
// which key is in force after a restart, which the codes in the table cannot show.
TEST_F(DigestContexts, MacStateMachine) {
    const Algo& a = Algos()[2];  // HMAC-SHA-256
    const Bytes key = {'k', 'e', 'y'};
    digesttest::MacCtx m(T(), a, key);
    const Bytes data(50, 0x61);
    const auto setup = [&](Stage s) {
        // Init with a key must answer ZQ_S_OK from any stage, unlike a digest reset, which answers
        // ZQ_S_FALSE on a fresh context. Passing the key again also frees each row from the key
        // used before it.
        ASSERT_ZQ(ZQ_S_OK, T().CryptoMacInit(m.ctx, key.data(), 3));
        if (s >= kUpdated) {
            ASSERT_ZQ(ZQ_S_OK, T().CryptoMacUpdate(m.ctx, data.data(), 50));
        }
        uint8_t out[32];
        if (s == kFinished) {
            ASSERT_ZQ(ZQ_S_OK, T().CryptoMacFinal(m.ctx, out, 32));
        }
    };
    // Works like the digest test's lookup: unmatched text returns ZQ_E_UNEXPECTED, which no row
    // lists.
    const auto call = [&](const std::string& c) -> ZQ_RESULT {
        uint8_t out[64];
        uint32_t v = 0;
        if (c == "update 0, null data") return T().CryptoMacUpdate(m.ctx, nullptr, 0);
        if (c == "update 5, null data") return T().CryptoMacUpdate(m.ctx, nullptr, 5);
        if (c == "update 5") return T().CryptoMacUpdate(m.ctx, data.data(), 5);
        if (c == "final null out") return T().CryptoMacFinal(m.ctx, nullptr, 32);
        if (c == "final 0 bytes") return T().CryptoMacFinal(m.ctx, out, 0);
        if (c == "final 31 bytes") return T().CryptoMacFinal(m.ctx, out, 31);
        if (c == "final 32 bytes") return T().CryptoMacFinal(m.ctx, out, 32);
        if (c == "final 2^29 + 32 bytes") return T().CryptoMacFinal(m.ctx, out, 0x20000020u);
        if (c == "init null key 5") return T().CryptoMacInit(m.ctx, nullptr, 5);
        if (c == "init key 2^31") return T().CryptoMacInit(m.ctx, key.data(), 0x80000000u);
        if (c == "init null key 0") return T().CryptoMacInit(m.ctx, nullptr, 0);
        if (c == "info 4") return T().CryptoMacGetInfo(m.ctx, 4, &v);
        return ZQ_E_UNEXPECTED;
    };
    constexpr ZQ_RESULT OK = ZQ_S_OK, NO = ZQ_S_FALSE, ARG = ZQ_E_INVALID_ARG, ST = ZQ_E_INVALID_STATE;
    // Null key with length 0 is a valid restart in all three stages, while null key with length 5
    // is refused in all three. An update is judged as for digests: first its arguments, then the
    // state.
    RunRows(m,
            {
                {"update 0, null data", {NO, NO, NO}},
                {"update 5, null data", {ARG, ARG, ARG}},
                {"update 5", {OK, OK, ST}},
                {"final null out", {ARG, ARG, ARG}},
                // The length comes before the state.
                {"final 0 bytes", {ARG, ARG, ARG}},
                {"final 31 bytes", {ARG, ARG, ARG}},
                {"final 32 bytes", {OK, OK, ST}},
                // The length check is a 32-bit product: times 8 this is 256 again.
                {"final 2^29 + 32 bytes", {OK, OK, ST}},
                {"init null key 5", {ARG, ARG, ARG}},
                {"init key 2^31", {ARG, ARG, ARG}},
                {"init null key 0", {OK, OK, OK}},
                {"info 4", {ARG, ARG, ARG}},
            },
            setup, call);
    // Restart without the key keeps it; a non-null empty key replaces it.
    setup(kFinished);
    // Mac starts with a null-key init, so a correct result from a finished context proves that the
    // key given in setup survived both the final and the restart.
    EXPECT_EQ(zqtest::ToHex(digesttest::EvpHmac(a, key, data)), zqtest::ToHex(m.Mac(data)));
    // The address is what matters, not the byte: with length 0, a null pointer means keep the key
    // and a non-null one means use an empty key. Mac's own null-key init then keeps that empty
    // key.
    const uint8_t empty = 0;
    ASSERT_ZQ(ZQ_S_OK, T().CryptoMacInit(m.ctx, &empty, 0));
    EXPECT_EQ(zqtest::ToHex(digesttest::EvpHmac(a, {}, data)), zqtest::ToHex(m.Mac(data)));
}

// Offsets in the context heads and records of this build.
constexpr size_t kPtr = sizeof(void*);
// The foot pointer is the last field of the head, so its offset is the head size less one pointer:
// 40 - 8 = 32 on 64-bit builds and 32 - 4 = 28 on 32-bit ones.
constexpr size_t kDigestHead = kWord64 ? 40 : 32, kDigestFoot = kDigestHead - kPtr;
// The same rule for MAC heads: 48 - 8 = 40 and 40 - 4 = 36. These offsets must follow the module's
// layout, or the cases below damage other fields than their names say.
constexpr size_t kMacHead = kWord64 ? 48 : 40, kMacFoot = kMacHead - kPtr;
constexpr size_t kMdCtx = kWord64 ? 48 : 24, kMdData = kWord64 ? 24 : 12;  // digest state record, its md_data
uintptr_t Address(const std::vector<uint8_t>& b) { return reinterpret_cast<uintptr_t>(b.data()); }
// The bytes are copied because a field inside a byte vector may not be aligned for a direct store.
// The offset must leave room for a whole pointer.
void SetPointer(std::vector<uint8_t>& b, size_t offset, uintptr_t v) { std::memcpy(&b[offset], &v, kPtr); }
void SetWord(std::vector<uint8_t>& b, size_t offset, uint32_t v) { std::memcpy(&b[offset], &v, 4); }

// Moved, damaged and destroyed contexts: every slot refuses them.
TEST_F(DigestContexts, ForeignContextsAreRefused) {
    // SHA-224, hence the 28-byte outputs below. Valid lengths are used in the calls so that the
    // handle is the only reason left to refuse.
    const Algo& a = Algos()[1];
    // make either damages the first vector in place and leaves the second empty, or fills the
    // second with a moved copy. The loops tell the two kinds apart by whether the second is empty.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&, std::vector<uint8_t>&)> make;  // (original, used)
    };
    // Most entries alter a single field, so that one check has to catch it without help from
    // another. The two misplaced record pointers stay within the buffer's addresses: on a 64-bit
    // build one is offset 36, four bytes before the 40-byte head ends, so the record would overlap
    // the head; the other is four bytes before the buffer's end, too close for a record to fit.
    const Case cases[] = {
        {"copied to another address", [](std::vector<uint8_t>& o, std::vector<uint8_t>& u) { u = o; }},
        {"last byte changed", [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { o.back() ^= 1; }},
        {"head tag changed", [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { o[0] ^= 1; }},
        {"state 0", [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { std::memset(&o[20], 0, 4); }},
        {"state 4", [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { o[20] = 4; }},
        {"bits changed", [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { o[12] = 0; }},
        {"head size changed", [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { o[4] ^= 1; }},
        {"total size one more", [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { o[16] += 1; }},
        {"foot pointer null", [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { SetPointer(o, kDigestFoot, 0); }},
        {"record pointer null", [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { SetPointer(o, 24, 0); }},
        {"record pointer inside the head",
         [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { SetPointer(o, 24, Address(o) + kDigestHead - 4); }},
        {"record pointer at the foot",
         [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { SetPointer(o, 24, Address(o) + o.size() - 4); }},
        {"record without a method",
         [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { SetPointer(o, kDigestHead, 0); }},
        {"record without a state area",
         [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { SetPointer(o, kDigestHead + kMdData, 0); }},
    };
    const Bytes data(8, 1);
    for (const Case& c : cases) {
        // A new context for each case, since the damage is never undone.
        digesttest::DigestCtx d(T(), a);
        std::vector<uint8_t> used;
        c.make(d.buffer, used);
        // The calls go to the copy where there is one, and otherwise to the damaged original.
        std::vector<uint8_t>& target = used.empty() ? d.buffer : used;
        ZqDigestContext* h = reinterpret_cast<ZqDigestContext*>(target.data());
        const std::vector<uint8_t> before = target;
        uint8_t out[28];
        uint32_t v;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoDigestUpdate(h, data.data(), 8)) << c.what;
        // On a sound context a zero-length update answers ZQ_S_FALSE. The error here shows that
        // the handle is checked before that shortcut.
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoDigestUpdate(h, data.data(), 0)) << c.what;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoDigestFinal(h, out, 28)) << c.what;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoDigestReset(h)) << c.what;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoDigestGetInfo(h, ZQ_DIGEST_INFO_BITS, &v)) << c.what;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoDigestDestroy(h)) << c.what;
        // A refused context must not be written at all. Even destroy leaves it as it is rather
        // than wiping memory it does not recognise as its own.
        EXPECT_EQ(before, target) << c.what;
        // Otherwise the destructor would expect ZQ_S_OK from destroying it. In the copy case the
        // original is intact and its destructor still destroys it.
        if (used.empty()) d.ctx = nullptr;  // the damaged original cannot be destroyed
    }
    // MAC contexts moved or damaged (a is SHA-224).
    const Case macCases[] = {
        {"copied to another address", [](std::vector<uint8_t>& o, std::vector<uint8_t>& u) { u = o; }},
        {"last byte changed", [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { o.back() ^= 1; }},
        {"head size changed", [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { o[4] ^= 1; }},
        {"total size one more", [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { o[24] += 1; }},
        {"foot pointer null", [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { SetPointer(o, kMacFoot, 0); }},
        {"state 4", [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { SetWord(o, 28, 4); }},
        {"variant 1", [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { SetWord(o, 12, 1); }},
        {"family SHA-3", [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { SetWord(o, 8, ZQ_DIGEST_SHA3); }},
        {"bits of another SHA-2", [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { SetWord(o, 20, 256); }},
        {"record pointer at the foot",
         [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { SetPointer(o, 32, Address(o) + o.size() - 4); }},
        {"record without a method", [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { SetPointer(o, kMacHead, 0); }},
        {"working state without a method",
         [](std::vector<uint8_t>& o, std::vector<uint8_t>&) { SetPointer(o, kMacHead + kPtr, 0); }},
        {"outer state without a state area", [](std::vector<uint8_t>& o, std::vector<uint8_t>&) {
             // The record starts with a method pointer, followed by digest state records; two of
             // them are skipped to reach the outer one. On a 64-bit build that is 48 + 8 + 2 * 48
             // + 24 = 176, and on a 32-bit one 40 + 4 + 2 * 24 + 12 = 104.
             SetPointer(o, kMacHead + kPtr + 2 * kMdCtx + kMdData, 0);
         }},
    };
    // Also passed as key and message below. Its contents do not matter, because the calls must
    // refuse the handle before they use them.
    uint8_t out[28];
    uint32_t v;
    for (const Case& c : macCases) {
        digesttest::MacCtx m(T(), a, {1, 2});
        std::vector<uint8_t> used;
        c.make(m.buffer, used);
        std::vector<uint8_t>& target = used.empty() ? m.buffer : used;
        ZqMacContext* h = reinterpret_cast<ZqMacContext*>(target.data());
        const std::vector<uint8_t> before = target;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoMacInit(h, nullptr, 0)) << c.what;
        // Init with a new key is refused just like a restart, so supplying a key is no way to
        // revive a damaged context.
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoMacInit(h, out, 3)) << c.what;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoMacUpdate(h, out, 0)) << c.what;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoMacUpdate(h, out, 5)) << c.what;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoMacFinal(h, out, 28)) << c.what;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoMacGetInfo(h, ZQ_MAC_INFO_BITS, &v)) << c.what;
        // The derivation runs on a MAC context, so it has to apply the same checks to its handle
        // as the MAC calls do.
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoPbkdf2Derive(h, "p", 1, "s", 1, 1, out, 28)) << c.what;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoMacDestroy(h)) << c.what;
        EXPECT_EQ(before, target) << c.what;
        if (used.empty()) m.ctx = nullptr;  // the damaged original cannot be destroyed
    }
    // MAC contexts destroyed.
    digesttest::MacCtx m(T(), a, {1, 2});
    // Destroying wipes the context but does not free it. The vector still owns the bytes, so the
    // stale handle points to readable memory and the second call can be refused by looking at it.
    ASSERT_ZQ(ZQ_S_OK, T().CryptoMacDestroy(m.ctx));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoMacDestroy(m.ctx));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoMacInit(m.ctx, nullptr, 0));
    // Already destroyed, so the destructor must not try again.
    m.ctx = nullptr;
    // The same for a digest context: after the first destroy, neither a second one nor a reset may
    // succeed.
    digesttest::DigestCtx d(T(), a);
    ASSERT_ZQ(ZQ_S_OK, T().CryptoDigestDestroy(d.ctx));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoDigestDestroy(d.ctx));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoDigestReset(d.ctx));
    d.ctx = nullptr;
}

}  // namespace

namespace {

// Caller buffers carry no alignment promise: contexts at odd addresses work.
TEST_F(DigestContexts, BuffersAtAnyAlignment) {
    const Bytes data(100, 0x37), key = {'k'};
    for (const Algo& a : Algos()) {
        // Offset 4 suits 4-byte words but not 8-byte pointers; 1 and 7 suit neither.
        for (size_t offset : {1u, 4u, 7u}) {
            uint32_t size = 0;
            ZqDigestContext* d = nullptr;
            T().CryptoDigestCreate(a.family, a.bits, nullptr, &size, &d);
            // The vector ends exactly where the context does, so there is no slack behind it to
            // hide an alignment gap that the reported size leaves out.
            std::vector<uint8_t> buf(size + offset);
            // size still holds the answer to the query, which was made without an address. It must
            // therefore be enough wherever the buffer starts.
            ASSERT_ZQ(ZQ_S_OK, T().CryptoDigestCreate(a.family, a.bits, buf.data() + offset, &size, &d));
            Bytes out(a.bytes());
            ASSERT_ZQ(ZQ_S_OK, T().CryptoDigestUpdate(d, data.data(), 100));
            ASSERT_ZQ(ZQ_S_OK, T().CryptoDigestFinal(d, out.data(), a.bytes()));
            EXPECT_EQ(zqtest::ToHex(digesttest::EvpDigest(a, data)), zqtest::ToHex(out)) << a.evp << " +" << offset;
            EXPECT_ZQ(ZQ_S_OK, T().CryptoDigestDestroy(d));
            if (a.macCtx64 == 0) continue;
            ZqMacContext* m = nullptr;
            // size held the digest context's length until now; this query replaces it with the
            // MAC's before mbuf is sized.
            T().CryptoMacCreate(a.family, 0, a.bits, nullptr, 0, nullptr, &size, &m);
            std::vector<uint8_t> mbuf(size + offset);
            ASSERT_ZQ(ZQ_S_OK, T().CryptoMacCreate(a.family, 0, a.bits, key.data(), 1, mbuf.data() + offset, &size, &m));
            ASSERT_ZQ(ZQ_S_OK, T().CryptoMacUpdate(m, data.data(), 100));
            ASSERT_ZQ(ZQ_S_OK, T().CryptoMacFinal(m, out.data(), a.bytes()));
            EXPECT_EQ(zqtest::ToHex(digesttest::EvpHmac(a, key, data)), zqtest::ToHex(out)) << a.evp << " +" << offset;
            Bytes derived(20);
            // The context has just been finished, and the derivation must accept it without an
            // init in between. It uses the one-byte key as password, 8 bytes of data as salt and 3
            // iterations for 20 bytes; only the result code is checked.
            EXPECT_ZQ(ZQ_S_OK, T().CryptoPbkdf2Derive(m, key.data(), 1, data.data(), 8, 3, derived.data(), 20));
            EXPECT_ZQ(ZQ_S_OK, T().CryptoMacDestroy(m));
        }
    }
}

}  // namespace
