// Stand-in crpe32: the engine's native entry points, recorded and answered by the scenario.
#include <cstdint>
#include <cstring>

#include "reportcontainer/core/engine_abi.h"
#include "reportcontainer/standin/call_line.h"

using reportcontainer::standin::CallLine;
using std::int16_t;
using std::int32_t;

extern "C" {

// The order below is shared by the entry points here: the call is recorded first, then edits are
// applied, then the answer is given. The recorded line therefore shows the arguments as the caller
// passed them, even when the scenario rewrites one.
int16_t KES_PE_API PEOpenEngine() {
    CallLine call("PEOpenEngine");
    call.record();
    return call.answer();
}

int16_t KES_PE_API PEOpenPrintJob(char* reportPath) {
    CallLine call("PEOpenPrintJob");
    call.text(reportPath).record();
    // 0 is the position of reportPath in the argument list, the same number a scenario gives to
    // standin_set_edit.
    call.editText(0, reportPath);
    return call.answer();
}

int16_t KES_PE_API PEOutputToWindow(int16_t job, char* title, int32_t left, int32_t top,
                                    int32_t width, int32_t height, std::uint32_t style,
                                    void* parentWindow) {
    CallLine call("PEOutputToWindow");
    call.number(job).text(title).number(left).number(top).number(width).number(height);
    // Going through uintptr_t keeps the handle unsigned, so a 32-bit value with its top bit set is
    // recorded as a positive number.
    call.hex(style).number(static_cast<long long>(reinterpret_cast<std::uintptr_t>(parentWindow)));
    call.record();
    // job is argument 0, so title is argument 1.
    call.editText(1, title);
    return call.answer();
}

int16_t KES_PE_API PEOutputToPrinter(int16_t job, int16_t copies) {
    CallLine call("PEOutputToPrinter");
    call.number(job).number(copies).record();
    return call.answer();
}

int16_t KES_PE_API PEStartPrintJob(int16_t job, int16_t waitUntilDone) {
    CallLine call("PEStartPrintJob");
    call.number(job).number(waitUntilDone).record();
    return call.answer();
}

int16_t KES_PE_API PEClosePrintJob(int16_t job) {
    CallLine call("PEClosePrintJob");
    call.number(job).record();
    return call.answer();
}

int16_t KES_PE_API PECloseEngine() {
    CallLine call("PECloseEngine");
    call.record();
    return call.answer();
}

int16_t KES_PE_API PEGetErrorCode(int16_t job) {
    CallLine call("PEGetErrorCode");
    call.number(job).record();
    return call.answer();
}

int16_t KES_PE_API PEGetErrorText(int16_t job, int32_t* textHandle, int16_t* textLength) {
    CallLine call("PEGetErrorText");
    call.number(job).out().out().record();
    const short answer = call.answer();
    // With answer 0, the default after a reset, both outputs keep what the caller had in them.
    if (answer != 0) {
        int handle = 0;
        short length = 0;
        const char* text = nullptr;
        // standin_error_text writes through all three pointers unconditionally, so text needs a
        // place although only handle and length are passed on.
        standin_error_text(&handle, &length, &text);
        *textHandle = handle;
        *textLength = length;
    }
    return answer;
}

int16_t KES_PE_API PEGetHandleString(int32_t textHandle, char* buffer, int16_t length) {
    CallLine call("PEGetHandleString");
    call.number(textHandle).text(buffer).number(length).record();
    const short answer = call.answer();
    // The check on length also protects the cast below: a negative length would become a huge
    // size_t and no longer limit the copy.
    if (answer != 0 && length > 0) {
        int handle = 0;
        short reported = 0;
        const char* text = nullptr;
        standin_error_text(&handle, &reported, &text);
        // The size counts the terminator: "abc" gives 4, so a length of 4 copies it whole, while 3
        // copies the letters and leaves the buffer without a NUL.
        const std::size_t size = std::strlen(text) + 1;
        std::memcpy(buffer, text, std::min(size, static_cast<std::size_t>(length)));
    }
    return answer;
}

}  // extern "C"
