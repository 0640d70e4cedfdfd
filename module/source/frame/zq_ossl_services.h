// What the module supplies to the OpenSSL pieces it contains: memory from the
// deliverable's heap, and a quiet error queue.
#pragma once

namespace zq {
namespace ossl {

// Run once at load, before anything can reach OpenSSL's allocator.
void InstallServices();
// Also at load, after InstallServices: the parts of OpenSSL that set
// themselves up on first use and would stay failed if an allocation failed
// then (the default provider's SHA-1 for OAEP, and outside the kernel build
// the private generator of the EC ladder). False when one could not be set
// up: the kernel driver then fails its load; a library loaded into a process
// cannot refuse, and is left as first use would leave it.
bool SetUpFirstUseParts();
// OpenSSL's error reports are not part of the module: drop whatever a call left.
void DiscardErrors();
// At unload: release what OpenSSL's own initialisation allocated.
void ReleaseServices();

}  // namespace ossl
}  // namespace zq
