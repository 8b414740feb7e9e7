// Text between Unicode (UTF-8) and a table's code page: the one conversion every interface of
// the engine uses (callers' text, the inspector's arguments, CSV and JSON, the windows' text).
// Inside the engine field bytes stay in their code page; keys, comparisons and the machine
// collation work on those bytes.
//
// Code pages are the Windows/DOS numbers the marks of byte 29 name. The single-byte ones are
// tables of our own; 932, 936, 949 and 950 go through the system's converter (iconv, or the
// Windows API). Code page 0 (kRaw) is no translation: the bytes are the text (fields with the
// binary flag, binary types).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/error.h"

namespace engine::text {

inline constexpr int kRaw = 0;

// The code page of a mark (0 for 0x00 and marks the family does not use) and back (0 when the
// code page has no mark).
int codepageOfMark(std::uint8_t mark);
std::uint8_t markOfCodepage(int codepage);
// Whether text in CODEPAGE can be converted (every code page of a mark can, and kRaw).
bool isSupported(int codepage);
// Whether bytes 0x80.. of CODEPAGE begin two-byte characters (932, 936, 949, 950).
bool isDoubleByte(int codepage);

// The session's code page: what a table without a mark (or with one the family does not use)
// holds. 1252 unless set; an unsupported code page is refused (false).
int sessionCodepage();
bool setSessionCodepage(int codepage);
// The code page of the text of a table with MARK.
int codepageOfTable(std::uint8_t mark);

// BYTES in CODEPAGE as UTF-8. Never fails: a byte the code page gives no character is U+FFFD,
// except 0x80-0x9F, which become the control characters U+0080-U+009F so they come back as the
// same bytes.
std::string toUtf8(std::string_view bytes, int codepage);
// UTF-8 TEXT in CODEPAGE. Error 11 naming WHAT (a field, a file) when TEXT is not UTF-8 or holds
// a character CODEPAGE has no place for: nothing is replaced by "?".
Result<std::string> fromUtf8(std::string_view text, int codepage, std::string_view what = {});
// As fromUtf8, with '?' for what does not fit (texts that must go somewhere, such as the error
// log's copy of a message).
std::string fromUtf8Lossy(std::string_view text, int codepage);

// The letters of a code page, byte by byte: UPPER, LOWER, PROPER, ISALPHA, ISUPPER, ISLOWER and
// the case-blind comparisons. In double-byte code pages only single-byte characters (ASCII)
// change or count; the second byte of a pair is never looked at alone.
class Letters {
public:
    // The tables of CODEPAGE; letters() keeps one of each.
    explicit Letters(int codepage);

    unsigned char upper(unsigned char c) const { return m_upper[c]; }
    unsigned char lower(unsigned char c) const { return m_lower[c]; }
    bool isLetter(unsigned char c) const { return (m_kind[c] & 1) != 0; }
    bool isUpper(unsigned char c) const { return (m_kind[c] & 2) != 0; }
    bool isLower(unsigned char c) const { return (m_kind[c] & 4) != 0; }
    // Bytes of the character that starts with C (2 for a lead byte of a double-byte page).
    int width(unsigned char c) const { return m_lead[c] ? 2 : 1; }
    bool doubleByte() const { return m_doubleByte; }

    void toUpper(std::string& s) const { map(s, m_upper); }
    void toLower(std::string& s) const { map(s, m_lower); }

private:
    void map(std::string& s, const unsigned char* table) const;

    unsigned char m_upper[256];
    unsigned char m_lower[256];
    unsigned char m_kind[256];
    bool m_lead[256];
    bool m_doubleByte = false;
};

// The letters of CODEPAGE (ASCII alone for kRaw and code pages without a table).
const Letters& letters(int codepage);

}  // namespace engine::text
