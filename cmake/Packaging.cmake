# The Debian package: libupdater and jetdb with a manual page each.
#   cmake --build build && (cd build && cpack -G DEB)
# The manual pages (man/*.1.in, with the project's version filled in) are
# compressed as Debian installs them.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(man_pages libupdater.1 jetdb.1)
set(man_gz)
foreach(page ${man_pages})
  configure_file(${CMAKE_SOURCE_DIR}/man/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  set(gz ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_BINARY_DIR}/man/${page} > ${gz}
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page}
    VERBATIM)
  list(APPEND man_gz ${gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_gz})
install(FILES ${man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME libupdater)
set(CPACK_PACKAGE_VENDOR "libupdater developers")
set(CPACK_PACKAGE_CONTACT "libupdater developers <libupdater@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "model library updater and jetdb, a reader and writer of Access 2000-2003 files")
set(CPACK_PACKAGE_DESCRIPTION
    "libupdater backs up an installed design product's two model libraries (Access
Jet 4 databases) or merges update images into them, never editing an
installed library in place. jetdb lists, exports, converts, checks, compacts
and writes Access 2000-2003 (.mdb) files with the same Jet 4 engine.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time libraries (C++, fmt, SQLite) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
