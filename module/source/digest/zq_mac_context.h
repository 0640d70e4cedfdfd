// What the MAC context slots share with PBKDF2: reaching the HMAC record and
// the state field of a MAC context. Defined with the MAC slots in
// zq_mac_slots.cpp.
#pragma once

#include <cstddef>

#include "zq_hmac.h"
#include "zqmod.h"

namespace zq {
namespace digest {
namespace mac {

// Context validation alone (no module checks); the HMAC record's address in
// the buffer on success (reach it through a RecordAccess).
ZQ_RESULT Open(ZqMacContext* ctx, void** hmac);
void SetState(ZqMacContext* ctx, uint32_t state);
// Whether an argument range lies inside a validated context.
bool Touches(const ZqMacContext* ctx, const void* p, size_t length);

}  // namespace mac
}  // namespace digest
}  // namespace zq
