# find_package(zqmod) for an installed zqmod. Defines an imported target for
# each library the prefix holds:
#   zqmod::zqmod64  lib/libzqmod64.so, for 64-bit programs
#   zqmod::zqmod32  lib32/libzqmod32.so, for 32-bit programs (carries -m32)
# Both give the include directory of zqmod.h. zqmod_FOUND is false when the
# prefix holds neither library.
get_filename_component(_zqmod_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

set(zqmod_INCLUDE_DIR "${_zqmod_prefix}/include")
set(_zqmod_any FALSE)
foreach(_zqmod_pair "zqmod64;lib;" "zqmod32;lib32;-m32")
  list(GET _zqmod_pair 0 _zqmod_name)
  list(GET _zqmod_pair 1 _zqmod_dir)
  list(LENGTH _zqmod_pair _zqmod_n)
  set(_zqmod_flag "")
  if(_zqmod_n GREATER 2)
    list(GET _zqmod_pair 2 _zqmod_flag)
  endif()
  set(_zqmod_file "${_zqmod_prefix}/${_zqmod_dir}/lib${_zqmod_name}.so")
  if(EXISTS "${_zqmod_file}" AND NOT TARGET zqmod::${_zqmod_name})
    add_library(zqmod::${_zqmod_name} SHARED IMPORTED)
    set_target_properties(zqmod::${_zqmod_name} PROPERTIES
      IMPORTED_LOCATION "${_zqmod_file}"
      IMPORTED_NO_SONAME FALSE
      INTERFACE_INCLUDE_DIRECTORIES "${zqmod_INCLUDE_DIR}")
    if(_zqmod_flag)
      set_target_properties(zqmod::${_zqmod_name} PROPERTIES
        INTERFACE_COMPILE_OPTIONS "${_zqmod_flag}"
        INTERFACE_LINK_OPTIONS "${_zqmod_flag}")
    endif()
  endif()
  if(TARGET zqmod::${_zqmod_name})
    set(zqmod_${_zqmod_name}_FOUND TRUE)
    set(_zqmod_any TRUE)
  endif()
endforeach()

foreach(_zqmod_component ${zqmod_FIND_COMPONENTS})
  if(NOT zqmod_${_zqmod_component}_FOUND AND zqmod_FIND_REQUIRED_${_zqmod_component})
    set(zqmod_FOUND FALSE)
    set(zqmod_NOT_FOUND_MESSAGE "zqmod: ${_zqmod_component} is not installed under ${_zqmod_prefix}")
  endif()
endforeach()
if(NOT _zqmod_any)
  set(zqmod_FOUND FALSE)
  set(zqmod_NOT_FOUND_MESSAGE "zqmod: no library under ${_zqmod_prefix}")
endif()
unset(_zqmod_prefix)
unset(_zqmod_any)
unset(_zqmod_pair)
unset(_zqmod_name)
unset(_zqmod_dir)
unset(_zqmod_n)
unset(_zqmod_flag)
unset(_zqmod_file)
