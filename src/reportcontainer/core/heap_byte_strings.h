// Counted byte strings on the C heap, laid out as the platform's ANSI byte strings are:
//
//   offset 0        4-byte little-endian byte length n (native byte order)
//   offset 4        n bytes of text      <- the pointer handed out points here
//   offset 4 + n    two NUL bytes
//
// For the platforms that have no such strings of their own, and for tests.
#pragma once

#include "reportcontainer/core/host.h"

namespace reportcontainer {

class HeapByteStrings final : public ByteStrings {
public:
    char* allocate(const char* bytes, std::uint32_t length) override;
    void release(char* text) override;
};

}  // namespace reportcontainer
