// A text converted to ANSI for one engine call, and converted back after it (texts by
// reference: ansi_reference.h).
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
    // The whole buffer converted back, embedded NULs and all.
    std::u16string back() const { return m_codec.fromAnsi(m_bytes); }

private:
    const AnsiCodec& m_codec;
    std::string m_bytes;
};

}  // namespace reportcontainer
