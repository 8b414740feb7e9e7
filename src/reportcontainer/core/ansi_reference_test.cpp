// Texts by reference: counted byte strings that read the same by terminator and by length, and
// what the engine did to them converted back.
#include "reportcontainer/core/ansi_reference.h"

#include <gtest/gtest.h>

#include <cstring>

#include "reportcontainer/core/cp1252_codec.h"
#include "reportcontainer/core/heap_byte_strings.h"

namespace reportcontainer {
namespace {

std::uint32_t lengthPrefix(const char* text) {
    std::uint32_t n = 0;
    std::memcpy(&n, text - sizeof n, sizeof n);
    return n;
}

// Counts what is given out and taken back.
class CountingByteStrings final : public ByteStrings {
public:
    char* allocate(const char* bytes, std::uint32_t length) override {
        ++allocated;
        return m_heap.allocate(bytes, length);
    }
    void release(char* text) override {
        if (text != nullptr) ++released;
        m_heap.release(text);
    }
    int allocated = 0;
    int released = 0;

private:
    HeapByteStrings m_heap;
};

TEST(AnsiReference, HandsOverACountedTerminatedBufferAndFreesIt) {
    const Cp1252Codec codec;
    CountingByteStrings strings;
    {
        AnsiReference text(codec, strings, u"\u20ac 5");
        char* p = *text.reference();
        EXPECT_STREQ(p, "\x80 5");
        EXPECT_EQ(lengthPrefix(p), 3u);
        EXPECT_EQ(p[3], '\0');
        EXPECT_EQ(p[4], '\0');

        AnsiReference empty(codec, strings, u"");
        EXPECT_EQ(lengthPrefix(*empty.reference()), 0u);
        EXPECT_EQ(**empty.reference(), '\0');
    }
    EXPECT_EQ(strings.allocated, 2);
    EXPECT_EQ(strings.released, 2);
}

TEST(AnsiReference, ConvertsBackWhatTheEngineLeft) {
    const Cp1252Codec codec;
    HeapByteStrings strings;

    // Rewritten in place, embedded NUL and all: the whole counted buffer comes back.
    AnsiReference inPlace(codec, strings, u"abcd");
    std::memcpy(*inPlace.reference(), "x\0y", 3);
    EXPECT_EQ(inPlace.back(), std::u16string(u"x\0yd", 4));

    // Pointed at the engine's own string: that string up to its terminator; ours is still freed.
    AnsiReference pointed(codec, strings, u"v");
    static char engineText[] = "engine\xe9";
    *pointed.reference() = engineText;
    EXPECT_EQ(pointed.back(), u"engine\u00e9");

    AnsiReference cleared(codec, strings, u"v");
    *cleared.reference() = nullptr;
    EXPECT_EQ(cleared.back(), u"");
}

TEST(AnsiReference, NoBufferIsNoCall) {
    class NoMemory final : public ByteStrings {
    public:
        char* allocate(const char*, std::uint32_t) override { return nullptr; }
        void release(char*) override {}
    } strings;
    const Cp1252Codec codec;
    EXPECT_THROW(AnsiReference(codec, strings, u"x"), std::bad_alloc);
}

}  // namespace
}  // namespace reportcontainer
