/*
 * Builds the error message from fixed lines, the trimmed call name and, depending on the detail,
 * the error code and a message text. Without a code it returns early with fixed wording for both
 * remaining lines.
 */
#include "reportcontainer/core/print_error_text.h"

namespace reportcontainer {

namespace {

std::u16string_view trimSpaces(std::u16string_view s) {
    while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
    return s;
}

std::u16string decimal(std::int16_t n) {
    std::u16string out;
    // Widened to int so that -32768 can be negated, which 16 bits could not hold.
    int v = n;
    const bool negative = v < 0;
    if (negative) v = -v;
    // Runs at least once, so 0 gives "0". Digits come out lowest first and are inserted in front:
    // 507 yields 7, 07, 507.
    do {
        out.insert(out.begin(), static_cast<char16_t>(u'0' + v % 10));
        v /= 10;
    } while (v != 0);
    if (negative) out.insert(out.begin(), u'-');
    return out;
}

}  // namespace

std::u16string printErrorText(std::u16string_view callName, ErrorDetail detail, std::int16_t code,
                              std::u16string_view engineText) {
    std::u16string text =
        u"There was a system error trying to run this report.\r"
        u"Please call Technical Support at Quorvel with the following information:\r"
        u"\r"
        u"Program Module: Plindor.dll\r"
        u"Function: ";
    text += trimSpaces(callName);
    text += u'\r';
    if (detail == ErrorDetail::NoCode) {
        text += u"Error Number: None Given\rMessage: None Given";
        return text;
    }
    text += u"Error Number: ";
    text += decimal(code);
    text += u"\rMessage: ";
    switch (detail) {
        case ErrorDetail::Full:
            text += engineText;
            break;
        case ErrorDetail::LookupFailed:
            text += u"None Given - lookup failed";
            break;
        case ErrorDetail::NoHandle:
            text += u"None Given - no handle";
            break;
        // Already returned above; listed so the switch names every detail.
        case ErrorDetail::NoCode:
            break;
    }
    return text;
}

}  // namespace reportcontainer
