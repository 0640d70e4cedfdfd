// The client's view of the module in tests: load the built library with
// dlopen, obtain the table through its only export, check the header.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zqmod.h"

namespace zqtest {

// Loads the library under test (path from the build) with RTLD_LOCAL.
class LoadedLibrary {
public:
    LoadedLibrary();
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    void* handle() const { return handle_; }
    const CryptoExportTable* table() const { return table_; }

private:
    void* handle_ = nullptr;
    const CryptoExportTable* table_ = nullptr;
};

// Fixture: one library for the whole binary, initialised for each test and
// uninitialised after it. Tests reach the slots through T().
class ModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;
    static const CryptoExportTable& T() { return *table_; }

private:
    static LoadedLibrary* lib_;
    static const CryptoExportTable* table_;
};

// The name of a result code, for failure messages and tools.
const char* ResultName(ZQ_RESULT r);

// Formats a result for gtest: name and hex value.
std::string Describe(ZQ_RESULT r);

}  // namespace zqtest

// EXPECT_ZQ(expected, call): compares result codes and names both on
// failure; further context can be streamed in with <<.
namespace zqtest {
::testing::AssertionResult ResultEq(const char* expectedExpr, const char* actualExpr, ZQ_RESULT expected,
                                    ZQ_RESULT actual);
}  // namespace zqtest
#define EXPECT_ZQ(expected, call) EXPECT_PRED_FORMAT2(zqtest::ResultEq, (ZQ_RESULT)(expected), (call))
#define ASSERT_ZQ(expected, call) ASSERT_PRED_FORMAT2(zqtest::ResultEq, (ZQ_RESULT)(expected), (call))
