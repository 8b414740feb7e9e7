/*
 * Allocates and frees counted strings as single malloc blocks, handing out a pointer just past the
 * length prefix.
 */
#include "reportcontainer/core/heap_byte_strings.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace reportcontainer {

namespace {
constexpr std::size_t kPrefix = sizeof(std::uint32_t);
constexpr std::size_t kTerminator = 2;
}  // namespace

char* HeapByteStrings::allocate(const char* bytes, std::uint32_t length) {
    // Keeps the size sum from wrapping where size_t has 32 bits: a length of 0xFFFFFFFA plus 6
    // would give 0.
    if (length > std::numeric_limits<std::size_t>::max() - kPrefix - kTerminator) return nullptr;
    auto* block = static_cast<char*>(std::malloc(kPrefix + length + kTerminator));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &length, kPrefix);
    char* text = block + kPrefix;
    if (length != 0) std::memcpy(text, bytes, length);
    text[length] = '\0';
    text[length + 1] = '\0';
    return text;
}

void HeapByteStrings::release(char* text) {
    // The block starts at the prefix, so free needs that address.
    if (text != nullptr) std::free(text - kPrefix);
}

}  // namespace reportcontainer
