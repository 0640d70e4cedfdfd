// The driver's units linked straight in: the dispatch decision over every
// combination of the facts it depends on, against the rules restated here,
// and the guarded pair in the module's error state.
#include <gtest/gtest.h>

#include "zq_dispatch.h"
#include "zq_guarded_init.h"
#include "zq_module_state.h"
#include "zq_nt_status.h"

namespace {

using zq::kernel::DecideRequest;
using zq::kernel::RequestAction;
using zq::kernel::RequestFacts;

// The dispatch rules: major function first, then file object, requestor
// mode, control code, output length and buffer.
zq::kernel::RequestDecision Expected(const RequestFacts& f) {
    if (f.majorFunction == IRP_MJ_CREATE)
        return f.hasFileObject ? zq::kernel::RequestDecision{RequestAction::Open, STATUS_SUCCESS}
                               : zq::kernel::RequestDecision{RequestAction::None, STATUS_INVALID_DEVICE_REQUEST};
    if (f.majorFunction == IRP_MJ_CLOSE)
        return {RequestAction::None, f.hasFileObject ? STATUS_SUCCESS : STATUS_INVALID_DEVICE_REQUEST};
    if (f.majorFunction == IRP_MJ_CLEANUP) return {RequestAction::Cleanup, STATUS_SUCCESS};
    if (f.majorFunction != IRP_MJ_INTERNAL_DEVICE_CONTROL) return {RequestAction::None, STATUS_INVALID_DEVICE_REQUEST};
    if (!f.fromKernelMode) return {RequestAction::None, STATUS_ACCESS_DENIED};
    if (f.ioControlCode != 0x221807u && f.ioControlCode != 0x22180Bu)
        return {RequestAction::None, STATUS_INVALID_DEVICE_REQUEST};
    if (f.outputLength < 16 || !f.hasOutputBuffer) return {RequestAction::None, STATUS_INVALID_PARAMETER};
    return {f.ioControlCode == 0x221807u ? RequestAction::ReplyNtTable : RequestAction::ReplyResultTable,
            STATUS_SUCCESS};
}

TEST(DispatchDecision, EveryCombination) {
    const uint32_t codes[] = {0x221807u, 0x22180Bu, 0x221803u, 0x22180Fu, 0x221806u, 0, 0xFFFFFFFFu};
    const uint32_t lengths[] = {0, 1, 15, 16, 17, 4096, 0xFFFFFFFFu};
    int mismatches = 0, cases = 0;
    for (uint32_t major = 0; major <= 0xFF; ++major)
        for (bool file : {false, true})
            for (bool kernel : {false, true})
                for (uint32_t code : codes)
                    for (uint32_t length : lengths)
                        for (bool buffer : {false, true}) {
                            const RequestFacts f{static_cast<uint8_t>(major), file, kernel, code, length, buffer};
                            const auto got = DecideRequest(f), want = Expected(f);
                            ++cases;
                            if (got.action != want.action || got.status != want.status) {
                                if (++mismatches <= 5)
                                    ADD_FAILURE() << "major " << major << " file " << file << " kernel " << kernel
                                                  << " code " << std::hex << code << " length " << std::dec << length
                                                  << " buffer " << buffer;
                            }
                        }
    EXPECT_EQ(0, mismatches) << "of " << cases;
}

TEST(GuardedErrorState, FirstInitialiseReportsTheErrorStateLaterOnesCount) {
    zq::kernel::SetUpTableLock();
    ASSERT_EQ(ZQ_S_OK, zq::kernel::GuardedInitialize());
    zq::module::EnterErrorState();
    // With the count above zero the module's initialise is not called.
    EXPECT_EQ(ZQ_S_OK, zq::kernel::GuardedInitialize());
    EXPECT_EQ(ZQ_S_OK, zq::kernel::GuardedUninitialize());
    EXPECT_EQ(ZQ_S_OK, zq::kernel::GuardedUninitializeNt());
    // At zero it is, and its failure leaves the count at zero.
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, zq::kernel::GuardedInitialize());
    EXPECT_EQ(static_cast<int32_t>(0xC1F00001u), zq::kernel::GuardedInitializeNt());
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, zq::kernel::GuardedUninitialize());
    EXPECT_EQ(STATUS_BAD_INITIAL_PC, zq::kernel::GuardedUninitializeNt());
}

}  // namespace
