# GoogleTest for the mingw-w64 cross build.
#
# Debian ships GoogleTest for the build machine only, so the Windows build
# compiles it from the Debian source package (/usr/src/googletest) with the
# cross compiler and offers the same targets that find_package(GTest) gives
# a native build: GTest::gtest, GTest::gmock, GTest::gtest_main.

set(LIBUPDATER_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources compiled with the cross compiler")
if(NOT EXISTS ${LIBUPDATER_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources at ${LIBUPDATER_GOOGLETEST_SOURCE} "
                      "(apt-get install googletest)")
endif()

# Win32 threads inside GoogleTest; nothing installed; the static runtime.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)

add_subdirectory(${LIBUPDATER_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Our warning flags (-Werror among them) are for our code, not for a
# third-party library built from source.
foreach(target gtest gtest_main gmock gmock_main)
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS "")
  target_compile_options(${target} PRIVATE -w)
endforeach()

foreach(target gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${target})
    add_library(GTest::${target} ALIAS ${target})
  endif()
endforeach()
