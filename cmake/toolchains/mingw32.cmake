# Cross build for 32-bit Windows with Debian's mingw-w64 (the report container, the engine and kdbf).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Type library compiler and what it imports: the .idl files come from libwine-dev, stdole2.tlb
# from wine itself.
set(KES_WIDL i686-w64-mingw32-widl)
set(KES_WIDL_TARGET --win32)
set(KES_WIDL_IDL_DIR /usr/include/wine/wine/windows)
set(KES_WIDL_TLB_DIR /usr/lib/i386-linux-gnu/wine/i386-windows)
# The wine prefix architecture the tests run in.
set(KES_WINE_ARCH win32)
