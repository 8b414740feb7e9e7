// Calls into the print engine's two libraries, each loaded by name at the first call of one of
// its entry points. A library that fails to load is tried again at the next call; entry points
// are looked up once and kept.
//
// Thread-safe: objects of several apartments share one link. Loading and looking up happen under
// the lock; an entry point once found is read without it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "reportcontainer/core/host.h"
#include "reportcontainer/core/result.h"

namespace reportcontainer {

class EngineLink {
public:
    // The loader and the lock must outlive the link.
    EngineLink(LibraryLoader& loader, Lock& lock);
    ~EngineLink();
    EngineLink(const EngineLink&) = delete;
    EngineLink& operator=(const EngineLink&) = delete;

    Result16 openEngine();
    Result16 openPrintJob(char* reportPath);
    Result16 selectPrinter(std::int16_t job, char* driver, char* device, char* port, void* mode);
    Result16 setNthParameterField(std::int16_t job, std::int16_t index, std::int16_t valueType,
                                  std::int16_t defaultValueSet, std::int16_t currentValueSet,
                                  char* name, char* prompt, char** defaultValue,
                                  char** currentValue);
    Result16 outputToWindow(std::int16_t job, char* title, std::int32_t left, std::int32_t top,
                            std::int32_t width, std::int32_t height, std::uint32_t style,
                            void* parentWindow);
    Result16 outputToPrinter(std::int16_t job, std::int16_t copies);
    Result16 startPrintJob(std::int16_t job, std::int16_t waitUntilDone);
    Result16 closePrintJob(std::int16_t job);
    Result16 closeEngine();
    Result16 getErrorCode(std::int16_t job);
    Result16 getErrorText(std::int16_t job, std::int32_t* textHandle, std::int16_t* textLength);
    Result16 getHandleString(std::int32_t textHandle, char* buffer, std::int16_t length);

private:
    enum class Dll : std::uint8_t { Crpe, Crwrap };
    // Entry point slots; ORDER ENTRY: keep in step with kEntries in engine_link.cpp.
    enum Entry : std::uint8_t {
        kOpenEngine,
        kOpenPrintJob,
        kSelectPrinter,
        kSetNthParameterField,
        kOutputToWindow,
        kOutputToPrinter,
        kStartPrintJob,
        kClosePrintJob,
        kCloseEngine,
        kGetErrorCode,
        kGetErrorText,
        kGetHandleString,
        kEntryCount
    };

    // The entry point, or the fault that names what is missing.
    Result16 resolve(Entry entry, AnyFunction& out);

    LibraryLoader& m_loader;
    Lock& m_lock;
    std::unique_ptr<Library> m_crpe;    // guarded by m_lock
    std::unique_ptr<Library> m_crwrap;  // guarded by m_lock
    std::array<std::atomic<AnyFunction>, kEntryCount> m_entries{};
};

}  // namespace reportcontainer
