// Load and unload of the user-mode libraries. An ELF constructor stands in for
// the process-attach notification: it installs the OpenSSL services and runs
// the processor probe, neither of which can fail. The destructor stands in for
// unload: the locks are deleted and OpenSSL's own initialisation released;
// nothing of the module is wiped, since contexts live in client memory.
#include "zq_posix_platform.h"

#include <cstdlib>

#include "zq_cpu_features.h"
#include "zq_ossl_services.h"
#include "zq_platform.h"

namespace zq {
namespace platform {
namespace {
Lock g_tableLock;
Lock g_initLock;
}  // namespace

Lock& TableLock() { return g_tableLock; }
Lock& InitLock() { return g_initLock; }

}  // namespace platform
}  // namespace zq

void* ZQ_platform_alloc(size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void* ZQ_platform_realloc(void* p, size_t size) { return std::realloc(p, size); }
void ZQ_platform_free(void* p) { std::free(p); }

__attribute__((constructor)) static void ZqLibraryAttach() {
    zq::ossl::InstallServices();
    zq::ossl::SetUpFirstUseParts();
    zq::cpu::Probe();
}

__attribute__((destructor)) static void ZqLibraryDetach() {
    zq::ossl::ReleaseServices();
    zq::platform::TableLock().Delete();
    zq::platform::InitLock().Delete();
}
