/* In-process test seams of Plindor.dll: a test client that loads the server into its own process
   replaces the printer list and the message box, so it can run without printers or a display.
   Only code already running in the process can reach them. */
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PlindorTestSeams {
    void* context;
    /* The number of installed printers. */
    int(__cdecl* printerCount)(void* context);
    /* Driver, device and port of the default printer; the texts must stay valid until the
       next call. */
    void(__cdecl* defaultPrinter)(void* context, const WCHAR** driver, const WCHAR** device,
                                  const WCHAR** port);
    /* Receives what MessageBoxW would show: its owner window, title, text and MB_ flags. */
    void(__cdecl* showMessage)(void* context, HWND owner, const WCHAR* title, const WCHAR* text,
                               UINT flags);
} PlindorTestSeams;

/* Installs the seams (copied), or with a null pointer restores the platform's. */
typedef HRESULT(WINAPI* PlindorSetTestSeamsFn)(const PlindorTestSeams* seams);

#ifdef __cplusplus
}
#endif
