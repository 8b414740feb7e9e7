// Small text helpers for the dictionary's blank-padded, upper-case fields.
#pragma once

#include <string>
#include <string_view>

namespace utility {

std::string_view trimmed(std::string_view s);       // blanks, tabs, CR and LF off both ends
std::string_view trimmedRight(std::string_view s);  // blanks off the end only
std::string upper(std::string_view s);              // ASCII letters only
// S upper-cased, then cut or padded with blanks to WIDTH: the key a lookup seeks.
std::string paddedKey(std::string_view s, std::size_t width);
// N written right-aligned in WIDTH characters (asterisks when it does not fit, as STR() does).
std::string rightAligned(long long n, std::size_t width);

}  // namespace utility
