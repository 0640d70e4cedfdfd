// Both kernel tables come from the one slot list: each entry places the core
// function into the result-code table and its twin into the status table. A
// twin has the core function's parameter list, passes every argument on as it
// came (by value where the core takes a value) and translates only the
// result, so out-parameters are exactly what the core wrote.
//
// The core functions are declared here from the public slot types, so this
// unit depends on the public header alone and the list decides what exists.
#include "zq_kernel_tables.h"

#include <cstddef>
#include <type_traits>

#include "zq_guarded_init.h"
#include "zq_kernel_slots.h"
#include "zq_layout.h"
#include "zq_nt_status.h"

#define ZQ_DECLARE_CORE(slot, name) \
    extern "C" std::remove_pointer_t<PFN_##name> name;
ZQ_KERNEL_SLOTS(ZQ_DECLARE_CORE)
#undef ZQ_DECLARE_CORE

#define ZQ_CHECK_SLOT(slot, name) \
    static_assert(offsetof(CryptoExportTable, name) == zq::layout::SlotOffset(slot), #name " is not slot " #slot);
ZQ_KERNEL_SLOTS(ZQ_CHECK_SLOT)
#undef ZQ_CHECK_SLOT
static_assert(sizeof(CryptoExportTable) == 504, "the kernel tables are 64-bit tables");

namespace {

template <auto Core>
struct NtTwin;

template <typename... Args, ZQ_RESULT (*Core)(Args...)>
struct NtTwin<Core> {
    static ZQ_RESULT Call(Args... args) { return ResultToNtStatus(Core(args...)); }
};

CryptoExportTable g_resultTable;
CryptoExportTable g_statusTable;

void FillHeader(CryptoExportTable& t) {
    t = CryptoExportTable{};
    t.size = sizeof(CryptoExportTable);
    t.version = ZQ_EXPORT_TABLE_VERSION;
    t.reserved = 0;
}

}  // namespace

namespace zq {
namespace kernel {

void FillExportTables() {
    FillHeader(g_resultTable);
#define ZQ_PLACE_CORE(slot, name) g_resultTable.name = name;
    ZQ_KERNEL_SLOTS(ZQ_PLACE_CORE)
#undef ZQ_PLACE_CORE
    g_resultTable.CryptoInitialize = GuardedInitialize;
    g_resultTable.CryptoUninitialize = GuardedUninitialize;

    FillHeader(g_statusTable);
#define ZQ_PLACE_TWIN(slot, name) g_statusTable.name = NtTwin<name>::Call;
    ZQ_KERNEL_SLOTS(ZQ_PLACE_TWIN)
#undef ZQ_PLACE_TWIN
    g_statusTable.CryptoInitialize = GuardedInitializeNt;
    g_statusTable.CryptoUninitialize = GuardedUninitializeNt;
}

const CryptoExportTable* ResultCodeTable() { return &g_resultTable; }
const CryptoExportTable* NtStatusTable() { return &g_statusTable; }

}  // namespace kernel
}  // namespace zq
