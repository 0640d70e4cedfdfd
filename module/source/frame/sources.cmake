file(GLOB _zq_frame CONFIGURE_DEPENDS ${ZQ_FAMILY_DIR}/*.cpp)
list(APPEND ZQ_CORE_SOURCES ${_zq_frame})
