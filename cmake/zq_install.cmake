# `make install`: each build tree installs its own library; the 64-bit tree
# also installs the header, zqtool, the man page and the CMake package, so
# installing both trees into one prefix gives the full layout:
#   include/zqmod.h, lib/libzqmod64.so, lib32/libzqmod32.so, bin/zqtool,
#   lib/pkgconfig/zqmod64.pc, lib32/pkgconfig/zqmod32.pc,
#   lib/cmake/zqmod/ (find_package(zqmod): zqmod::zqmod64, zqmod::zqmod32),
#   share/man/man1/zqtool.1
# The pkg-config and CMake files locate the prefix relative to themselves, so
# an installed tree can be moved (and DESTDIR staging needs nothing special).
if(ZQ_ARCH STREQUAL "x86")
  set(ZQ_INSTALL_LIBDIR lib32)
  set(ZQ_PC_ARCH_FLAGS "-m32")
else()
  set(ZQ_INSTALL_LIBDIR lib)
  set(ZQ_PC_ARCH_FLAGS "")
endif()

install(TARGETS zqmod LIBRARY DESTINATION ${ZQ_INSTALL_LIBDIR})

configure_file(${CMAKE_SOURCE_DIR}/packaging/zqmod.pc.in ${CMAKE_BINARY_DIR}/${ZQ_LIBRARY_NAME}.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${ZQ_LIBRARY_NAME}.pc DESTINATION ${ZQ_INSTALL_LIBDIR}/pkgconfig)

# The header and the CMake package are the same for both trees (the package
# finds whichever libraries the prefix holds).
install(FILES ${CMAKE_SOURCE_DIR}/module/include/zqmod.h DESTINATION include)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zqmodConfigVersion.cmake VERSION ${PROJECT_VERSION}
                                 COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zqmodConfig.cmake ${CMAKE_BINARY_DIR}/zqmodConfigVersion.cmake
        DESTINATION lib/cmake/zqmod)

if(TARGET zqtool)
  install(TARGETS zqtool RUNTIME DESTINATION bin)
  install(FILES ${CMAKE_SOURCE_DIR}/man/zqtool.1 DESTINATION share/man/man1)
endif()
