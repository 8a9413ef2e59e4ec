# Cross-building for 32-bit Windows with mingw-w64 (posix threads), the codec
# libraries from the prefixes in SX_WIN32_PREFIXES (scripts/win32-codecs.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(sx_host i686-w64-mingw32)
set(CMAKE_C_COMPILER ${sx_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${sx_host}-g++-posix)
set(CMAKE_RC_COMPILER ${sx_host}-windres)
set(CMAKE_FIND_ROOT_PATH ${SX_WIN32_PREFIXES} /usr/${sx_host})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the prefixes' own files, never the build machine's.
set(sx_pc_path "")
foreach(prefix ${SX_WIN32_PREFIXES})
  list(APPEND sx_pc_path ${prefix}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" sx_pc_path "${sx_pc_path}")
set(ENV{PKG_CONFIG_LIBDIR} "${sx_pc_path}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# Tests and tools run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SX_WIN32_PREFIXES)
set(CMAKE_STRIP ${sx_host}-strip CACHE FILEPATH "")
# SSE2 arithmetic, as the codec libraries are built (scripts/win32-codecs.sh).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
