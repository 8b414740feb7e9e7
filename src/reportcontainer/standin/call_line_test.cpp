// The stand-in engine checks the byte length before a text by reference, as a real engine that
// reads counted byte strings would rely on it.
#include "reportcontainer/standin/call_line.h"

#include <gtest/gtest.h>

#include <cstring>

namespace reportcontainer::standin {
namespace {

// A buffer holding `text` with `prefix` in the four bytes before it.
struct Counted {
    Counted(const char* text, std::uint32_t prefix) {
        std::memcpy(bytes, &prefix, sizeof prefix);
        std::strcpy(bytes + sizeof prefix, text);
        pointer = bytes + sizeof prefix;
    }
    alignas(4) char bytes[32] = {};
    char* pointer;
};

std::string recorded() {
    std::string calls(static_cast<std::size_t>(standin_calls(nullptr, 0)) + 1, '\0');
    standin_calls(calls.data(), static_cast<int>(calls.size()));
    calls.pop_back();
    return calls;
}

TEST(StandinCallLine, TextByReferenceShowsAWrongLengthPrefix) {
    standin_reset();
    const struct {
        const char* text;
        std::uint32_t prefix;
        const char* line;
    } cases[] = {
        {"abc", 3, "T(&\"abc\")\n"},
        {"", 0, "T(&\"\")\n"},
        {"abc", 0, "T(&[length 0]\"abc\")\n"},  // a plain pointer's garbage
        {"abc", 0x61616161u, "T(&[length 1633771873]\"abc\")\n"},
        {"ab", 3, "T(&[length 3]\"ab\")\n"},
    };
    for (const auto& c : cases) {
        standin_reset();
        Counted buffer(c.text, c.prefix);
        CallLine("T").reference(&buffer.pointer).record();
        EXPECT_EQ(recorded(), c.line) << c.text << " " << c.prefix;
    }
    standin_reset();
    char* none = nullptr;
    CallLine("T").reference(&none).reference(nullptr).record();
    EXPECT_EQ(recorded(), "T(&null, &null)\n");
}

}  // namespace
}  // namespace reportcontainer::standin
