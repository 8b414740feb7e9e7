// Binary interface of the print engine's twelve entry points, as this component calls them.
//
// crpe32.dll exports the names beginning "PE", crwrap32.dll those beginning "crPE". Every entry
// point returns a signed 16-bit integer; 16-bit arguments are signed. Texts are NUL-terminated
// ANSI strings the engine may rewrite in place (never past the terminator); the caller converts
// them back after the call. A "text by reference" is the address of the caller's pointer to such
// a string: the engine may rewrite the text in place or point the caller's pointer at a string of
// its own that stays valid until the call returns.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define KES_PE_API __stdcall
#else
#define KES_PE_API
#endif

namespace reportcontainer::abi {

using OpenEngineFn = std::int16_t(KES_PE_API*)();
using OpenPrintJobFn = std::int16_t(KES_PE_API*)(char* reportPath);
// mode: the 32-byte printer mode record (printer_mode.h).
using SelectPrinterFn = std::int16_t(KES_PE_API*)(std::int16_t job, char* driver, char* device,
                                                  char* port, void* mode);
using SetNthParameterFieldFn = std::int16_t(KES_PE_API*)(std::int16_t job, std::int16_t index,
                                                         std::int16_t valueType,
                                                         std::int16_t defaultValueSet,
                                                         std::int16_t currentValueSet, char* name,
                                                         char* prompt, char** defaultValue,
                                                         char** currentValue);
using OutputToWindowFn = std::int16_t(KES_PE_API*)(std::int16_t job, char* title, std::int32_t left,
                                                   std::int32_t top, std::int32_t width,
                                                   std::int32_t height, std::uint32_t style,
                                                   void* parentWindow);
using OutputToPrinterFn = std::int16_t(KES_PE_API*)(std::int16_t job, std::int16_t copies);
using StartPrintJobFn = std::int16_t(KES_PE_API*)(std::int16_t job, std::int16_t waitUntilDone);
using ClosePrintJobFn = std::int16_t(KES_PE_API*)(std::int16_t job);
using CloseEngineFn = std::int16_t(KES_PE_API*)();
using GetErrorCodeFn = std::int16_t(KES_PE_API*)(std::int16_t job);
using GetErrorTextFn = std::int16_t(KES_PE_API*)(std::int16_t job, std::int32_t* textHandle,
                                                 std::int16_t* textLength);
using GetHandleStringFn = std::int16_t(KES_PE_API*)(std::int32_t textHandle, char* buffer,
                                                    std::int16_t length);

// Fixed values this component passes.
constexpr std::int16_t kTrue = -1;
constexpr std::int16_t kFalse = 0;
constexpr std::int16_t kTextParameter = 4;
constexpr std::int32_t kPreviewLeft = 50;
constexpr std::int32_t kPreviewTop = 50;
constexpr std::int32_t kPreviewWidth = 400;
constexpr std::int32_t kPreviewHeight = 400;
// WS_MAXIMIZE | WS_DLGFRAME | WS_VSCROLL | WS_HSCROLL | WS_SYSMENU | WS_THICKFRAME |
// WS_MINIMIZEBOX | WS_MAXIMIZEBOX: the preview opens maximised.
constexpr std::uint32_t kPreviewStyle = 0x017F0000u;

}  // namespace reportcontainer::abi
