// Result codes inside the core. The public header holds the values; this
// adds the one success test the core uses and the 1/0 to code translation.
#pragma once

#include "zqmod.h"

namespace zq {

// A result succeeds exactly when its signed value is not negative.
constexpr bool Succeeded(ZQ_RESULT r) { return r >= 0; }
constexpr bool Failed(ZQ_RESULT r) { return r < 0; }

}  // namespace zq
