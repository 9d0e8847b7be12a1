# fmt for the mingw-w64 cross build: Debian's headers, header-only.
include(${CMAKE_CURRENT_LIST_DIR}/HostHeaders.cmake)
libupdater_host_headers(fmt::fmt /usr/include/fmt FMT_HEADER_ONLY=1)
set(fmt_FOUND TRUE)
