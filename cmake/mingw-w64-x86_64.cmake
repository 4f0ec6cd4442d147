# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix: the
# POSIX thread model, which std::thread needs).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#       -DQUARVENTA_GUI=OFF -DQUARVENTA_WINDOWS_DEPS=<prefix from tools/windows-deps.sh>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# Libraries and headers from the cross tree only; programs (moc, ninja) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The header-only libraries and GoogleTest, staged for this compiler by tools/windows-deps.sh.
# Named by their own _DIR, which the find root does not move.
set(QUARVENTA_WINDOWS_DEPS "" CACHE PATH "Prefix made by tools/windows-deps.sh")
if(QUARVENTA_WINDOWS_DEPS)
    set(CLI11_DIR ${QUARVENTA_WINDOWS_DEPS}/share/cmake/CLI11 CACHE PATH "")
    set(nlohmann_json_DIR ${QUARVENTA_WINDOWS_DEPS}/share/cmake/nlohmann_json CACHE PATH "")
    set(GTest_DIR ${QUARVENTA_WINDOWS_DEPS}/lib/cmake/GTest CACHE PATH "")
endif()

# The C and C++ runtimes and winpthreads linked in: each .exe runs alone, with no MinGW DLL
# beside it. Qt's DLLs and the window built on them share the runtime DLLs instead (one C++
# runtime in the process), so their builds turn this off.
set(QUARVENTA_WINDOWS_STATIC_RUNTIME ON CACHE BOOL "Link the MinGW runtimes into each .exe")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUARVENTA_WINDOWS_STATIC_RUNTIME)
if(QUARVENTA_WINDOWS_STATIC_RUNTIME)
    set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
endif()
