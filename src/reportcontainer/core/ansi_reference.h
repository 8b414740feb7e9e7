// A text the engine takes by reference (the address of the caller's pointer), converted to ANSI
// for one engine call and converted back after it. The text sits in a counted byte string
// (host.h), so an engine may read it as a NUL-terminated string or as a counted one; the buffer
// is released when the object goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "reportcontainer/core/host.h"

namespace reportcontainer {

class AnsiReference {
public:
    // Throws std::bad_alloc when the buffer cannot be had.
    AnsiReference(const AnsiCodec& codec, ByteStrings& strings, std::u16string_view text);
    ~AnsiReference();
    AnsiReference(const AnsiReference&) = delete;
    AnsiReference& operator=(const AnsiReference&) = delete;

    // The address to hand over; the engine may rewrite the text in place (never past its
    // terminator) or point the pointer at a string of its own.
    char** reference() { return &m_pointer; }

    // The whole buffer converted back (embedded NULs and all), or, when the engine pointed the
    // reference at a string of its own, that string up to its terminator.
    std::u16string back() const;

private:
    const AnsiCodec& m_codec;
    ByteStrings& m_strings;
    char* m_buffer = nullptr;
    std::uint32_t m_length = 0;
    char* m_pointer = nullptr;
};

}  // namespace reportcontainer
