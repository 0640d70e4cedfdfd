file(GLOB _zq_sources CONFIGURE_DEPENDS ${ZQ_FAMILY_DIR}/*.cpp)
list(APPEND ZQ_CORE_SOURCES ${_zq_sources})
# Lengths cross the table as u32: narrowing is an error here.
set_source_files_properties(${_zq_sources} PROPERTIES COMPILE_OPTIONS "-Wconversion;-Wsign-conversion")
