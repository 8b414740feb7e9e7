// Builds the recorded line of one stand-in call: Name(arg, arg, ...). Texts are quoted, with
// bytes outside printable ASCII written \xNN; a text by reference is written &"...", and as
// &[length N]"..." when the byte length in the four bytes before it is N instead of the text's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "reportcontainer/standin/standin.h"

namespace reportcontainer::standin {

class CallLine {
public:
    explicit CallLine(const char* name) : m_name(name), m_line(name) { m_line += '('; }

    CallLine& number(long long n) {
        separate();
        m_line += std::to_string(n);
        return *this;
    }
    CallLine& hex(std::uint32_t n) {
        separate();
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(n));
        m_line += buf;
        return *this;
    }
    CallLine& text(const char* s) {
        separate();
        quote(s);
        return *this;
    }
    // A text by reference in a counted byte string, which a real engine may read by its length.
    CallLine& reference(char* const* s) {
        separate();
        m_line += '&';
        if (s == nullptr || *s == nullptr) {
            m_line += "null";
            return *this;
        }
        std::uint32_t length = 0;
        std::memcpy(&length, *s - sizeof length, sizeof length);
        if (length != std::strlen(*s)) m_line += "[length " + std::to_string(length) + "]";
        quote(*s);
        return *this;
    }
    CallLine& bytes(const void* p, std::size_t n) {
        separate();
        const auto* b = static_cast<const unsigned char*>(p);
        char buf[4];
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "%02x", b[i]);
            m_line += buf;
        }
        return *this;
    }
    CallLine& out() {
        separate();
        m_line += '&';
        return *this;
    }

    // Records the line and applies the scenario's edit to text argument `argument`.
    void record() {
        m_line += ')';
        standin_record(m_line.c_str());
    }

    // Overwrites text in place with the scenario's edit, never past its terminator.
    void editText(int argument, char* text) const {
        const char* edit = standin_edit(m_name, argument);
        if (edit == nullptr || text == nullptr) return;
        const std::size_t room = std::strlen(text);
        const std::size_t n = std::min(room, std::strlen(edit));
        std::memcpy(text, edit, n);
    }
    // Points a text by reference at the scenario's edit.
    void editReference(int argument, char** text) const {
        const char* edit = standin_edit(m_name, argument);
        if (edit != nullptr && text != nullptr) *text = const_cast<char*>(edit);
    }

    short answer() const { return standin_answer(m_name); }

private:
    void separate() {
        if (m_line.back() != '(') m_line += ", ";
    }
    void quote(const char* s) {
        if (s == nullptr) {
            m_line += "null";
            return;
        }
        m_line += '"';
        char buf[8];
        for (const char* p = s; *p != '\0'; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (c >= 0x20 && c < 0x7F) {
                m_line += static_cast<char>(c);
            } else {
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                m_line += buf;
            }
        }
        m_line += '"';
    }

    const char* m_name;
    std::string m_line;
};

}  // namespace reportcontainer::standin
