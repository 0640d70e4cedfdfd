// The state blob frame shared by every kind. The header is copied out before
// it is read, so a blob needs no alignment, and no length is trusted before
// the sums it takes part in are checked without wrap-around.
#include "zq_state_blob.h"

#include <cstring>

namespace zq {
namespace blob {

namespace {

constexpr uint32_t kWords = 7;

// Head and foot magic differ only in the last byte, 'H' or 'F', so the kind's two letters are
// checked at both ends of a blob.
void Magic(const StateBlobKind& kind, char last, uint8_t out[8]) {
    std::memcpy(out, "VRZQ", 4);
    out[4] = static_cast<uint8_t>(kind.letters[0]);
    out[5] = static_cast<uint8_t>(kind.letters[1]);
    out[6] = 'C';
    out[7] = static_cast<uint8_t>(last);
}

uint32_t LoadWord(const uint8_t* p, bool bigEndian) {
    if (bigEndian)
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | uint32_t{p[0]};
}

// Byte i counts from the least significant end: for 0x01020304 the 04 goes to p[3] when big-endian
// and to p[0] otherwise.
void StoreWord(uint8_t* p, uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
        const uint8_t b = static_cast<uint8_t>(v >> (8 * i));
        p[bigEndian ? 3 - i : i] = b;
    }
}

}  // namespace

// Fills the header only once every check has passed, so a failed call leaves it untouched. The
// three descriptor words are handed back unjudged; their meaning is left to the caller.
ZQ_RESULT StateBlobCheck(const StateBlobKind& kind, const void* blob, uint32_t length, StateBlobHeader* header) {
    if (blob == nullptr || length < kFrameSize) return ZQ_E_INVALID_ARG;
    const auto* b = static_cast<const uint8_t*>(blob);
    uint8_t head[kHeaderSize];
    std::memcpy(head, b, kHeaderSize);
    uint32_t w[kWords];
    for (uint32_t i = 0; i < kWords; ++i) w[i] = LoadWord(head + 8 + 4 * i, kind.bigEndian);
    uint8_t magic[8];
    Magic(kind, 'H', magic);
    if (std::memcmp(head, magic, 8) != 0) return ZQ_E_INVALID_ARG;
    if (w[0] != kHeaderSize || w[1] != kind.version) return ZQ_E_INVALID_ARG;
    const uint32_t total = w[2];
    // A buffer longer than the blob is accepted, and the bytes after the total are ignored.
    if (length < total) return ZQ_E_INVALID_ARG;
    const uint32_t payload = w[6];
    // Summed in 64 bits: with a 44-byte frame, a payload of 0xFFFFFFF0 would wrap to 28 in 32 bits
    // and could match a small total. The foot's position depends on this length, so the foot is
    // read only afterwards.
    if (uint64_t{payload} + kFrameSize != total) return ZQ_E_INVALID_ARG;
    Magic(kind, 'F', magic);
    if (std::memcmp(b + kBodyOffset + payload, magic, 8) != 0) return ZQ_E_INVALID_ARG;
    header->headerSize = w[0];
    header->version = w[1];
    header->totalSize = total;
    header->descriptor[0] = w[3];
    header->descriptor[1] = w[4];
    header->descriptor[2] = w[5];
    header->payloadLength = payload;
    return ZQ_S_OK;
}

// Writes the frame around the payload without touching the payload bytes. No buffer size is
// passed, so the caller must provide payloadLength + kFrameSize bytes, a sum that must fit 32
// bits.
void StateBlobSeal(const StateBlobKind& kind, void* blob, const uint32_t descriptor[3], uint32_t payloadLength) {
    auto* b = static_cast<uint8_t*>(blob);
    uint8_t magic[8];
    Magic(kind, 'F', magic);
    std::memcpy(b + kBodyOffset + payloadLength, magic, 8);
    Magic(kind, 'H', magic);
    std::memcpy(b, magic, 8);
    // The word order must match the indices StateBlobCheck reads, with the total in word 2 and the
    // payload length in word 6.
    const uint32_t w[kWords] = {kHeaderSize,   kind.version,  payloadLength + kFrameSize, descriptor[0],
                                descriptor[1], descriptor[2], payloadLength};
    for (uint32_t i = 0; i < kWords; ++i) StoreWord(b + 8 + 4 * i, w[i], kind.bigEndian);
}

}  // namespace blob
}  // namespace zq
