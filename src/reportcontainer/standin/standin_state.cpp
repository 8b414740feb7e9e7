#include <cstring>
#include <map>
#include <string>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <mutex>
#endif

#include "reportcontainer/standin/standin.h"

namespace {

// Held by every entry of the scenario state.
class StateLock {
public:
    StateLock() { lock(); }
    ~StateLock() { unlock(); }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
#if defined(_WIN32)
    static SRWLOCK& guard() {
        static SRWLOCK lock = SRWLOCK_INIT;
        return lock;
    }
    static void lock() { ::AcquireSRWLockExclusive(&guard()); }
    static void unlock() { ::ReleaseSRWLockExclusive(&guard()); }
#else
    static std::mutex& guard() {
        static std::mutex lock;
        return lock;
    }
    static void lock() { guard().lock(); }
    static void unlock() { guard().unlock(); }
#endif
};

struct State {
    std::map<std::string, short> answers;
    // Keyed by entry point and argument position, so several arguments of one call can have their
    // own edits.
    std::map<std::pair<std::string, int>, std::string> edits;
    std::string calls;
    int errorHandle = 0;
    // -1 means the length is worked out from errorText when it is asked for.
    short errorLength = -1;
    std::string errorText;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

extern "C" {

void standin_reset(void) {
    const StateLock hold;
    // Default answers are not stored: with the map empty, standin_answer falls through to them.
    state() = State{};
}

void standin_set_answer(const char* entryPoint, short value) {
    const StateLock hold;
    state().answers[entryPoint] = value;
}

void standin_set_error_text(int handle, short length, const char* text) {
    const StateLock hold;
    state().errorHandle = handle;
    state().errorLength = length;
    state().errorText = text != nullptr ? text : "";
}

void standin_set_edit(const char* entryPoint, int argument, const char* text) {
    const StateLock hold;
    // A null text is stored as an empty one and still counts as an edit; only standin_reset
    // removes edits.
    state().edits[{entryPoint, argument}] = text != nullptr ? text : "";
}

int standin_calls(char* buffer, int capacity) {
    const StateLock hold;
    const std::string& calls = state().calls;
    const int size = static_cast<int>(calls.size());
    // Strictly greater, to leave room for the NUL: 10 characters need a capacity of 11. Otherwise
    // the buffer is left untouched, and the returned size tells the caller what to allocate.
    if (buffer != nullptr && capacity > size) std::memcpy(buffer, calls.c_str(), calls.size() + 1);
    return size;
}

short standin_answer(const char* entryPoint) {
    const StateLock hold;
    const auto& answers = state().answers;
    // A stored answer wins over the defaults below, also when it is 0.
    if (const auto it = answers.find(entryPoint); it != answers.end()) return it->second;
    if (std::strcmp(entryPoint, "PEOpenPrintJob") == 0) return 7;
    if (std::strcmp(entryPoint, "PEGetErrorCode") == 0 ||
        std::strcmp(entryPoint, "PEGetErrorText") == 0 ||
        std::strcmp(entryPoint, "PEGetHandleString") == 0) {
        return 0;
    }
    return 1;
}

void standin_record(const char* line) {
    const StateLock hold;
    state().calls += line;
    state().calls += '\n';
}

const char* standin_edit(const char* entryPoint, int argument) {
    const StateLock hold;
    const auto& edits = state().edits;
    const auto it = edits.find({entryPoint, argument});
    return it == edits.end() ? nullptr : it->second.c_str();
}

void standin_error_text(int* handle, short* length, const char** text) {
    const StateLock hold;
    // With errorLength -1 the text "abc" reports 4 and an empty text reports 1.
    const State& s = state();
    *handle = s.errorHandle;
    *length = s.errorLength == -1 ? static_cast<short>(s.errorText.size() + 1) : s.errorLength;
    *text = s.errorText.c_str();
}

}  // extern "C"
