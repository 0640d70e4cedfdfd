file(GLOB _zq_sources CONFIGURE_DEPENDS ${ZQ_FAMILY_DIR}/*.cpp)
list(APPEND ZQ_CORE_SOURCES ${_zq_sources})
