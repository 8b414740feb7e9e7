#include "reportcontainer/core/ansi_reference.h"

#include <cstring>
#include <limits>
#include <new>

namespace reportcontainer {

namespace {
// An engine's own string is read up to its terminator, but never further than this.
constexpr std::size_t kMaxForeignText = 1 << 20;
}  // namespace

AnsiReference::AnsiReference(const AnsiCodec& codec, ByteStrings& strings, std::u16string_view text)
    : m_codec(codec), m_strings(strings) {
    const std::string bytes = codec.toAnsi(text);
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    m_length = static_cast<std::uint32_t>(bytes.size());
    m_buffer = strings.allocate(bytes.data(), m_length);
    if (m_buffer == nullptr) throw std::bad_alloc();
    m_pointer = m_buffer;
}

// A string the engine pointed the reference at stays the engine's; the buffer is always ours.
AnsiReference::~AnsiReference() { m_strings.release(m_buffer); }

std::u16string AnsiReference::back() const {
    if (m_pointer == m_buffer) return m_codec.fromAnsi(std::string_view(m_buffer, m_length));
    if (m_pointer == nullptr) return {};
    return m_codec.fromAnsi(std::string_view(m_pointer, ::strnlen(m_pointer, kMaxForeignText)));
}

}  // namespace reportcontainer
