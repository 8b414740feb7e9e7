/*
 * Turns the fault in a Result16 into readable text, adding the library and entry point names when
 * they are present. A result without a fault gives an empty text.
 */
#include "reportcontainer/core/result.h"

namespace reportcontainer {

namespace {
void appendAscii(std::u16string& out, const char* text) {
    if (text == nullptr) return;
    // Widens byte by byte without a code page, which is right for ASCII names only.
    for (const char* p = text; *p != '\0'; ++p) out += static_cast<char16_t>(*p);
}
}  // namespace

std::u16string faultDescription(const Result16& result) {
    std::u16string text;
    switch (result.fault) {
        case Fault::None:
            break;
        case Fault::LibraryNotFound:
            text = u"File not found";
            if (result.library != nullptr) {
                text += u": ";
                appendAscii(text, result.library);
            }
            break;
        case Fault::EntryPointNotFound:
            text = u"Can't find DLL entry point";
            // Each name is added together with its separator, so a null one leaves no stray space
            // or " in ".
            if (result.entryPoint != nullptr) {
                text += u' ';
                appendAscii(text, result.entryPoint);
            }
            if (result.library != nullptr) {
                text += u" in ";
                appendAscii(text, result.library);
            }
            break;
        case Fault::Overflow:
            text = u"Overflow";
            break;
    }
    return text;
}

}  // namespace reportcontainer
