// DriverEntry through the simulated platform: the naming rule, the registry
// path checks, a second entry, the device-name scratch buffer, the system
// probes, and a pool request failing at every point of the entry.
#include <cstring>
#include <filesystem>
#include <vector>

#include "kernel_client.h"
#include "zq_rsa_key_blob.h"

namespace {

using namespace kerneltest;

// Loads and unloads the driver under chosen names, system versions and pool failures, then reads
// the simulated platform's records to see what the entry did. LoadPath makes one complete load and
// unload and reports the device name, and History returns the pool requests made. Tests that
// change platform settings in a loop reset the platform first, apply the settings and then load,
// since the entry is what reacts to them. After each test the fixture requires that pool blocks
// were released properly and that no request fault was added.
class DriverEntry : public ::testing::Test {
protected:
    void SetUp() override {
        zqk_reset();
        faultsBefore_ = zqk_request_faults();
    }
    void TearDown() override {
        // Runs after the test's locals are destroyed, so drivers held by LoadedDriver are already
        // unloaded and a block still held would count as a leak.
        ZqkPoolFaults f{};
        zqk_pool_faults(&f);
        EXPECT_EQ(0u, f.leaked);
        EXPECT_EQ(0u, f.wrongTag);
        EXPECT_EQ(0u, f.doubleRelease);
        EXPECT_EQ(0u, f.unknownRelease);
        EXPECT_EQ(0u, f.badType);
        EXPECT_EQ(faultsBefore_, zqk_request_faults());
    }
    // Loads with the whole registry path, reads the device name, unloads.
    static NTSTATUS LoadPath(const std::string& path, std::string* device) {
        ZqkDriver* d = nullptr;
        const NTSTATUS s = zqk_load_driver_utf8(ZQ_DRIVER_PATH, path.c_str(), &d);
        // On failure the driver stays null and the caller's string is left alone, which is why
        // refused rows expect an empty device name.
        if (d != nullptr) {
            ZqkDriverInfo info{};
            zqk_driver_info(d, &info);
            *device = info.deviceName;
            // The name is copied into the string before the unload, while the driver that owns the
            // information still exists.
            EXPECT_NT(STATUS_SUCCESS, zqk_unload(d));
        }
        return s;
    }
    static std::vector<ZqkPoolRequest> History() {
        // The first call, without a buffer, asks how many records there are. The parentheses make
        // this a vector of that many elements, which the second call fills.
        std::vector<ZqkPoolRequest> h(zqk_pool_history(nullptr, 0));
        h.resize(zqk_pool_history(h.data(), h.size()));
        return h;
    }
    uint64_t faultsBefore_ = 0;
};

// The last path component must begin with zqkrnl in any case. An exact match gives the fixed
// device name, and a longer one gives "\Device\" plus the component as spelled, so ZqKrNl2 keeps
// its capitals.
TEST_F(DriverEntry, ServiceNameDecidesTheDeviceName) {
    const struct {
        const char* path;
        NTSTATUS status;
        const char* device;
    } rows[] = {
        {"zqkrnl", STATUS_SUCCESS, kFixedDevice},
        {"ZQKRNL", STATUS_SUCCESS, kFixedDevice},
        {"ZqKrNl", STATUS_SUCCESS, kFixedDevice},
        {"zqkrnl_2", STATUS_SUCCESS, "\\Device\\zqkrnl_2"},
        {"ZqKrNl2", STATUS_SUCCESS, "\\Device\\ZqKrNl2"},
        {"zqkrn", STATUS_OBJECT_NAME_INVALID, ""},
        {"other", STATUS_OBJECT_NAME_INVALID, ""},
        {"xzqkrnl", STATUS_OBJECT_NAME_INVALID, ""},
        {"zqkrnl\\", STATUS_OBJECT_NAME_INVALID, ""},  // trailing backslash: a one-character component
    };
    for (const auto& r : rows) {
        std::string device;
        EXPECT_NT(r.status, LoadPath(ServicePath(r.path), &device)) << r.path;
        EXPECT_EQ(r.device, device) << r.path;
    }
}

// When the leading backslash is the path's only one, the rest is taken as the component and the
// same prefix rule applies. The text "\zq" fails because it is shorter than the prefix.
TEST_F(DriverEntry, PathWithoutInnerBackslashIsTheComponent) {
    const struct {
        const char* path;
        NTSTATUS status;
        const char* device;
    } rows[] = {
        {"\\zqkrnl", STATUS_SUCCESS, kFixedDevice},
        {"\\ZQKRNLX", STATUS_SUCCESS, "\\Device\\ZQKRNLX"},
        {"zqkrnl", STATUS_OBJECT_NAME_INVALID, ""},  // no leading backslash
        {"\\", STATUS_OBJECT_NAME_INVALID, ""},
        {"\\zq", STATUS_OBJECT_NAME_INVALID, ""},
    };
    for (const auto& r : rows) {
        std::string device;
        EXPECT_NT(r.status, LoadPath(r.path, &device)) << r.path;
        EXPECT_EQ(r.device, device) << r.path;
    }
}

TEST_F(DriverEntry, MalformedRegistryPathIsRefused) {
    // Seven 16-bit units, or 14 bytes, with no terminator. Lengths in the rows are bytes, so 14
    // covers the text exactly and 13 would split a character. The last load claims a maximum of
    // 64, more than the array holds, so a reader that trusted the maximum would run past its end.
    static const uint16_t text[] = {'\\', 'z', 'q', 'k', 'r', 'n', 'l'};
    const struct {
        const char* what;
        bool null;
        ZqkCountedString s;
    } rows[] = {
        {"null path", true, {0, 0, nullptr}},
        {"zero length", false, {0, 14, text}},
        {"null buffer", false, {14, 14, nullptr}},
        {"odd length", false, {13, 14, text}},
        {"odd maximum", false, {12, 13, text}},
        {"length above maximum", false, {14, 12, text}},
    };
    for (const auto& r : rows) {
        ZqkDriver* d = nullptr;
        // The driver pointer is checked as well as the status, because a refused load must not
        // hand back an object.
        EXPECT_NT(STATUS_INVALID_PARAMETER, zqk_load_driver(ZQ_DRIVER_PATH, r.null ? nullptr : &r.s, &d)) << r.what;
        EXPECT_EQ(nullptr, d) << r.what;
    }
    // The path is read only within its length.
    const ZqkCountedString roomy{14, 64, text};
    ZqkDriver* d = nullptr;
    ASSERT_NT(STATUS_SUCCESS, zqk_load_driver(ZQ_DRIVER_PATH, &roomy, &d));
    EXPECT_NT(STATUS_SUCCESS, zqk_unload(d));
}

TEST_F(DriverEntry, DeviceAndDriverObjectAreSetUp) {
    LoadedDriver d;
    ASSERT_NT(STATUS_SUCCESS, d.status());
    const ZqkDriverInfo info = d.Info();
    EXPECT_EQ(1u, info.devices);
    EXPECT_STREQ(kFixedDevice, info.deviceName);
    EXPECT_EQ(0x22u, info.deviceType);
    EXPECT_EQ(0x100u, info.deviceCharacteristics);
    EXPECT_EQ(0u, info.deviceFlags);  // initializing cleared, nothing else set
    EXPECT_EQ(0u, info.deviceExtensionSize);
    EXPECT_EQ(0u, info.exclusive);
    EXPECT_EQ(1, info.dispatchUniform);
    EXPECT_EQ(1, info.addDeviceNull);
    EXPECT_EQ(1, info.unloadSet);
}

// The entry is run again on a driver already set up, once under its own service name and once
// under another. The table fetch at the end shows that the first set-up still works, beyond its
// device being listed.
TEST_F(DriverEntry, SecondEntryIsRefusedAndChangesNothing) {
    LoadedDriver d;
    ASSERT_NT(STATUS_SUCCESS, d.status());
    EXPECT_NT(STATUS_UNSUCCESSFUL, zqk_driver_entry_again(d.get(), ServicePath("zqkrnl").c_str()));
    // This name would be acceptable for a first load, so the refusal comes from the repeated entry
    // and not from the naming rule.
    EXPECT_NT(STATUS_UNSUCCESSFUL, zqk_driver_entry_again(d.get(), ServicePath("zqkrnl_3").c_str()));
    const ZqkDriverInfo info = d.Info();
    EXPECT_EQ(1u, info.devices);
    EXPECT_STREQ(kFixedDevice, info.deviceName);
    OpenFile f;
    EXPECT_NT(STATUS_SUCCESS, f.status());
    EXPECT_NE(nullptr, FetchTable(f.get(), kIoctlResultTable));
}

TEST_F(DriverEntry, ScratchBufferOfTheDeviceName) {
    const struct {
        uint32_t major, minor;
        uint32_t type;
    } rows[] = {{6, 1, NonPagedPool}, {6, 2, NonPagedPoolNx}, {10, 0, NonPagedPoolNx}};
    for (const auto& r : rows) {
        // The reset drops the records of the previous row, so the count of one below belongs to a
        // single load.
        zqk_reset();
        zqk_set_version(r.major, r.minor, 1);
        std::string device;
        ASSERT_NT(STATUS_SUCCESS, LoadPath(ServicePath("zqkrnl_2"), &device));
        size_t scratch = 0;
        for (const ZqkPoolRequest& q : History()) {
            // The load makes other pool requests too, and the tag picks out the scratch buffer.
            if (q.tag != zqk_tag("QVKD")) continue;
            ++scratch;
            EXPECT_EQ(r.type, q.type) << r.major << "." << r.minor;  // no zero flag
            // Nine characters of two bytes are 18, and with 16 more the request is 34 bytes.
            EXPECT_EQ(9u * 2 + 16, q.size);                          // "\zqkrnl_2" and 16 bytes
            EXPECT_EQ(1, q.released);
            EXPECT_EQ(zqk_tag("QVKD"), q.releasedTag);
        }
        EXPECT_EQ(1u, scratch);
    }
    // The fixed name needs no scratch buffer.
    zqk_reset();
    std::string device;
    ASSERT_NT(STATUS_SUCCESS, LoadPath(ServicePath("zqkrnl"), &device));
    for (const ZqkPoolRequest& q : History()) EXPECT_NE(zqk_tag("QVKD"), q.tag);
}

TEST_F(DriverEntry, ScratchBufferRefusedGivesInsufficientResources) {
    // Refuses the first request carrying this tag and leaves requests with other tags alone.
    zqk_pool_fail(zqk_tag("QVKD"), 1);
    std::string device;
    EXPECT_NT(STATUS_INSUFFICIENT_RESOURCES, LoadPath(ServicePath("zqkrnl_2"), &device));
    EXPECT_EQ("", device);
    EXPECT_EQ(0u, zqk_pool_live(0, ZQK_ANY_TYPE));
    // The device of a refused entry does not exist; a later load is unaffected.
    ZqkFile* f = nullptr;
    EXPECT_NE(STATUS_SUCCESS, zqk_open("\\Device\\zqkrnl_2", &f));
    // Lifts the refusal so that the load below tests a normal recovery.
    zqk_pool_fail(0, 0);
    EXPECT_NT(STATUS_SUCCESS, LoadPath(ServicePath("zqkrnl_2"), &device));
    EXPECT_EQ("\\Device\\zqkrnl_2", device);
}

// The path has 7 + 32760 = 32767 characters, or 65534 bytes, which still fits a counted string's
// 16-bit length. Adding the 14 bytes of "\Device" would make 65548, above the limit of 65535, so
// the path is accepted but the device name cannot be built.
TEST_F(DriverEntry, FailedAppendGivesItsStatus) {
    // A component that leaves no room for "\Device" in a counted string.
    const std::string path = "\\zqkrnl" + std::string(32760, 'a');
    std::string device;
    EXPECT_NT(STATUS_BUFFER_TOO_SMALL, LoadPath(path, &device));
    EXPECT_EQ(0u, zqk_pool_live(0, ZQK_ANY_TYPE));
    size_t scratch = 0;
    for (const ZqkPoolRequest& q : History()) {
        if (q.tag != zqk_tag("QVKD")) continue;
        ++scratch;
        EXPECT_EQ(1, q.released);
    }
    // The buffer had been obtained before the append failed, so the error path has to release it.
    EXPECT_EQ(1u, scratch);
}

TEST_F(DriverEntry, DeviceCreationFailingLeavesNoDevice) {
    // A second image of the driver under the same service name: its device
    // name is taken.
    const std::string copy = (std::filesystem::temp_directory_path() /
                              ("zqkrnl-copy-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                               "-" + std::to_string(reinterpret_cast<uintptr_t>(&copy)) + ".so"))
                                 .string();
    // Overwriting lets the test run even if a file of that name was left behind.
    std::filesystem::copy_file(ZQ_DRIVER_PATH, copy, std::filesystem::copy_options::overwrite_existing);
    {
        // The inner block unloads the first driver and closes the file before the copy is deleted.
        LoadedDriver first("zqkrnl_2");
        ASSERT_NT(STATUS_SUCCESS, first.status());
        ZqkDriver* second = nullptr;
        EXPECT_NT(STATUS_OBJECT_NAME_COLLISION,
                  zqk_load_driver_utf8(copy.c_str(), ServicePath("zqkrnl_2").c_str(), &second));
        EXPECT_EQ(nullptr, second);
        // The first driver must keep its device, and the open below shows the device still
        // answers.
        EXPECT_EQ(1u, first.Info().devices);
        OpenFile f("\\Device\\zqkrnl_2");
        EXPECT_NT(STATUS_SUCCESS, f.status());
    }
    std::filesystem::remove(copy);
}

TEST_F(DriverEntry, VersionDecidesTheNonPagedType) {
    const struct {
        uint32_t major, minor;
        bool queryFails;
        uint32_t type;
    } rows[] = {
        {10, 0, true, NonPagedPool | POOL_ZERO_ALLOCATION},  // taken as 5.0
        {5, 2, false, NonPagedPool | POOL_ZERO_ALLOCATION},
        {6, 1, false, NonPagedPool | POOL_ZERO_ALLOCATION},
        {6, 2, false, NonPagedPoolNx | POOL_ZERO_ALLOCATION},
        {6, 3, false, NonPagedPoolNx | POOL_ZERO_ALLOCATION},
        {7, 0, false, NonPagedPoolNx | POOL_ZERO_ALLOCATION},
        {10, 0, false, NonPagedPoolNx | POOL_ZERO_ALLOCATION},
    };
    for (const auto& r : rows) {
        zqk_reset();
        zqk_set_version(r.major, r.minor, 1);
        zqk_set_version_query_fails(r.queryFails);
        LoadedDriver d;
        ASSERT_NT(STATUS_SUCCESS, d.status());
        size_t blocks = 0;
        for (const ZqkPoolRequest& q : History()) {
            if (q.tag != zqk_tag("ZQNP")) continue;
            ++blocks;
            EXPECT_EQ(r.type, q.type) << r.major << "." << r.minor << (r.queryFails ? " (query fails)" : "");
        }
        // The module's load-time set-up allocates, so there is something to see.
        EXPECT_GT(blocks, 0u);
        // Sized by a first call and filled by a second. Nothing allocates through the driver in
        // between, so both calls must give the same count.
        std::vector<ZqkPoolBlock> live(zqk_pool_blocks(0, ZQK_ANY_TYPE, nullptr, 0));
        ASSERT_EQ(live.size(), zqk_pool_blocks(0, ZQK_ANY_TYPE, live.data(), live.size()));
        EXPECT_FALSE(live.empty());
        for (const ZqkPoolBlock& b : live) {
            EXPECT_EQ(zqk_tag("ZQNP"), b.tag);
            EXPECT_EQ(r.type, b.type);
            EXPECT_EQ(0u, b.address % 16);
        }
        // The count for this tag and type equals the count of all live blocks, so the loaded
        // driver holds no block of another kind.
        EXPECT_EQ(live.size(), zqk_pool_live(zqk_tag("ZQNP"), r.type));
        EXPECT_EQ(0u, zqk_pool_live(zqk_tag("ZQPP"), ZQK_ANY_TYPE));
    }
}

TEST_F(DriverEntry, EveryWayTheSystemQueryAnswersLoads) {
    for (int mode : {ZQK_SYSQUERY_PRESENT, ZQK_SYSQUERY_MISSING, ZQK_SYSQUERY_FAILS}) {
        for (int zeroing : {0, 1}) {
            // The driver and file of the previous round were destroyed at the end of its scope, so
            // the reset does not touch a loaded driver. The file is declared after the driver and
            // therefore closes first.
            zqk_reset();
            zqk_set_system_query(mode);
            zqk_set_pool_zeroing(zeroing);
            LoadedDriver d;
            EXPECT_NT(STATUS_SUCCESS, d.status()) << mode << " " << zeroing;
            OpenFile f;
            EXPECT_NE(nullptr, FetchTable(f.get(), kIoctlNtTable));
        }
    }
}

// An undisturbed load and unload counts the pool requests, then the load is repeated with the
// first refused, then the second, and so on to the last. Either the load fails with
// STATUS_INSUFFICIENT_RESOURCES or it yields a driver that works, and in both cases no pool block
// may remain.
TEST_F(DriverEntry, RefusedPoolRequestAtAnyPointLeavesNothing) {
    const std::vector<uint8_t> blob = zqtest::VectorRsaKeyBlob();
    {
        LoadedDriver d("zqkrnl_2");
        ASSERT_NT(STATUS_SUCCESS, d.status());
    }
    // Read after the driver is gone, so the number also takes in requests made while unloading.
    // Some values of nth may therefore lie beyond the load itself.
    const size_t requests = History().size();
    ASSERT_GT(requests, 1u);
    for (uint32_t nth = 1; nth <= requests; ++nth) {
        zqk_reset();
        zqk_pool_fail(0, nth);
        ZqkDriver* d = nullptr;
        const NTSTATUS s = zqk_load_driver_utf8(ZQ_DRIVER_PATH, ServicePath("zqkrnl_2").c_str(), &d);
        zqk_pool_fail(0, 0);  // a refusal the load did not reach stays out of the calls below
        // A refused request need not fail the load, so success is accepted here and then tested by
        // using the module.
        EXPECT_TRUE(s == STATUS_SUCCESS || s == STATUS_INSUFFICIENT_RESOURCES) << "request " << nth << ": "
                                                                             << StatusText(s);
        if (d != nullptr) {
            // A load that succeeded despite the refusal gives a working
            // module: nothing OpenSSL set up at load was left half made.
            {
                OpenFile f("\\Device\\zqkrnl_2");
                ASSERT_NT(STATUS_SUCCESS, f.status()) << "request " << nth;
                const CryptoExportTable* t = FetchTable(f.get(), kIoctlResultTable);
                ASSERT_NE(nullptr, t) << "request " << nth;
                ASSERT_EQ(ZQ_S_OK, t->CryptoInitialize());
                // The slot can be null, in which case the RSA round trip is left out and
                // initialising and uninitialising are still checked.
                if (t->CryptoAsymCreate != nullptr) {
                    ASSERT_EQ(ZQ_S_OK, t->CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
                    EXPECT_EQ(ZQ_S_OK, OaepRoundTrip(*t, blob)) << "request " << nth;
                }
                EXPECT_EQ(ZQ_S_OK, t->CryptoUninitialize());
            }
            // The inner block has closed the file by now, as an open one would make the driver
            // refuse to unload.
            EXPECT_NT(STATUS_SUCCESS, zqk_unload(d));
        }
        EXPECT_EQ(0u, zqk_pool_live(0, ZQK_ANY_TYPE)) << "request " << nth;
        ZqkPoolFaults f{};
        zqk_pool_faults(&f);
        EXPECT_EQ(0u, f.leaked) << "request " << nth;
    }
}

}  // namespace
