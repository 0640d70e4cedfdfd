// Translation of module result codes into the operating system's status
// values, for the kernel's status table. Total and stateless: every 32-bit
// input has exactly one status.
#pragma once

#include "zq_kernel.h"
#include "zqmod.h"

NTSTATUS ResultToNtStatus(ZQ_RESULT result) noexcept;
