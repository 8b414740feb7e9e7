// The container's seams on Windows: engine DLLs beside the server, the spooler's printers, the
// message box and the ANSI code page, with the in-process test seams able to stand in.
#pragma once

#include <windows.h>

#include "reportcontainer/core/host.h"
#include "reportcontainer/win/test_seams.h"

namespace reportcontainer::win {

// Loads crpe32.dll from the server's own directory first, then by the system's search order.
class WinLibraryLoader final : public LibraryLoader {
public:
    std::unique_ptr<Library> load(std::string_view dllName) override;
};

class WinPrinters final : public PrinterSource {
public:
    int printerCount() override;
    PrinterNames defaultPrinter() override;
};

class WinMessageBox final : public MessageSink {
public:
    void show(std::u16string_view title, std::u16string_view text) override;
};

class WinAnsiCodec final : public AnsiCodec {
public:
    std::string toAnsi(std::u16string_view text) const override;
    std::u16string fromAnsi(std::string_view bytes) const override;
};

// The process-wide seams every object is given.
Host processHost();

HRESULT setTestSeams(const PlindorTestSeams* seams);

}  // namespace reportcontainer::win
