// The family suites' table, taken from the driver instead of the user-mode
// library: load the image, open the device as a kernel client and fetch the
// table of the build's kind (the result-code table, or the status table
// behind a table that gives the result codes back, so every expectation of
// a suite is checked against ResultToNtStatus of it).
#include "kernel_client.h"

namespace zqtest {

namespace {
struct KernelTableHandle {
    kerneltest::LoadedDriver driver;
    kerneltest::OpenFile file;
};
}  // namespace

const CryptoExportTable* ZqTestAcquireExternalTable(void** handle) {
    zqk_reset();
    auto* h = new KernelTableHandle;
    *handle = h;
    if (!NT_SUCCESS(h->driver.status()) || !NT_SUCCESS(h->file.status())) {
        ADD_FAILURE() << "driver " << kerneltest::StatusText(h->driver.status()) << ", open "
                      << kerneltest::StatusText(h->file.status());
        return nullptr;
    }
#if ZQ_TEST_KERNEL_STATUS_TABLE
    const CryptoExportTable* status = kerneltest::FetchTable(h->file.get(), kerneltest::kIoctlNtTable);
    return status == nullptr ? nullptr : kerneltest::UntranslatingTable(status);
#else
    return kerneltest::FetchTable(h->file.get(), kerneltest::kIoctlResultTable);
#endif
}

void ZqTestReleaseExternalTable(void* handle) { delete static_cast<KernelTableHandle*>(handle); }

}  // namespace zqtest
