// The text of the uniform "Printing Error" message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace reportcontainer {

inline constexpr char16_t kPrintErrorTitle[] = u"Printing Error";

enum class ErrorDetail : std::uint8_t {
    Full,          // code and text obtained
    LookupFailed,  // text handle obtained, text not fetched
    NoHandle,      // no text handle
    NoCode,        // no error code
};

// Lines separated by a single carriage return; the third line is empty. callName is trimmed of
// leading and trailing spaces; code and engineText are used where the detail calls for them.
std::u16string printErrorText(std::u16string_view callName, ErrorDetail detail, std::int16_t code,
                              std::u16string_view engineText);

}  // namespace reportcontainer
