// The common checks every slot makes first, in one fixed order: initialised,
// not in the error state (unless the slot is a destroy that skips it), the RSA
// switch (RSA key-context slots only). Each slot names its descriptor.
#pragma once

#include "zq_module_state.h"

namespace zq {

struct SlotDescriptor {
    bool skipsErrorState;
    bool behindRsaSwitch;
};

constexpr SlotDescriptor kSlotOperation{false, false};
constexpr SlotDescriptor kSlotDestroy{true, false};
constexpr SlotDescriptor kSlotRsa{false, true};

inline ZQ_RESULT SlotGuard(const SlotDescriptor& d) {
    if (!module::IsInitialized()) return ZQ_E_NOT_INITIALIZED;
    if (!d.skipsErrorState && module::IsInErrorState()) return ZQ_E_MODULE_ERROR_STATE;
    if (d.behindRsaSwitch && !module::RsaEnabled()) return ZQ_E_DISABLED;
    return ZQ_S_OK;
}

}  // namespace zq
