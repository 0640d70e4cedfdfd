// What the module supplies to the OpenSSL pieces it contains: memory from the
// deliverable's heap, and a quiet error queue.
#pragma once

namespace zq {
namespace ossl {

// Run once at load, before anything can reach OpenSSL's allocator.
void InstallServices();
// OpenSSL's error reports are not part of the module: drop whatever a call left.
void DiscardErrors();
// At unload: release what OpenSSL's own initialisation allocated.
void ReleaseServices();

}  // namespace ossl
}  // namespace zq
