# The engine's public face: the layers above the engine include only the
# headers that src/jet/README.md lists under "Public headers", and none of
# them reaches the engine's pager or slot decoding.
#
#   cmake -DSOURCE_DIR=<source tree> -P public_headers_check.cmake
#
# Fails (with every offence listed) when the README has no such list, when a
# listed header does not exist, when a file above the engine includes an
# engine header outside the list, or calls pager() or DecodeSlot.

set(ABOVE_ENGINE sql db ceramic cad app tools ui)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<source tree> -P public_headers_check.cmake")
endif()

# The list: every `jet/....h` in the README's "Public headers" section (from
# its heading to the next heading of the same or a higher level).
file(STRINGS ${SOURCE_DIR}/src/jet/README.md readme)
set(in_section FALSE)
set(public "")
foreach(line IN LISTS readme)
  if(line MATCHES "^(#+) ")
    string(LENGTH "${CMAKE_MATCH_1}" level)
    if(line MATCHES "^#+ Public headers[ \t]*$")
      set(in_section TRUE)
      set(section_level ${level})
      continue()
    elseif(in_section AND level LESS_EQUAL section_level)
      set(in_section FALSE)
    endif()
  endif()
  if(in_section)
    string(REGEX MATCHALL "`jet/[a-z_/]+\\.h`" names "${line}")
    foreach(name IN LISTS names)
      string(REPLACE "`" "" name "${name}")
      list(APPEND public ${name})
    endforeach()
  endif()
endforeach()

set(problems "")
if(public STREQUAL "")
  string(APPEND problems "  src/jet/README.md: no section \"Public headers\" listing `jet/...h` headers\n")
endif()
foreach(name IN LISTS public)
  if(NOT EXISTS ${SOURCE_DIR}/src/${name})
    string(APPEND problems "  src/jet/README.md lists ${name}, which does not exist\n")
  endif()
endforeach()

foreach(layer IN LISTS ABOVE_ENGINE)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/${layer}/*.h
       ${SOURCE_DIR}/src/${layer}/*.cc)
  list(SORT files)
  foreach(rel IN LISTS files)
    file(STRINGS ${SOURCE_DIR}/${rel} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"jet/")
    foreach(line IN LISTS includes)
      if(line MATCHES "\"(jet/[^\"]+)\"")
        list(FIND public ${CMAKE_MATCH_1} found)
        if(found LESS 0)
          string(APPEND problems "  ${rel}: includes ${CMAKE_MATCH_1}, not a public engine header\n")
        endif()
      endif()
    endforeach()
    file(STRINGS ${SOURCE_DIR}/${rel} reaches REGEX "pager\\(\\)|DecodeSlot")
    foreach(line IN LISTS reaches)
      string(STRIP "${line}" line)
      string(APPEND problems "  ${rel}: reaches into the engine: ${line}\n")
    endforeach()
  endforeach()
endforeach()

if(NOT problems STREQUAL "")
  message(FATAL_ERROR "Layers above the engine against its public face:\n${problems}")
endif()
list(LENGTH public count)
message(STATUS "src/jet/README.md lists ${count} public headers; the layers above include no other")
