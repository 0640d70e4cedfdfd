/* The platform's headers compile as strict C99, and the records the host
 * and the driver share keep the sizes both sides rely on. */
#include "zq_kernel.h"
#include "zqkernel_host.h"

typedef char version_record_is_276_bytes[sizeof(RTL_OSVERSIONINFOW) == 276 ? 1 : -1];
typedef char counted_string_matches[sizeof(ZqkCountedString) == sizeof(UNICODE_STRING) ? 1 : -1];
typedef char pool_zeroing_is_one_byte[sizeof(SYSTEM_POOL_ZEROING_INFORMATION) == 1 ? 1 : -1];

int zq_kernel_headers_c99(void) { return IRP_MJ_MAXIMUM_FUNCTION + 1; }
