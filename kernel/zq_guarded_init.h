// Slots 3 and 4 of both kernel tables: initialise and uninitialise of the
// module serialised under one fast mutex, with one table-use count for both
// tables, so the module's own pair runs only when that count leaves or
// reaches zero. Must be called below dispatch level.
#pragma once

#include "zqmod.h"

namespace zq {
namespace kernel {

// Sets up the table lock; DriverEntry calls it before the tables are filled.
void SetUpTableLock();

extern "C" {
ZQ_RESULT GuardedInitialize(void);
ZQ_RESULT GuardedUninitialize(void);
// The same, returning ResultToNtStatus of the result.
ZQ_RESULT GuardedInitializeNt(void);
ZQ_RESULT GuardedUninitializeNt(void);
}

}  // namespace kernel
}  // namespace zq
