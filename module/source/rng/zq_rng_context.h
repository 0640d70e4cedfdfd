// What the RNG context slots share with key generation, which draws from a
// caller's RNG context. Defined with the RNG slots in zq_rng_slots.cpp.
#pragma once

#include <cstddef>

#include "zqmod.h"

namespace zq {
namespace rng {

// Whether `ctx` is a valid RNG context and [p, p + length) lies (partly)
// inside it. An invalid context gives false: the slot that uses it next
// refuses it.
bool ContextTouches(const ZqRngContext* ctx, const void* p, size_t length);

}  // namespace rng
}  // namespace zq
