# Helpers shared by the test folders.
#
#   libupdater_test(NAME SOURCES... LIBS ...)   a GoogleTest executable, its cases registered with CTest
#   libupdater_fuzz(NAME SOURCE LIBS ... [SECONDS n] [CORPUS dir...])
#                                              a libFuzzer target, run for a fixed time as one CTest test
#
# Tests that need the shared corpus find it through LIBUPDATER_SHARED (default: ../shared beside the
# source tree); they skip with a message when it is missing.

if(CMAKE_CROSSCOMPILING AND WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/MingwGoogleTest.cmake)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

set(LIBUPDATER_SHARED "${CMAKE_SOURCE_DIR}/../shared" CACHE PATH "Folder with the shared corpus")
set(LIBUPDATER_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs under CTest")
# Folder where `npm install mdb-reader` ran, for the tests that compare with
# that independent reader (tests/support/mdb_reader_oracle.h).
set(LIBUPDATER_MDB_READER_DIR "${CMAKE_BINARY_DIR}/mdb-reader" CACHE PATH
    "Folder holding node_modules/mdb-reader")

function(libupdater_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT LIBUPDATER_TESTS OR LIBUPDATER_FUZZ)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    LIBUPDATER_SHARED_DIR="${LIBUPDATER_SHARED}"
    LIBUPDATER_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    LIBUPDATER_BINARY_DIR="${CMAKE_BINARY_DIR}"
    LIBUPDATER_MDB_READER_DIR="${LIBUPDATER_MDB_READER_DIR}")
  if(CMAKE_CROSSCOMPILING)
    # One CTest test per executable, run through CMAKE_CROSSCOMPILING_EMULATOR
    # (Wine); listing the cases would run every executable at build time.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600
      ENVIRONMENT "LIBUPDATER_SHARED=${LIBUPDATER_SHARED}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "LIBUPDATER_SHARED=${LIBUPDATER_SHARED}")
  endif()
endfunction()

function(libupdater_fuzz name)
  cmake_parse_arguments(F "" "SOURCE;SECONDS" "LIBS;CORPUS" ${ARGN})
  if(NOT LIBUPDATER_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS ${LIBUPDATER_FUZZ_SECONDS})
  endif()
  add_executable(${name} ${F_SOURCE})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
      $<TARGET_FILE:${name}> -max_total_time=${F_SECONDS} -rss_limit_mb=2048 -timeout=10
      -artifact_prefix=${work}/ ${work}/corpus ${F_CORPUS})
  file(MAKE_DIRECTORY ${work}/corpus)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS fuzz)
endfunction()
