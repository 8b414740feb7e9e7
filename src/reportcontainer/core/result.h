// Outcome of one method or engine call: a 16-bit result or a run-time fault.
#pragma once

#include <cstdint>
#include <string>

namespace reportcontainer {

// A run-time fault ends the method at once, without a message box; the COM shell turns it into
// the failure of the COM call.
enum class Fault : std::uint8_t {
    None,
    LibraryNotFound,     // crpe32.dll or crwrap32.dll could not be loaded
    EntryPointNotFound,  // the library lacks the entry point
    Overflow,            // 16-bit arithmetic overflowed
};

struct Result16 {
    std::int16_t value = 0;
    Fault fault = Fault::None;
    // For the library faults: what was missing (static texts), so the description can name it.
    const char* library = nullptr;
    const char* entryPoint = nullptr;

    bool ok() const { return fault == Fault::None; }
    static Result16 of(std::int16_t v) { return {v, Fault::None}; }
    static Result16 failed(Fault f, const char* library = nullptr,
                           const char* entryPoint = nullptr) {
        return {0, f, library, entryPoint};
    }
};

// Text describing a fault, as the caller sees it in the failed call: "File not found:
// crpe32.dll", "Can't find DLL entry point PEOpenEngine in crpe32.dll", "Overflow".
std::u16string faultDescription(const Result16& result);

}  // namespace reportcontainer
