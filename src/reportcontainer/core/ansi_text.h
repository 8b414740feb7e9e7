// A text converted to ANSI for one engine call, and converted back after it.
#pragma once

#include <string>
#include <string_view>

#include "reportcontainer/core/host.h"

namespace reportcontainer {

class AnsiText {
public:
    AnsiText(const AnsiCodec& codec, std::u16string_view text);

    // NUL-terminated; the engine may rewrite it in place up to its terminator.
    char* data() { return m_bytes.data(); }
    // The address to hand over as a text by reference; see back().
    char** reference();

    // The whole buffer converted back (embedded NULs and all), or, when the engine pointed the
    // reference at a string of its own, that string up to its terminator.
    std::u16string back() const;

private:
    const AnsiCodec& m_codec;
    std::string m_bytes;
    char* m_pointer = nullptr;
};

}  // namespace reportcontainer
