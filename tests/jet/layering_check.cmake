# The engine's layers: every #include in src/jet runs to the file's own layer
# or to one below it, and the engine includes nothing of the layers above it.
#
#   cmake -DSOURCE_DIR=<source tree> -P layering_check.cmake
#
# Fails (with every offending include listed) when a file lies outside the
# layer folders, includes a higher layer, or names an engine header that does
# not exist.

# Bottom up; "face" is database.{h,cc} at src/jet itself.
set(JET_LAYERS file value table index schema face check compact)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<source tree> -P layering_check.cmake")
endif()
set(jet_dir ${SOURCE_DIR}/src/jet)

# Sets ${out} to the rank of the layer the engine file `rel` (a path below
# src/jet) lies in, or -1 when it lies in none.
function(jet_layer_rank rel out)
  if(rel MATCHES "^([a-z_]+)/")
    set(layer ${CMAKE_MATCH_1})
  elseif(rel MATCHES "^database\\.(h|cc)$")
    set(layer face)
  else()
    set(layer "")
  endif()
  list(FIND JET_LAYERS "${layer}" rank)
  if(layer STREQUAL "")
    set(rank -1)
  endif()
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

set(problems "")
file(GLOB_RECURSE files RELATIVE ${jet_dir} ${jet_dir}/*.h ${jet_dir}/*.cc)
list(SORT files)
foreach(rel ${files})
  jet_layer_rank(${rel} rank)
  if(rank LESS 0)
    string(APPEND problems "  src/jet/${rel}: lies in no layer folder\n")
    continue()
  endif()
  list(GET JET_LAYERS ${rank} layer)
  file(STRINGS ${jet_dir}/${rel} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    if(NOT line MATCHES "\"([^\"]+)\"")
      continue()
    endif()
    set(target ${CMAKE_MATCH_1})
    if(target MATCHES "^jet/(.*)$")
      set(target_rel ${CMAKE_MATCH_1})
      if(NOT EXISTS ${jet_dir}/${target_rel})
        string(APPEND problems "  src/jet/${rel}: includes ${target}, which does not exist\n")
        continue()
      endif()
      jet_layer_rank(${target_rel} target_rank)
      if(target_rank GREATER rank)
        list(GET JET_LAYERS ${target_rank} target_layer)
        string(APPEND problems
               "  src/jet/${rel} (${layer}): includes ${target} (${target_layer}), a higher layer\n")
      endif()
    elseif(NOT target MATCHES "^platform/")
      string(APPEND problems "  src/jet/${rel}: includes ${target}, outside the engine and the platform\n")
    endif()
  endforeach()
endforeach()

if(NOT problems STREQUAL "")
  string(REPLACE ";" " < " order "${JET_LAYERS}")
  message(FATAL_ERROR "Engine includes against the layer order (${order}):\n${problems}")
endif()
list(LENGTH files count)
message(STATUS "src/jet: ${count} files, every include within its layer or below")
