// libFuzzer target for the FIELD=VALUE grammar of --set. Any text parses or answers an error;
// and pairs written back (each value in double quotes) parse to the same names and values.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cells.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto pairs = kdbf::parseAssignments(text);
    if (!pairs.ok()) return 0;
    std::string written;
    for (const auto& [name, value] : *pairs) {
        // A name that cannot be written back as it was read (with "=", a quote or a comma in
        // it, or blanks at its ends) is no name of a field.
        if (name.empty() || name.find_first_of("=\",") != std::string::npos ||
            kdbf::trim(name) != name)
            return 0;
        if (!written.empty()) written += ", ";
        written += name + "=\"";
        for (char c : value) {
            if (c == '"') written += '"';
            written += c;
        }
        written += '"';
    }
    auto again = kdbf::parseAssignments(written);
    if (!again.ok() || *again != *pairs) std::abort();
    return 0;
}
