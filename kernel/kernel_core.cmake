# The kernel build's copy of the core, from the same sources as the user-mode
# libraries less what serves only the elliptic curves: the EC family folder and
# the internal pseudo-random generator behind the modular square root. Named
# here even while they do not exist, so they stay out when they land.
set(ZQ_KERNEL_CORE_SOURCES ${ZQ_CORE_SOURCES})
list(FILTER ZQ_KERNEL_CORE_SOURCES EXCLUDE REGEX "/module/source/ec/")
list(FILTER ZQ_KERNEL_CORE_SOURCES EXCLUDE REGEX "/module/source/rng/zq_drbg_pseudo_rng\\.cpp$")

# The RSA slots join the kernel tables once the family is in the tree.
if(EXISTS ${CMAKE_SOURCE_DIR}/module/source/rsa/sources.cmake)
  set(ZQ_KERNEL_HAVE_RSA 1)
else()
  set(ZQ_KERNEL_HAVE_RSA 0)
endif()

# The driver's own file version.
set(ZQ_KERNEL_VERSION ZQ_VERSION_MAJOR=1 ZQ_VERSION_MINOR=0 ZQ_VERSION_BUILD=0 ZQ_VERSION_REVISION=1001)

add_library(zqcore_kernel STATIC ${ZQ_KERNEL_CORE_SOURCES})
target_include_directories(zqcore_kernel PUBLIC ${ZQ_CORE_INCLUDES})
target_compile_options(zqcore_kernel PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ZQ_CORE_CXX_FLAGS}>)
target_compile_definitions(zqcore_kernel PUBLIC ZQ_KERNEL_BUILD=1 ZQ_KERNEL_HAVE_RSA=${ZQ_KERNEL_HAVE_RSA}
                           ${ZQ_KERNEL_VERSION})
