/*
 * Turns typed calls into calls of functions exported by two dynamically loaded libraries. Each
 * public method asks resolve for its entry point, casts the untyped pointer to the matching type
 * and wraps the 16-bit return in a Result16; if resolve fails, its fault is returned and nothing
 * is called. resolve first reads the slot in m_entries without the lock and, on a miss, loads and
 * looks up under m_lock. The slot index also picks the kEntries row holding the export name and
 * library.
 */
#include "reportcontainer/core/engine_link.h"

#include "reportcontainer/core/engine_abi.h"

namespace reportcontainer {

namespace {

struct EntryInfo {
    const char* name;
    bool wrapper;  // true: crwrap32.dll, false: crpe32.dll
};

// ORDER ENTRY: indexed by EngineLink::Entry.
constexpr EntryInfo kEntries[] = {
    {"PEOpenEngine", false},     {"PEOpenPrintJob", false},
    {"crPESelectPrinter", true}, {"crPESetNthParameterField", true},
    {"PEOutputToWindow", false}, {"PEOutputToPrinter", false},
    {"PEStartPrintJob", false},  {"PEClosePrintJob", false},
    {"PECloseEngine", false},    {"PEGetErrorCode", false},
    {"PEGetErrorText", false},   {"PEGetHandleString", false},
};

}  // namespace

EngineLink::EngineLink(LibraryLoader& loader, Lock& lock) : m_loader(loader), m_lock(lock) {}

// Destroys both Library objects, so no call may still be running in them by then.
EngineLink::~EngineLink() = default;

Result16 EngineLink::resolve(Entry entry, AnyFunction& out) {
    // Acquire pairs with the release store below, so a thread that sees the pointer also sees the
    // effects of the load behind it.
    out = m_entries[entry].load(std::memory_order_acquire);
    if (out != nullptr) return Result16::of(0);

    const EntryInfo& info = kEntries[entry];
    const char* dll = info.wrapper ? "crwrap32.dll" : "crpe32.dll";
    LockHold hold(m_lock);
    // Another thread may have filled the slot while this one waited for the lock. Relaxed order is
    // enough here because the lock already orders this read after that store.
    out = m_entries[entry].load(std::memory_order_relaxed);
    if (out != nullptr) return Result16::of(0);
    std::unique_ptr<Library>& lib = info.wrapper ? m_crwrap : m_crpe;
    // Entry points of one library share this pointer: once openEngine has loaded crpe32.dll,
    // openPrintJob needs only the symbol lookup.
    if (!lib) lib = m_loader.load(dll);
    if (!lib) return Result16::failed(Fault::LibraryNotFound, dll);
    out = lib->symbol(info.name);
    // A missing export leaves the slot null, so a later call looks it up again in the library
    // already loaded.
    if (out == nullptr) return Result16::failed(Fault::EntryPointNotFound, dll, info.name);
    m_entries[entry].store(out, std::memory_order_release);
    return Result16::of(0);
}

// Resolves the entry point into `fn` of type T, or returns the fault from the enclosing call.
#define KES_RESOLVE(entry, T)                                            \
    AnyFunction any = nullptr;                                           \
    if (Result16 found = resolve(entry, any); !found.ok()) return found; \
    const auto fn = reinterpret_cast<T>(any)

Result16 EngineLink::openEngine() {
    KES_RESOLVE(kOpenEngine, abi::OpenEngineFn);
    // An ok() result says only that the function was reached; what it answered is in value, passed
    // on unjudged.
    return Result16::of(fn());
}

Result16 EngineLink::openPrintJob(char* reportPath) {
    KES_RESOLVE(kOpenPrintJob, abi::OpenPrintJobFn);
    return Result16::of(fn(reportPath));
}

Result16 EngineLink::selectPrinter(std::int16_t job, char* driver, char* device, char* port,
                                   void* mode) {
    KES_RESOLVE(kSelectPrinter, abi::SelectPrinterFn);
    return Result16::of(fn(job, driver, device, port, mode));
}

Result16 EngineLink::setNthParameterField(std::int16_t job, std::int16_t index,
                                          std::int16_t valueType, std::int16_t defaultValueSet,
                                          std::int16_t currentValueSet, char* name, char* prompt,
                                          char** defaultValue, char** currentValue) {
    KES_RESOLVE(kSetNthParameterField, abi::SetNthParameterFieldFn);
    return Result16::of(fn(job, index, valueType, defaultValueSet, currentValueSet, name, prompt,
                           defaultValue, currentValue));
}

Result16 EngineLink::outputToWindow(std::int16_t job, char* title, std::int32_t left,
                                    std::int32_t top, std::int32_t width, std::int32_t height,
                                    std::uint32_t style, void* parentWindow) {
    KES_RESOLVE(kOutputToWindow, abi::OutputToWindowFn);
    return Result16::of(fn(job, title, left, top, width, height, style, parentWindow));
}

Result16 EngineLink::outputToPrinter(std::int16_t job, std::int16_t copies) {
    KES_RESOLVE(kOutputToPrinter, abi::OutputToPrinterFn);
    return Result16::of(fn(job, copies));
}

Result16 EngineLink::startPrintJob(std::int16_t job, std::int16_t waitUntilDone) {
    KES_RESOLVE(kStartPrintJob, abi::StartPrintJobFn);
    return Result16::of(fn(job, waitUntilDone));
}

Result16 EngineLink::closePrintJob(std::int16_t job) {
    KES_RESOLVE(kClosePrintJob, abi::ClosePrintJobFn);
    return Result16::of(fn(job));
}

Result16 EngineLink::closeEngine() {
    // The libraries stay loaded and the slots filled afterwards, so a later openEngine needs no
    // new load.
    KES_RESOLVE(kCloseEngine, abi::CloseEngineFn);
    return Result16::of(fn());
}

Result16 EngineLink::getErrorCode(std::int16_t job) {
    KES_RESOLVE(kGetErrorCode, abi::GetErrorCodeFn);
    return Result16::of(fn(job));
}

Result16 EngineLink::getErrorText(std::int16_t job, std::int32_t* textHandle,
                                  std::int16_t* textLength) {
    KES_RESOLVE(kGetErrorText, abi::GetErrorTextFn);
    return Result16::of(fn(job, textHandle, textLength));
}

Result16 EngineLink::getHandleString(std::int32_t textHandle, char* buffer, std::int16_t length) {
    KES_RESOLVE(kGetHandleString, abi::GetHandleStringFn);
    return Result16::of(fn(textHandle, buffer, length));
}

#undef KES_RESOLVE

}  // namespace reportcontainer
