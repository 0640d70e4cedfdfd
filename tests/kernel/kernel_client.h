// The kernel client's side of the tests: load the driver image in the
// simulated platform, open its device, fetch a table through the internal
// control codes, and release everything again, checking that the pool is
// left as it was found.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zq_kernel.h"
#include "zqkernel_host.h"
#include "zqmod.h"

namespace kerneltest {

constexpr const char* kServices = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\";
constexpr const char* kFixedDevice = "\\Device\\vr_zq.{5B0C7E31-9A2D-4F68-B3E4-0D17A9C2F846}";
constexpr uint32_t kIoctlNtTable = 0x221807u;
constexpr uint32_t kIoctlResultTable = 0x22180Bu;

inline std::string ServicePath(const std::string& service) { return kServices + service; }

// A driver image loaded under a service name; unloaded at the end when it
// still is, with its device gone and nothing left in the pool.
class LoadedDriver {
public:
    explicit LoadedDriver(const std::string& service = "zqkrnl");
    ~LoadedDriver();
    LoadedDriver(const LoadedDriver&) = delete;
    LoadedDriver& operator=(const LoadedDriver&) = delete;
    NTSTATUS status() const { return status_; }
    ZqkDriver* get() const { return driver_; }
    ZqkDriverInfo Info() const;
    // Unloads now; the leak count must not grow.
    NTSTATUS Unload();

private:
    ZqkDriver* driver_ = nullptr;
    NTSTATUS status_ = 0;
};

// A file object opened on a device by a kernel client; cleaned up and closed
// at the end unless done before.
class OpenFile {
public:
    explicit OpenFile(const char* device = kFixedDevice);
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    NTSTATUS status() const { return status_; }
    ZqkFile* get() const { return file_; }
    void Release();
    // The test closed the file itself.
    void Forget() { file_ = nullptr; }

private:
    ZqkFile* file_ = nullptr;
    NTSTATUS status_ = 0;
};

// The table a control code hands out, or null when the request failed.
const CryptoExportTable* FetchTable(ZqkFile* file, uint32_t code);

// A table with the status table's functions behind it whose slots give back
// the result code each status stands for, so suites written against result
// codes run through the status table. A status that no result code the
// module returns translates to is answered with kUnmappedStatus.
constexpr ZQ_RESULT kUnmappedStatus = static_cast<ZQ_RESULT>(0x8BADC0DEu);
const CryptoExportTable* UntranslatingTable(const CryptoExportTable* statusTable);

// Fixture: a freshly loaded driver with an open file and both tables; the
// driver is unloaded after each test with nothing left in the pool.
class KernelClientTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const CryptoExportTable& Rc() const { return *rc_; }
    const CryptoExportTable& Nt() const { return *nt_; }
    std::unique_ptr<LoadedDriver> driver_;
    std::unique_ptr<OpenFile> file_;
    const CryptoExportTable* rc_ = nullptr;
    const CryptoExportTable* nt_ = nullptr;
};

// The slot at number k (1 to 62) of a table, as a plain address.
const void* SlotAddress(const CryptoExportTable& t, unsigned k);

// Library path of the user-mode library of this build, for cross checks.
const char* UserLibraryPath();

// Loads the RSA key blob, encrypts 20 bytes with OAEP and decrypts them
// again: the first result that is not ZQ_S_OK, or ZQ_E_CRYPTO_FAILED when
// the message does not come back.
ZQ_RESULT OaepRoundTrip(const CryptoExportTable& t, const std::vector<uint8_t>& blob);

// Formats a status for messages.
std::string StatusText(NTSTATUS s);

}  // namespace kerneltest

#define EXPECT_NT(expected, call) EXPECT_EQ(kerneltest::StatusText(expected), kerneltest::StatusText(call))
#define ASSERT_NT(expected, call) ASSERT_EQ(kerneltest::StatusText(expected), kerneltest::StatusText(call))
