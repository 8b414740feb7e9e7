// The container's seams on Linux, where it runs against the stand-in engine.
#pragma once

#include <mutex>
#include <string>

#include "reportcontainer/core/cp1252_codec.h"
#include "reportcontainer/core/heap_byte_strings.h"
#include "reportcontainer/core/host.h"

namespace reportcontainer {

// Loads "crpe32.dll" as <directory>/crpe32.so.
class PosixLibraryLoader final : public LibraryLoader {
public:
    explicit PosixLibraryLoader(std::string directory);
    std::unique_ptr<Library> load(std::string_view dllName) override;

private:
    std::string m_directory;
};

// The directory holding this shared library, so the engine is found beside it.
std::string containerLibraryDirectory();

class NoPrinters final : public PrinterSource {
public:
    int printerCount() override { return 0; }
    PrinterNames defaultPrinter() override { return {}; }
};

// Writes each message to standard error.
class StderrMessageSink final : public MessageSink {
public:
    void show(std::u16string_view title, std::u16string_view text) override;
};

class PosixLock final : public Lock {
public:
    void lock() override { m_mutex.lock(); }
    void unlock() override { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

// All seams of the Linux platform; the engine is looked up beside this library.
class PosixHost {
public:
    PosixHost();
    Host host();
    // For the process's EngineLink.
    Lock& engineLock() { return m_engineLock; }

private:
    PosixLibraryLoader m_loader;
    NoPrinters m_printers;
    StderrMessageSink m_messages;
    Cp1252Codec m_codec;
    HeapByteStrings m_byteStrings;
    PosixLock m_engineLock;
};

}  // namespace reportcontainer
