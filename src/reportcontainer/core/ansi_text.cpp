#include "reportcontainer/core/ansi_text.h"

#include <cstring>

namespace reportcontainer {

namespace {
// An engine's own string is read up to its terminator, but never further than this.
constexpr std::size_t kMaxForeignText = 1 << 20;
}  // namespace

AnsiText::AnsiText(const AnsiCodec& codec, std::u16string_view text)
    : m_codec(codec), m_bytes(codec.toAnsi(text)) {}

char** AnsiText::reference() {
    m_pointer = m_bytes.data();
    return &m_pointer;
}

std::u16string AnsiText::back() const {
    if (m_pointer == nullptr || m_pointer == m_bytes.data()) return m_codec.fromAnsi(m_bytes);
    return m_codec.fromAnsi(std::string_view(m_pointer, ::strnlen(m_pointer, kMaxForeignText)));
}

}  // namespace reportcontainer
