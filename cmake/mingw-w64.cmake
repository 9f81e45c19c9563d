# Cross-build for Windows with Debian's mingw-w64. GAU_MINGW_ARCH picks the target:
# i686 (32-bit, the build that ships) or x86_64. Both builds are meant to run on Windows XP
# SP3 and later; scripts/check-windows-exe.sh holds every shipped program to the functions
# that XP's system DLLs have.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT GAU_MINGW_ARCH)
  set(GAU_MINGW_ARCH i686)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${GAU_MINGW_ARCH})
# The compiler checks' own projects read this file too, with the same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GAU_MINGW_ARCH GAU_MINGW_THREADS)
set(triple ${GAU_MINGW_ARCH}-w64-mingw32)

# The compilers of the win32 thread model: their C++ runtime locks with critical sections and
# semaphores, which every Windows has. Those of the posix model use the winpthreads library
# for the runtime's own locks (static locals, exceptions, locales) in every program, whether
# it starts a thread or not, and winpthreads imports GetTickCount64, which Windows XP lacks.
# GCC 12 offers no std::thread, std::mutex, std::condition_variable or std::call_once in the
# win32 model: code that needs one on Windows uses the Win32 API.
set(GAU_MINGW_THREADS win32)

set(CMAKE_C_COMPILER ${triple}-gcc-${GAU_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${triple}-g++-${GAU_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe each, importing system DLLs only. The 32-bit programs say they handle addresses
# above 2 GiB, so that 64-bit Windows gives them 4 GiB of address space, where a file's image
# of up to about 1.8 GiB finds room (about 570 MiB in 2 GiB; bench/README.md).
if(GAU_MINGW_ARCH STREQUAL "i686")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--large-address-aware")
else()
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endif()
# Stripped, and without the parts of the static C++ library that nothing calls: the programs
# ship as they are built. (The C++ streams alone bring about 1 MB.)
# (Set in the cache, as CMake would add its own -O3 to an initial value.)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG -ffunction-sections -fdata-sections"
    CACHE STRING "Flags of the Release build")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s -Wl,--gc-sections")

# Tests run under Wine, through the project's wrapper (prefix, time limit, exit status).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
