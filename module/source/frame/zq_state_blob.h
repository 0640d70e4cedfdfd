// The state blob frame: an 8-byte head magic, seven 32-bit header words, a
// body and an 8-byte foot magic. Each kind (symmetric cipher state, the
// asymmetric key states) brings its two letters, its version and the byte
// order of its header words; the body is the kind's own business.
//
//   0   "VRZQ" + kind + "CH"
//   8   header size (36), version, total size, descriptor words 1 to 3,
//       payload length
//   36  body (total - 44 bytes)
//   total - 8  "VRZQ" + kind + "CF"
#pragma once

#include <cstdint>

#include "zq_layout.h"
#include "zq_result.h"

namespace zq {
namespace blob {

struct StateBlobKind {
    char letters[2];
    uint32_t version;
    bool bigEndian;  // byte order of the seven header words
};

struct StateBlobHeader {
    uint32_t headerSize;
    uint32_t version;
    uint32_t totalSize;
    uint32_t descriptor[3];
    uint32_t payloadLength;
};

constexpr uint32_t kHeaderSize = 36;  // head magic and the seven words
constexpr uint32_t kBodyOffset = 36;
constexpr uint32_t kFrameSize = layout::kStateBlobFrameSize;  // head, header words, foot
static_assert(kFrameSize == kHeaderSize + 8, "the foot magic is the only byte after the body");

// The frame check: length, head magic, header size, version, total size
// against the length and against the payload, foot magic. ZQ_E_INVALID_ARG
// on any defect; on success the header words in host order.
ZQ_RESULT StateBlobCheck(const StateBlobKind& kind, const void* blob, uint32_t length, StateBlobHeader* header);

// Frames a body already written at kBodyOffset: the foot magic behind the
// payload, then the head magic and the header words. The blob holds
// payloadLength + kFrameSize bytes.
void StateBlobSeal(const StateBlobKind& kind, void* blob, const uint32_t descriptor[3], uint32_t payloadLength);

}  // namespace blob
}  // namespace zq
