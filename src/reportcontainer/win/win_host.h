// The container's seams on Windows: engine DLLs beside the server, the spooler's printers, the
// message box, the ANSI code page, ANSI byte strings of the automation run time and a slim
// reader/writer lock, with the in-process test seams able to stand in.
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

// Owned by the calling thread's active window (the client's), so the box stays in front of it
// and the window takes no clicks until the box is closed; with no active window the box is
// task-modal.
class WinMessageBox final : public MessageSink {
public:
    void show(std::u16string_view title, std::u16string_view text) override;
};

class WinAnsiCodec final : public AnsiCodec {
public:
    std::string toAnsi(std::u16string_view text) const override;
    std::u16string fromAnsi(std::string_view bytes) const override;
};

// SysAllocStringByteLen and SysFreeString.
class WinByteStrings final : public ByteStrings {
public:
    char* allocate(const char* bytes, std::uint32_t length) override;
    void release(char* text) override;
};

class WinLock final : public Lock {
public:
    void lock() override { ::AcquireSRWLockExclusive(&m_lock); }
    void unlock() override { ::ReleaseSRWLockExclusive(&m_lock); }

private:
    SRWLOCK m_lock = SRWLOCK_INIT;
};

// The process-wide seams every object is given.
Host processHost();

HRESULT setTestSeams(const PlindorTestSeams* seams);

}  // namespace reportcontainer::win
