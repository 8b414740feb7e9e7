/*
 * Converts the text once; data() and back() then share that buffer.
 */
#include "reportcontainer/core/ansi_text.h"

namespace reportcontainer {

AnsiText::AnsiText(const AnsiCodec& codec, std::u16string_view text)
    : m_codec(codec), m_bytes(codec.toAnsi(text)) {}

}  // namespace reportcontainer
