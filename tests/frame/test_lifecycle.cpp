// Counting initialise and uninitialise of the library wrappers, and the
// parameters across unload. Each group runs in a process of its own.
#include <dlfcn.h>

#include <atomic>
#include <thread>
#include <vector>

#include "zq_test_library.h"

namespace {

using zqtest::LoadedLibrary;

// Any result except ZQ_E_NOT_INITIALIZED counts as initialised, even another error. The value read
// into v is not used.
bool Initialised(const CryptoExportTable* t) {
    uint32_t v;
    return t->CryptoGetParameter(ZQ_PARAM_FLAVOUR, &v) != ZQ_E_NOT_INITIALIZED;
}

// Traces the client count 0, 1, 2, 1, 0: the first uninitialise leaves one client, so the module
// still answers, and the second ends it. A refused uninitialise must not push the count below
// zero, or the next initialise would not bring it to 1.
TEST(Lifecycle, CountsClients) {
    LoadedLibrary lib;
    const CryptoExportTable* t = lib.table();
    uint32_t v;
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, t->CryptoGetParameter(ZQ_PARAM_RSA_ENABLE, &v));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, t->CryptoUninitialize());
    EXPECT_ZQ(ZQ_S_OK, t->CryptoInitialize());
    EXPECT_ZQ(ZQ_S_OK, t->CryptoInitialize());
    EXPECT_ZQ(ZQ_S_OK, t->CryptoUninitialize());
    EXPECT_TRUE(Initialised(t));
    EXPECT_ZQ(ZQ_S_OK, t->CryptoUninitialize());
    EXPECT_FALSE(Initialised(t));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, t->CryptoUninitialize());
    // And again: nothing was left behind.
    EXPECT_ZQ(ZQ_S_OK, t->CryptoInitialize());
    EXPECT_TRUE(Initialised(t));
    EXPECT_ZQ(ZQ_S_OK, t->CryptoUninitialize());
    EXPECT_FALSE(Initialised(t));
}

TEST(Lifecycle, NotInitialisedComesBeforeEveryOtherCheck) {
    LoadedLibrary lib;
    const CryptoExportTable* t = lib.table();
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, t->CryptoSetParameter(ZQ_PARAM_RNG_MODE, 99));
    // Selector 7 with a null pointer gives ZQ_E_INVALID_ARG once the module is initialised, so
    // this result shows that the state is checked first.
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, t->CryptoGetParameter(7, nullptr));
}

TEST(Unload, ParametersPersistAcrossUninitialiseAndResetOnUnload) {
    {
        LoadedLibrary lib;
        const CryptoExportTable* t = lib.table();
        ASSERT_ZQ(ZQ_S_OK, t->CryptoInitialize());
        // Both values differ from the initial 0 and 2, so the checks below can tell a kept value
        // from a reset one.
        ASSERT_ZQ(ZQ_S_OK, t->CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
        ASSERT_ZQ(ZQ_S_OK, t->CryptoSetParameter(ZQ_PARAM_RNG_MODE, 1));
        ASSERT_ZQ(ZQ_S_OK, t->CryptoUninitialize());
        ASSERT_ZQ(ZQ_S_OK, t->CryptoInitialize());
        uint32_t v = 0;
        EXPECT_ZQ(ZQ_S_OK, t->CryptoGetParameter(ZQ_PARAM_RSA_ENABLE, &v));
        EXPECT_EQ(v, 1u);
        EXPECT_ZQ(ZQ_S_OK, t->CryptoGetParameter(ZQ_PARAM_RNG_MODE, &v));
        EXPECT_EQ(v, 1u);
        // Left initialised on purpose: unloading needs no uninitialise.
    }
    // The only reference is gone, so the library really was unloaded.
    void* probe = dlopen(ZQ_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    // With RTLD_NOLOAD, dlopen returns a handle only if the library is still resident. Such a
    // handle is a new reference, so it is closed again before the next block loads the library.
    EXPECT_EQ(probe, nullptr) << "library still loaded after dlclose";
    if (probe != nullptr) dlclose(probe);
    {
        LoadedLibrary lib;
        const CryptoExportTable* t = lib.table();
        uint32_t v = 0;
        EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, t->CryptoGetParameter(ZQ_PARAM_RSA_ENABLE, &v));
        ASSERT_ZQ(ZQ_S_OK, t->CryptoInitialize());
        EXPECT_ZQ(ZQ_S_OK, t->CryptoGetParameter(ZQ_PARAM_RSA_ENABLE, &v));
        EXPECT_EQ(v, 0u);
        EXPECT_ZQ(ZQ_S_OK, t->CryptoGetParameter(ZQ_PARAM_RNG_MODE, &v));
        EXPECT_EQ(v, 2u);
        EXPECT_ZQ(ZQ_S_OK, t->CryptoUninitialize());
    }
}

// Makes 16 * 2000 = 32000 balanced pairs. Between its own two calls a thread holds one count, so
// its read must succeed whatever the others do.
TEST(Concurrency, InitialiseAndUninitialiseFromManyThreadsKeepTheCount) {
    LoadedLibrary lib;
    const CryptoExportTable* t = lib.table();
    constexpr int kThreads = 16;
    constexpr int kRounds = 2000;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                if (t->CryptoInitialize() != ZQ_S_OK) ++failures;
                uint32_t v;
                // The || stops at a failed read, so v is compared only after it was written.
                if (t->CryptoGetParameter(ZQ_PARAM_FLAVOUR, &v) != ZQ_S_OK || v != 3) ++failures;
                if (t->CryptoUninitialize() != ZQ_S_OK) ++failures;
            }
        });
    // Joining comes before the count is read and before the locals captured by reference go away.
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // Balanced pairs must end at zero; a lost decrement would leave the module initialised here.
    EXPECT_FALSE(Initialised(t));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, t->CryptoUninitialize());
}

}  // namespace
