# Header-only libraries for the mingw-w64 cross build, taken from the Debian
# packages installed for the native build (libfmt-dev, libcli11-dev).
#
# Only the library's own header folder is offered to the cross compiler (a
# link to it in the build tree): /usr/include as a whole would bring the
# build machine's C library headers along.
#
#   libupdater_host_headers(TARGET FOLDER [DEFINITIONS...])
#     makes the imported target TARGET whose include folder holds FOLDER
#     (e.g. /usr/include/fmt) under its own name.
function(libupdater_host_headers target folder)
  if(TARGET ${target})
    return()
  endif()
  if(NOT IS_DIRECTORY ${folder})
    message(FATAL_ERROR "${target}: no headers at ${folder} (install the Debian package)")
  endif()
  get_filename_component(name ${folder} NAME)
  set(include ${CMAKE_BINARY_DIR}/host-headers/${target})
  string(REPLACE "::" "-" include ${include})
  file(MAKE_DIRECTORY ${include})
  if(NOT EXISTS ${include}/${name})
    file(CREATE_LINK ${folder} ${include}/${name} SYMBOLIC)
  endif()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${include}
    INTERFACE_COMPILE_DEFINITIONS "${ARGN}")
endfunction()
