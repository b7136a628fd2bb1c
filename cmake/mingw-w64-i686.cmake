# Cross-compiles for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686): the module that a
# 32-bit host loads into its own process.
#   cmake -S . -B build-win32 --toolchain cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(RX4_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
