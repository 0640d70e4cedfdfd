// The platform layer of the key-generation white-box tests: the heap with
// every live block counted, and, while a capture runs, a copy of each block's
// contents at the moment it is released (so a test can look for key material
// that was not wiped), and a chosen allocation made to fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace keygentest {

long LiveBlocks();  // blocks allocated and not yet released
long Allocations();  // allocation requests since the start
// The n-th allocation request from now fails (n >= 1); 0 lets all succeed.
void FailAllocation(long n);
void StartCapture();
// Ends the capture; the contents of every block released since StartCapture.
std::vector<std::vector<uint8_t>> StopCapture();

}  // namespace keygentest
