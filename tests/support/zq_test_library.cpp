/*
 * Gives the suites the export table of the library under test and turns result codes into readable
 * gtest failures. SetUpTestSuite loads the library once into static members, so later suites find
 * it loaded; SetUp then checks the table and initialises the module before each test, and TearDown
 * uninitialises it.
 */
#include "zq_test_library.h"

#include <cstdio>

#include "zq_library_loader.h"
#include "zq_result_names.h"

namespace zqtest {

#ifdef ZQ_TEST_EXTERNAL_TABLE
// The table comes from another deliverable (the kernel build's device); the
// suite that is linked with this flavour of the support provides these two.
const CryptoExportTable* ZqTestAcquireExternalTable(void** handle);
void ZqTestReleaseExternalTable(void* handle);

LoadedLibrary::LoadedLibrary() { table_ = ZqTestAcquireExternalTable(&handle_); }
LoadedLibrary::~LoadedLibrary() { ZqTestReleaseExternalTable(handle_); }
#else
LoadedLibrary::LoadedLibrary() {
    const zqclient::LoadedModule m = zqclient::LoadModule(ZQ_LIBRARY_PATH);
    handle_ = m.handle;
    table_ = m.table;
    // A failed load does not end the constructor; table_ stays null, and SetUp stops each test on
    // it.
    if (table_ == nullptr) ADD_FAILURE() << m.error;
}

LoadedLibrary::~LoadedLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}
#endif

LoadedLibrary* ModuleTest::lib_ = nullptr;
const CryptoExportTable* ModuleTest::table_ = nullptr;

void ModuleTest::SetUpTestSuite() {
    if (lib_ == nullptr) {
        lib_ = new LoadedLibrary();
        table_ = lib_->table();
    }
}

// Deletes nothing, because the next suite of the binary reuses lib_ and table_.
void ModuleTest::TearDownTestSuite() {}

void ModuleTest::SetUp() {
    // Null comes first since the header is read through the pointer, and the header comes before
    // the first slot call since another layout would put other slots at these offsets.
    ASSERT_NE(table_, nullptr);
    ASSERT_EQ(table_->version, ZQ_EXPORT_TABLE_VERSION);
    ASSERT_EQ(table_->size, sizeof(CryptoExportTable));
    ASSERT_ZQ(ZQ_S_OK, table_->CryptoInitialize());
}

void ModuleTest::TearDown() {
    // gtest runs TearDown even after a fatal failure in SetUp, so the table can be null here.
    if (table_ != nullptr) table_->CryptoUninitialize();
}

const char* ResultName(ZQ_RESULT r) { return ZqResultName(r); }

::testing::AssertionResult ResultEq(const char* expectedExpr, const char* actualExpr, ZQ_RESULT expected,
                                    ZQ_RESULT actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actualExpr << " gave " << Describe(actual) << ", expected "
                                         << Describe(expected) << " (" << expectedExpr << ")";
}

std::string Describe(ZQ_RESULT r) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s (0x%08X)", ResultName(r), static_cast<unsigned>(r));
    return buf;
}

}  // namespace zqtest
