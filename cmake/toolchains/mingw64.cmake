# Cross build for 64-bit Windows with Debian's mingw-w64 (the report container, the engine and kdbf).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Type library compiler and what it imports: the .idl files come from libwine-dev, stdole2.tlb
# from wine itself.
set(KES_WIDL x86_64-w64-mingw32-widl)
set(KES_WIDL_TARGET --win64)
set(KES_WIDL_IDL_DIR /usr/include/wine/wine/windows)
set(KES_WIDL_TLB_DIR /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
# The wine prefix architecture the tests run in.
set(KES_WINE_ARCH win64)
