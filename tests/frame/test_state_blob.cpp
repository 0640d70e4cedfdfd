// The shared state blob frame with a kind other than the cipher state: the
// two letters in both magics, the kind's version and byte order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zq_state_blob.h"
#include "zq_vectors.h"

namespace {

using zq::blob::StateBlobCheck;
using zq::blob::StateBlobHeader;
using zq::blob::StateBlobKind;
using zq::blob::StateBlobSeal;

TEST(StateBlobFrame, LittleEndianKind) {
    const StateBlobKind kind = {{'A', 'S'}, 1, false};
    std::vector<uint8_t> blob(44 + 5, 0xEE);
    std::memcpy(blob.data() + 36, "\x01\x02\x03\x04\x05", 5);
    const uint32_t descriptor[3] = {0x01020304u, 7, 0xA0B0C0D0u};
    StateBlobSeal(kind, blob.data(), descriptor, 5);
    EXPECT_EQ("56525a514153434824000000010000003100000004030201"
              "07000000d0c0b0a0050000000102030405"
              "56525a5141534346",
              zqtest::ToHex(blob));
    StateBlobHeader h{};
    ASSERT_EQ(ZQ_S_OK, StateBlobCheck(kind, blob.data(), static_cast<uint32_t>(blob.size()), &h));
    EXPECT_EQ(49u, h.totalSize);
    EXPECT_EQ(1u, h.version);
    EXPECT_EQ(0x01020304u, h.descriptor[0]);
    EXPECT_EQ(7u, h.descriptor[1]);
    EXPECT_EQ(0xA0B0C0D0u, h.descriptor[2]);
    EXPECT_EQ(5u, h.payloadLength);
    // Another kind's letters, version or byte order do not pass.
    const StateBlobKind others[] = {{{'S', 'M'}, 1, false}, {{'A', 'S'}, 2, false}, {{'A', 'S'}, 1, true}};
    for (const StateBlobKind& k : others)
        EXPECT_EQ(ZQ_E_INVALID_ARG, StateBlobCheck(k, blob.data(), static_cast<uint32_t>(blob.size()), &h));
}

}  // namespace
