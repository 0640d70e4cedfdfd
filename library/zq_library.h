// The user-mode library entry: the export table and the counting initialise
// and uninitialise that stand in slots 3 and 4.
#pragma once

#include "zqmod.h"

extern "C" {
ZQ_RESULT CryptoInitialize() noexcept;
ZQ_RESULT CryptoUninitialize() noexcept;
}

namespace zq {
namespace library {
// Fills the table once; the caller holds the table lock.
void FillExportTable(CryptoExportTable* table);
}  // namespace library
}  // namespace zq
