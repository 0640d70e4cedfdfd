// Internal state shared by the units of the simulated platform: what the
// system reports, the pool's bookkeeping, and the UTF-16 helpers.
#pragma once

#include <cstdint>
#include <string>

#include "zq_kernel.h"

namespace zqsim {

struct SystemSettings {
    uint32_t major = 10, minor = 0, build = 19045;
    bool versionQueryFails = false;
    int systemQuery = 0;  // ZQK_SYSQUERY_*
    bool poolZeroing = true;
};
SystemSettings& Settings();

// Blocks still live that were handed to code of the image at `imageBase`:
// each is reported, counted as leaked and dropped. Returns how many.
size_t ReleaseLeakedBlocks(const void* imageBase, const char* imageName);
void ResetPool();

std::u16string Utf16(const char* utf8);
std::string Utf8(const WCHAR* text, size_t units);

}  // namespace zqsim
