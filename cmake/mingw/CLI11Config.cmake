# CLI11 for the mingw-w64 cross build: Debian's headers (header-only library).
include(${CMAKE_CURRENT_LIST_DIR}/HostHeaders.cmake)
libupdater_host_headers(CLI11::CLI11 /usr/include/CLI)
set(CLI11_FOUND TRUE)
