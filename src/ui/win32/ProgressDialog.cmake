# The Win32 face of the progress window (included by src/ui/CMakeLists.txt).
#
# The dialog template and string table are compiled with windres into an
# object that every executable linking `ui` takes whole: a resource object
# inside a static library would be dropped, since no symbol refers to it.
target_sources(ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/progress_dialog.cc)
target_link_libraries(ui PUBLIC comctl32)

set(progress_rc ${CMAKE_CURRENT_LIST_DIR}/progress.rc)
set(progress_res ${CMAKE_CURRENT_BINARY_DIR}/progress_res.obj)
add_custom_command(
  OUTPUT ${progress_res}
  COMMAND ${CMAKE_RC_COMPILER} -I ${CMAKE_CURRENT_LIST_DIR} -O coff -i ${progress_rc} -o ${progress_res}
  DEPENDS ${progress_rc} ${CMAKE_CURRENT_LIST_DIR}/progress_resources.h
  COMMENT "Compiling the progress dialog resources"
  VERBATIM)
add_custom_target(ui_resources DEPENDS ${progress_res})
add_dependencies(ui ui_resources)
target_link_libraries(ui INTERFACE ${progress_res})
