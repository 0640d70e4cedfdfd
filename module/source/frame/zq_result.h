// Result codes inside the core. The public header holds the values; this
// adds the one success test the core uses. The 1/0 results of the algorithm
// layers become codes in each slot, in its documented check order.
#pragma once

#include "zqmod.h"

namespace zq {

// A result succeeds exactly when its signed value is not negative.
constexpr bool Succeeded(ZQ_RESULT r) { return r >= 0; }
constexpr bool Failed(ZQ_RESULT r) { return r < 0; }

}  // namespace zq
