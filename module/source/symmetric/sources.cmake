file(GLOB _zq_sources CONFIGURE_DEPENDS ${ZQ_FAMILY_DIR}/*.cpp)
list(APPEND ZQ_CORE_SOURCES ${_zq_sources})
# AES mode kernels: one instruction-set form per unit, chosen at run time.
set_source_files_properties(${ZQ_FAMILY_DIR}/zq_aes_kernels_aesni.cpp PROPERTIES COMPILE_OPTIONS "-maes;-msse4.1")
set_source_files_properties(${ZQ_FAMILY_DIR}/zq_aes_kernels_vaes256.cpp PROPERTIES
  COMPILE_OPTIONS "-maes;-mpclmul;-msse4.1;-mavx;-mavx2;-mvaes;-mvpclmulqdq")
set_source_files_properties(${ZQ_FAMILY_DIR}/zq_aes_kernels_vaes.cpp PROPERTIES
  COMPILE_OPTIONS "-maes;-msse4.1;-mavx512f;-mavx512bw;-mavx512vl;-mvaes;-mvpclmulqdq")
