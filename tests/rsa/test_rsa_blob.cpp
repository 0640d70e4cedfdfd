// Key blob build and parse (slots 50 and 51) through the export table:
// the exact bytes of a build, size negotiation, every refusal in its order,
// and parse pointing into the caller's blob.
#include <cstring>
#include <vector>

#include "zq_test_library.h"
#include "zq_vectors.h"

namespace {

using zqtest::Bytes;
using zqtest::FromHex;
using zqtest::ToHex;

constexpr uint8_t kCanary = 0xA5;

void PutLe32(Bytes& b, size_t at, uint32_t v) {
    ASSERT_LE(at + 4, b.size());
    for (size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// Gives the components in blob order, so index i matches the length word at 24 + 4 * i. The
// pointer refers into c, and i has to be 0 to 7.
RsaKeyComponent* PairOf(RsaKeyComponents& c, int i) {
    RsaKeyComponent* pairs[] = {&c.publicExponent, &c.privateExponent, &c.modulus,  &c.prime1,
                                &c.prime2,         &c.exponent1,       &c.exponent2, &c.coefficient};
    return pairs[i];
}

class RsaBlob : public zqtest::ModuleTest {
protected:
    // Asks for the size, then builds into exactly that much. The buffer is really four bytes
    // longer, and those must still hold the canary afterwards.
    Bytes Build(const RsaKeyComponents& c) {
        uint32_t size = 0;
        EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoRsaBlobBuild(&c, CryptoBuffer{nullptr, 0}, &size));
        Bytes blob(size + 4, kCanary);
        EXPECT_ZQ(ZQ_S_OK, T().CryptoRsaBlobBuild(&c, CryptoBuffer{blob.data(), size}, nullptr));
        for (size_t i = size; i < blob.size(); ++i) EXPECT_EQ(kCanary, blob[i]);
        blob.resize(size);
        return blob;
    }
};

TEST_F(RsaBlob, BuildWritesTheHeaderAndComponentsInOrder) {
    const Bytes e = FromHex("010001"), n = FromHex("c3d5"), p = FromHex("00ab");
    RsaKeyComponents c{};
    c.bitLength = 2048;
    c.publicExponent = {e.data(), 3};
    c.modulus = {n.data(), 2};
    c.prime1 = {p.data(), 2};  // leading zeros are kept as given
    const Bytes blob = Build(c);
    // The body is 3 + 2 + 2 = 7 bytes, so the blob is 63 and its payload word 63 - 16 = 47, or 2f.
    // The bit length 2048 appears as 00080000 although the modulus has two bytes: it is copied,
    // not derived.
    EXPECT_EQ("10000000" "00010000" "01000000" "2f000000" "4b415352" "00080000"
              "03000000" "00000000" "02000000" "02000000" "00000000" "00000000" "00000000" "00000000"
              "010001" "c3d5" "00ab",
              ToHex(blob));

    RsaKeyComponents back;
    // Filled with a non-zero pattern so that the null pointers and zero lengths checked below must
    // have been written by the parse.
    std::memset(&back, 0xCC, sizeof back);
    ASSERT_ZQ(ZQ_S_OK, T().CryptoRsaBlobParse(CryptoBuffer{const_cast<uint8_t*>(blob.data()),
                                                           static_cast<uint32_t>(blob.size())}, &back));
    EXPECT_EQ(2048u, back.bitLength);
    // Parse copies nothing: the components point into the blob at 56, 56 + 3 = 59 and 59 + 2 = 61,
    // so the blob has to outlive the record.
    EXPECT_EQ(static_cast<const void*>(blob.data() + 56), static_cast<const void*>(back.publicExponent.data));
    EXPECT_EQ(3u, uint32_t{back.publicExponent.length});
    EXPECT_EQ(static_cast<const void*>(nullptr), static_cast<const void*>(back.privateExponent.data));
    EXPECT_EQ(0u, uint32_t{back.privateExponent.length});
    EXPECT_EQ(static_cast<const void*>(blob.data() + 59), static_cast<const void*>(back.modulus.data));
    EXPECT_EQ(static_cast<const void*>(blob.data() + 61), static_cast<const void*>(back.prime1.data));
    for (int i : {4, 5, 6, 7}) {
        EXPECT_EQ(static_cast<const void*>(nullptr), static_cast<const void*>(PairOf(back, i)->data)) << i;
        EXPECT_EQ(0u, uint32_t{PairOf(back, i)->length}) << i;
    }
}

TEST_F(RsaBlob, EmptyRecordBuildsTheBareHeader) {
    RsaKeyComponents c{};
    const Bytes blob = Build(c);
    ASSERT_EQ(56u, blob.size());
    // 48 hex digits are the first 24 bytes, up to the bit length; the payload word is 56 - 16 =
    // 40, or 28.
    EXPECT_EQ("10000000" "00010000" "01000000" "28000000" "4b415352" "00000000", ToHex(blob).substr(0, 48));
    RsaKeyComponents back{};
    EXPECT_ZQ(ZQ_S_OK, T().CryptoRsaBlobParse(CryptoBuffer{const_cast<uint8_t*>(blob.data()), 56}, &back));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(0u, uint32_t{PairOf(back, i)->length});
}

TEST_F(RsaBlob, BuildSizeNegotiationAndRefusals) {
    const Bytes e = FromHex("03");
    RsaKeyComponents c{};
    c.publicExponent = {e.data(), 1};
    uint8_t out[80];
    uint32_t size = 0;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoRsaBlobBuild(nullptr, CryptoBuffer{out, sizeof out}, &size));
    // With neither a buffer nor a place for the size the call could achieve nothing, so it is an
    // argument error and not a size query.
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoRsaBlobBuild(&c, CryptoBuffer{nullptr, 0}, nullptr));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoRsaBlobBuild(&c, CryptoBuffer{out, 0}, nullptr));
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoRsaBlobBuild(&c, CryptoBuffer{nullptr, 0}, &size));
    EXPECT_EQ(57u, size);
    // Cleared so that the 57 below can only come from the call with the buffer one byte short.
    size = 0;
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoRsaBlobBuild(&c, CryptoBuffer{out, 56}, &size));
    EXPECT_EQ(57u, size);
    // Lengths are summed in 64 bits: they may not wrap to a small total.
    RsaKeyComponents huge{};
    // 0xFFFFFFF0 + 0x20 is 16 in 32 bits; with the 56-byte header that would make 72 and seem to
    // fit the 80-byte buffer.
    huge.publicExponent = {e.data(), 0xFFFFFFF0u};
    huge.modulus = {e.data(), 0x20u};
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoRsaBlobBuild(&huge, CryptoBuffer{out, sizeof out}, &size));

    // A null pointer behind a non-zero length: the header and the components
    // before it are written, nothing after.
    RsaKeyComponents late{};
    late.publicExponent = {e.data(), 1};
    // The total of 56 + 1 + 4 = 61 fits, so the size check passes and the null pointer is what
    // gets refused.
    late.prime2 = {nullptr, 4};
    std::memset(out, kCanary, sizeof out);
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoRsaBlobBuild(&late, CryptoBuffer{out, sizeof out}, nullptr));
    EXPECT_EQ(0x10, out[0]);
    EXPECT_EQ(0x03, out[56]);
    // The byte straight after the one-byte exponent is untouched, which shows that writing stopped
    // there.
    EXPECT_EQ(kCanary, out[57]);
}

// Parse refusals, in the order they are checked: each row breaks one more
// thing than the rows after it repair, so the first failing check decides.
TEST_F(RsaBlob, ParseRefusesMalformedBlobs) {
    const Bytes n = FromHex("c3d5c3d5");
    RsaKeyComponents c{};
    c.modulus = {n.data(), 4};
    const Bytes good = Build(c);
    RsaKeyComponents out{};
    // The blob is passed by value, so out points into a copy that is gone after the call; only the
    // result code may be used.
    auto parse = [&](Bytes b, uint32_t size) {
        return T().CryptoRsaBlobParse(CryptoBuffer{b.data(), size}, &out);
    };
    const uint32_t size = static_cast<uint32_t>(good.size());
    EXPECT_ZQ(ZQ_S_OK, parse(good, size));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoRsaBlobParse(CryptoBuffer{nullptr, size}, &out));
    // One byte less than the fixed header.
    EXPECT_ZQ(ZQ_E_INVALID_ARG, parse(good, 55));
    EXPECT_ZQ(ZQ_E_INVALID_ARG,
              T().CryptoRsaBlobParse(CryptoBuffer{const_cast<uint8_t*>(good.data()), size}, nullptr));
    struct Row {
        size_t offset;
        uint32_t value;
        const char* what;
    } rows[] = {
        {0, 17, "header size"},   {8, 2, "version"},         {4, 255, "blob type"},
        {12, size - 15, "payload size one past the end"},     {16, 0x4B415352, "magic byte order"},
        {24 + 8, 5, "modulus runs past the end"},
    };
    // Every row starts from a fresh copy of the good 60-byte blob, so one field is wrong at a
    // time. The largest payload word allowed is 60 - 16 = 44, and the row for it uses 45; the
    // modulus row claims 5 bytes where 4 remain.
    for (const Row& row : rows) {
        Bytes b = good;
        PutLe32(b, row.offset, row.value);
        EXPECT_ZQ(ZQ_E_INVALID_ARG, parse(b, size)) << row.what;
    }
    // payloadSize exactly the blob size - 16 parses; the lengths need not add up to it.
    Bytes exact = good;
    PutLe32(exact, 12, size - 16);
    EXPECT_ZQ(ZQ_S_OK, parse(exact, size));
    Bytes longer = good;
    longer.resize(good.size() + 10, 0);
    // The payload word now covers ten trailing bytes that belong to no component, and parse
    // accepts them.
    PutLe32(longer, 12, size - 16 + 10);
    EXPECT_ZQ(ZQ_S_OK, parse(longer, size + 10));
    // A length near 2^32 does not wrap the bounds check.
    Bytes wrap = good;
    // The coefficient's length word. In 32 bits 56 + 4 + 0xFFFFFFFF comes to 59, which would pass
    // as inside the 60-byte blob.
    PutLe32(wrap, 24 + 4 * 7, 0xFFFFFFFFu);
    EXPECT_ZQ(ZQ_E_INVALID_ARG, parse(wrap, size));
}

TEST_F(RsaBlob, OnlyTheModuleChecksApplyNotTheRsaSwitch) {
    ASSERT_ZQ(ZQ_S_OK, T().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 0));
    RsaKeyComponents c{};
    uint32_t size = 0;
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoRsaBlobBuild(&c, CryptoBuffer{nullptr, 0}, &size));
    EXPECT_EQ(56u, size);
    uint8_t blob[56];
    ASSERT_ZQ(ZQ_S_OK, T().CryptoRsaBlobBuild(&c, CryptoBuffer{blob, 56}, nullptr));
    // Parsing into the record the blob was built from works because the blob holds its own bytes.
    EXPECT_ZQ(ZQ_S_OK, T().CryptoRsaBlobParse(CryptoBuffer{blob, 56}, &c));
    // The key-context slots are behind the switch.
    uint32_t ctxSize = 0;
    ZqAsymContext* h = nullptr;
    // A null buffer with size 0 is otherwise how the context size is asked for, so the switch is
    // tested before the size.
    EXPECT_ZQ(ZQ_E_DISABLED, T().CryptoAsymCreate(ZQ_ALG_RSA, 0, blob, 56, nullptr, &ctxSize, &h));
    // These bytes are a key blob and not a state blob, yet the answer is still ZQ_E_DISABLED: the
    // switch comes before the look at the contents.
    EXPECT_ZQ(ZQ_E_DISABLED, T().CryptoAsymImportState(blob, 56, nullptr, &ctxSize, &h));
}

}  // namespace
