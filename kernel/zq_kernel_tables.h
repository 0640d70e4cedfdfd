// The kernel's two export tables: the result-code table, whose slots are the
// core functions, and the status table, whose slots return ResultToNtStatus
// of the same core call. Filled once by DriverEntry, read-only afterwards.
#pragma once

#include "zqmod.h"

namespace zq {
namespace kernel {

// Fills both tables, the result-code table first, each with its variant of
// the guarded initialise and uninitialise in slots 3 and 4.
void FillExportTables();
const CryptoExportTable* ResultCodeTable();
const CryptoExportTable* NtStatusTable();

}  // namespace kernel
}  // namespace zq
