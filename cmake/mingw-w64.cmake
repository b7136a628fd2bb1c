# What the two mingw-w64 toolchains share; cmake/mingw-w64-x86_64.cmake and cmake/mingw-w64-i686.cmake set
# CMAKE_SYSTEM_PROCESSOR and RX4_MINGW_PREFIX (the compiler's target) and include it. The posix thread
# model, so that std::mutex and std::condition_variable exist. Everything is linked statically: the module
# and the container need no MinGW runtime DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${RX4_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RX4_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${RX4_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${RX4_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
