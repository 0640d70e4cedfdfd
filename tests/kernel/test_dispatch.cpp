// Dispatch through the simulated platform: creates with and without a file
// object, the two internal control codes and their reply, requests the
// driver refuses, and the unload rule while files are open, also with many
// threads opening and cleaning up at once.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "kernel_client.h"

namespace {

using namespace kerneltest;

// Loads a fresh driver for each test and sends it requests, checking the status, the information
// value, the bytes written and whether unloading is allowed. The fixture owns the driver, while
// files opened in a test body are locals and so are gone before TearDown unloads it. The tests
// follow one count: a successful create raises it, a cleanup lowers it, and unloading is allowed
// at zero. The platform's count of request faults is compared across the whole test, unload
// included.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        zqk_reset();
        // Read after the reset and before the load, so requests handled during loading are covered
        // by the comparison too.
        faultsBefore_ = zqk_request_faults();
        driver_.reset(new LoadedDriver);
        // A fatal failure here makes the framework skip the test body, so the tests may use
        // driver() without checking it.
        ASSERT_NT(STATUS_SUCCESS, driver_->status());
    }
    void TearDown() override {
        // The unload must come before the comparison, otherwise a fault during unloading would go
        // unseen.
        driver_.reset();
        EXPECT_EQ(faultsBefore_, zqk_request_faults()) << "a request was not completed properly";
    }
    ZqkDriver* driver() { return driver_->get(); }
    std::unique_ptr<LoadedDriver> driver_;
    uint64_t faultsBefore_ = 0;
};

TEST_F(Dispatch, CreateAndCloseNeedAFileObject) {
    // Starts at 1 so that the zero expected below shows the value was really written.
    uint64_t info = 1;
    EXPECT_NT(STATUS_INVALID_DEVICE_REQUEST, zqk_send(kFixedDevice, nullptr, IRP_MJ_CREATE, 0, 0, nullptr, 0, &info));
    EXPECT_EQ(0u, info);
    EXPECT_EQ(1, zqk_unload_allowed(driver()));  // nothing was counted
    EXPECT_NT(STATUS_INVALID_DEVICE_REQUEST, zqk_send(kFixedDevice, nullptr, IRP_MJ_CLOSE, 0, 0, nullptr, 0, nullptr));
    OpenFile f;
    ASSERT_NT(STATUS_SUCCESS, f.status());
    EXPECT_EQ(0, zqk_unload_allowed(driver()));
}

// The reply is 16 bytes: the size as 32 bits at offset 0, four bytes left untouched, and the table
// pointer at offset 8. Filling the buffer with a pattern first is what makes untouched bytes
// visible.
TEST_F(Dispatch, ReplyCarriesTheTableAndLeavesBytesFourToSevenAlone) {
    OpenFile f;
    ASSERT_NT(STATUS_SUCCESS, f.status());
    const CryptoExportTable* tables[2] = {nullptr, nullptr};
    const uint32_t codes[2] = {kIoctlResultTable, kIoctlNtTable};
    for (int i = 0; i < 2; ++i) {
        uint8_t out[32];
        std::memset(out, 0xA5, sizeof out);
        uint64_t info = 1;
        ASSERT_NT(STATUS_SUCCESS, zqk_send(nullptr, f.get(), IRP_MJ_INTERNAL_DEVICE_CONTROL, KernelMode, codes[i],
                                           out, 16, &info));
        // The information value is 0 even on success, so a caller learns the reply's length from
        // its first four bytes and not from the request.
        EXPECT_EQ(0u, info);
        uint32_t size;
        // Copied out because a byte array need not be aligned for a 32-bit value or a pointer.
        std::memcpy(&size, out, 4);
        EXPECT_EQ(16u, size);
        for (int b = 4; b < 8; ++b) EXPECT_EQ(0xA5, out[b]) << "byte " << b;
        for (int b = 16; b < 32; ++b) EXPECT_EQ(0xA5, out[b]) << "byte " << b;
        std::memcpy(&tables[i], out + 8, sizeof tables[i]);
        ASSERT_NE(nullptr, tables[i]);
        EXPECT_EQ(504u, tables[i]->size);
        EXPECT_EQ(2u, tables[i]->version);
        // A longer buffer gets the same 16 bytes.
        std::memset(out, 0x5A, sizeof out);
        ASSERT_NT(STATUS_SUCCESS, zqk_device_control(f.get(), 1, KernelMode, codes[i], out, sizeof out));
        const CryptoExportTable* again;
        std::memcpy(&again, out + 8, sizeof again);
        EXPECT_EQ(tables[i], again);
        for (int b = 16; b < 32; ++b) EXPECT_EQ(0x5A, out[b]);
    }
    // The two codes must lead to different tables, while repeating one code gave the same pointer
    // above.
    EXPECT_NE(tables[0], tables[1]);
}

// Each row spoils a request in some way and names the status expected. The rows also fix the order
// of checks: an unknown code from user mode gives STATUS_ACCESS_DENIED, not
// STATUS_INVALID_DEVICE_REQUEST, so the mode is judged before the code.
TEST_F(Dispatch, RefusedControlRequestsWriteNothing) {
    OpenFile f;
    ASSERT_NT(STATUS_SUCCESS, f.status());
    const struct {
        const char* what;
        int internal;
        uint32_t mode, code, length;
        bool buffer;
        NTSTATUS status;
    } rows[] = {
        {"15 bytes", 1, KernelMode, kIoctlResultTable, 15, true, STATUS_INVALID_PARAMETER},
        {"15 bytes, status table", 1, KernelMode, kIoctlNtTable, 15, true, STATUS_INVALID_PARAMETER},
        {"no buffer", 1, KernelMode, kIoctlResultTable, 16, false, STATUS_INVALID_PARAMETER},
        {"zero length", 1, KernelMode, kIoctlNtTable, 0, true, STATUS_INVALID_PARAMETER},
        {"user mode", 1, UserMode, kIoctlResultTable, 16, true, STATUS_ACCESS_DENIED},
        {"user mode, status table", 1, UserMode, kIoctlNtTable, 16, true, STATUS_ACCESS_DENIED},
        {"user mode, unknown code", 1, UserMode, 0x22180Fu, 16, true, STATUS_ACCESS_DENIED},
        {"unknown code", 1, KernelMode, 0x22180Fu, 16, true, STATUS_INVALID_DEVICE_REQUEST},
        {"neighbouring function", 1, KernelMode, 0x221803u, 16, true, STATUS_INVALID_DEVICE_REQUEST},
        {"other method", 1, KernelMode, 0x221808u, 16, true, STATUS_INVALID_DEVICE_REQUEST},
        {"external, result table", 0, KernelMode, kIoctlResultTable, 16, true, STATUS_INVALID_DEVICE_REQUEST},
        {"external, status table", 0, KernelMode, kIoctlNtTable, 16, true, STATUS_INVALID_DEVICE_REQUEST},
    };
    for (const auto& r : rows) {
        uint8_t out[16];
        std::memset(out, 0xA5, sizeof out);
        uint64_t info = 1;
        // The row without a buffer still passes length 16, so the missing pointer is what gets it
        // refused and not a short length.
        EXPECT_NT(r.status, zqk_send(nullptr, f.get(), r.internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL,
                                     r.mode, r.code, r.buffer ? out : nullptr, r.length, &info))
            << r.what;
        EXPECT_EQ(0u, info) << r.what;
        for (uint8_t b : out) EXPECT_EQ(0xA5, b) << r.what;
    }
}

TEST_F(Dispatch, OtherMajorFunctionsAreRefused) {
    OpenFile f;
    ASSERT_NT(STATUS_SUCCESS, f.status());
    // The range includes IRP_MJ_PNP, the highest major function the platform defines. The code,
    // mode and buffer would be accepted in an internal control request, so the major function
    // alone causes the refusal.
    for (uint32_t major = 0; major <= IRP_MJ_PNP; ++major) {
        if (major == IRP_MJ_CREATE || major == IRP_MJ_CLOSE || major == IRP_MJ_CLEANUP ||
            major == IRP_MJ_INTERNAL_DEVICE_CONTROL)
            continue;
        uint8_t out[16];
        std::memset(out, 0xA5, sizeof out);
        uint64_t info = 1;
        EXPECT_NT(STATUS_INVALID_DEVICE_REQUEST,
                  zqk_send(nullptr, f.get(), major, KernelMode, kIoctlResultTable, out, sizeof out, &info))
            << "major function " << major;
        EXPECT_EQ(0u, info);
        for (uint8_t b : out) EXPECT_EQ(0xA5, b);
    }
    // The file is still open, so none of the refused requests may have lowered the count.
    EXPECT_EQ(0, zqk_unload_allowed(driver()));
}

// The count goes 2 after both opens, 1 after the cleanup of a, still 1 after its close, and 0
// after the cleanup of b.
TEST_F(Dispatch, UnloadWaitsForTheLastCleanup) {
    OpenFile a, b;
    ASSERT_NT(STATUS_SUCCESS, a.status());
    ASSERT_NT(STATUS_SUCCESS, b.status());
    EXPECT_EQ(0, zqk_unload_allowed(driver()));
    // A refused unload leaves the driver loaded and usable, which the rest of the test depends on.
    EXPECT_NT(STATUS_UNSUCCESSFUL, zqk_unload(driver()));
    EXPECT_NT(STATUS_SUCCESS, zqk_cleanup(a.get()));
    EXPECT_EQ(0, zqk_unload_allowed(driver()));
    EXPECT_NT(STATUS_SUCCESS, zqk_close(a.get()));  // a close is not a cleanup
    // The file was cleaned up and closed by hand, so the wrapper has to let go of it before it
    // goes out of scope.
    a.Forget();
    EXPECT_EQ(0, zqk_unload_allowed(driver()));
    EXPECT_NT(STATUS_SUCCESS, zqk_cleanup(b.get()));
    EXPECT_EQ(1, zqk_unload_allowed(driver()));
    EXPECT_NT(STATUS_SUCCESS, zqk_close(b.get()));
    b.Forget();
    // Open again: blocked again, and the routine comes back again.
    OpenFile c;
    ASSERT_NT(STATUS_SUCCESS, c.status());
    EXPECT_EQ(0, zqk_unload_allowed(driver()));
    c.Release();
    EXPECT_EQ(1, zqk_unload_allowed(driver()));
}

// A cleanup with nothing open succeeds but must not take the count below zero. Were it to reach
// -1, the next open would bring it back to 0 and the driver could be unloaded under an open file.
TEST_F(Dispatch, StrayCleanupCannotUnblockAnOpenFile) {
    EXPECT_NT(STATUS_SUCCESS, zqk_send(kFixedDevice, nullptr, IRP_MJ_CLEANUP, 0, 0, nullptr, 0, nullptr));
    EXPECT_EQ(1, zqk_unload_allowed(driver()));
    OpenFile f;
    ASSERT_NT(STATUS_SUCCESS, f.status());
    EXPECT_EQ(0, zqk_unload_allowed(driver()));
    f.Release();
    EXPECT_EQ(1, zqk_unload_allowed(driver()));
}

TEST_F(Dispatch, ManyThreadsOpeningAndCleaningUp) {
    constexpr int kThreads = 16;
    constexpr int kRounds = 400;
    // Both tallies are atomic because all sixteen threads add to them, and they are judged after
    // the join.
    std::atomic<int> unloadableWhileOpen{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                ZqkFile* f = nullptr;
                if (zqk_open(kFixedDevice, &f) != STATUS_SUCCESS) {
                    ++failures;
                    // Without a file there is nothing to query, clean up or close, so the round
                    // ends here.
                    continue;
                }
                // Whatever the other threads do, this thread's own file keeps the count at 1 or
                // more from its open to its cleanup, so a nonzero answer here or after the fetch
                // is an error.
                if (zqk_unload_allowed(driver()) != 0) ++unloadableWhileOpen;
                // Odd rounds ask for the status table and even rounds for the result table, so
                // both codes run against opens and cleanups.
                if (FetchTable(f, (r & 1) ? kIoctlNtTable : kIoctlResultTable) == nullptr) ++failures;
                if (zqk_unload_allowed(driver()) != 0) ++unloadableWhileOpen;
                if (zqk_cleanup(f) != STATUS_SUCCESS) ++failures;
                if (zqk_close(f) != STATUS_SUCCESS) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(0, unloadableWhileOpen.load());
    EXPECT_EQ(1, zqk_unload_allowed(driver()));  // the routine was not lost
}

}  // namespace
