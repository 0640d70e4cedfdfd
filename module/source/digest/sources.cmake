file(GLOB _zq_sources CONFIGURE_DEPENDS ${ZQ_FAMILY_DIR}/*.cpp)
list(APPEND ZQ_CORE_SOURCES ${_zq_sources})
# The AVX-512 Keccak rounds: one unit with the instruction set, chosen at run time.
set_source_files_properties(${ZQ_FAMILY_DIR}/zq_keccak_avx512.cpp PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512vl")
# SHA-256 on the SHA extensions, two blocks at a time: chosen at run time.
set_source_files_properties(${ZQ_FAMILY_DIR}/zq_sha256_shani.cpp PROPERTIES COMPILE_OPTIONS "-msha;-msse4.1")
# The AVX Keccak rounds for the 32-bit build: chosen at run time.
set_source_files_properties(${ZQ_FAMILY_DIR}/zq_keccak_avx.cpp PROPERTIES COMPILE_OPTIONS "-mavx")
