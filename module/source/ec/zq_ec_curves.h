// The three curves the EC slots offer, and nothing else: curve id, the
// library's curve, its field size.
#pragma once

#include <cstdint>

namespace zq {
namespace ec {

struct CurveInfo {
    uint32_t curveId;
    int nid;             // the library's curve identifier
    uint32_t fieldBits;  // 192, 224, 384
    const char* comment; // the library's description of the curve
};

// Linear search of the table; null for any other id.
const CurveInfo* FindCurve(uint32_t curveId);

// Bytes of one field element: 24, 28, 48.
constexpr uint32_t FieldBytes(const CurveInfo& c) { return (c.fieldBits + 7) / 8; }

}  // namespace ec
}  // namespace zq
