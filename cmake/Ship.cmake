# The Windows programs as the installer ships them, in <build>/ship/:
#
#   ship/libupdater.exe, ship/jetdb.exe              without symbols or debug sections
#   ship/libupdater.exe.debug, ship/jetdb.exe.debug  the symbols and DWARF, kept with the build
#
# Each shipped executable names its debug file in a .gnu_debuglink section, so
# gdb (or any reader of debug links) given a crash address in the shipped file
# finds the symbols beside the build. Built by default (target `ship`).
if(NOT WIN32)
  return()
endif()

# The toolchain's binutils: CMake finds them from the compiler's name; the
# target prefix alone is the fallback.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(ship_prefix x86_64-w64-mingw32-)
else()
  set(ship_prefix i686-w64-mingw32-)
endif()
foreach(tool OBJCOPY STRIP)
  string(TOLOWER ${tool} name)
  if(CMAKE_${tool} MATCHES "${ship_prefix}")
    set(ship_${name} ${CMAKE_${tool}})
  else()
    find_program(ship_${name} ${ship_prefix}${name} REQUIRED)
  endif()
endforeach()

set(ship_dir ${CMAKE_BINARY_DIR}/ship)
file(MAKE_DIRECTORY ${ship_dir})
set(ship_files)
foreach(program libupdater jetdb)
  if(NOT TARGET ${program})
    continue()
  endif()
  set(exe ${ship_dir}/${program}.exe)
  # The debug link holds the debug file's name only (objcopy reads the file
  # for its checksum), hence the commands run inside ship/.
  add_custom_command(OUTPUT ${exe} ${exe}.debug
    COMMAND ${ship_objcopy} --only-keep-debug $<TARGET_FILE:${program}> ${program}.exe.debug
    COMMAND ${ship_strip} --strip-all -o ${program}.exe $<TARGET_FILE:${program}>
    COMMAND ${ship_objcopy} --add-gnu-debuglink=${program}.exe.debug ${program}.exe
    DEPENDS ${program}
    WORKING_DIRECTORY ${ship_dir}
    COMMENT "Stripping ${program}.exe for shipping"
    VERBATIM)
  list(APPEND ship_files ${exe} ${exe}.debug)
endforeach()
add_custom_target(ship ALL DEPENDS ${ship_files})
