file(GLOB _zq_sources CONFIGURE_DEPENDS ${ZQ_FAMILY_DIR}/*.cpp)
list(APPEND ZQ_CORE_SOURCES ${_zq_sources})
# The EC family is written against the conversion warnings, and it uses the
# low-level EC_KEY, EC_POINT and BN interfaces, deprecated but intended here.
set_source_files_properties(${_zq_sources} PROPERTIES
  COMPILE_OPTIONS "-Wconversion;-Wsign-conversion;-Wno-deprecated-declarations")
