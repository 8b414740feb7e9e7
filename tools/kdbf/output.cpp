#include "output.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/base/codepage.h"
#include "engine/base/date.h"

namespace kdbf {
namespace {

std::string rtrim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

std::string number(double d, int decimals) {
    char buf[64];
    if (!std::isfinite(d)) return "0";
    std::snprintf(buf, sizeof buf, "%.*f", decimals, d);
    return buf;
}

std::string shortestNumber(double d) {
    if (!std::isfinite(d)) return "0";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return ec == std::errc() ? std::string(buf, end) : number(d, 17);
}

std::string isoDate(std::int32_t jdn) {
    if (jdn == 0) return {};
    engine::CivilDate c = engine::civilFromJulian(jdn);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
    return buf;
}

std::string isoDateTime(std::int64_t ms) {
    if (ms == 0) return {};
    std::int64_t day = ms / engine::kMsPerDay, rest = ms % engine::kMsPerDay;
    std::int64_t sec = rest / 1000;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%sT%02d:%02d:%02d",
                  isoDate(static_cast<std::int32_t>(day)).c_str(), static_cast<int>(sec / 3600),
                  static_cast<int>(sec / 60 % 60), static_cast<int>(sec % 60));
    return buf;
}

std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace

std::string toUtf8(std::string_view bytes, int codepage) {
    return engine::text::toUtf8(bytes, codepage);
}

std::string jsonQuote(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string displayValue(const engine::Value& v, const engine::Field& f, int codepage) {
    using engine::ValueType;
    if (v.null) return ".NULL.";
    switch (v.type) {
        case ValueType::Character:
            return toUtf8(rtrim(v.text), codepage);
        case ValueType::Number:
            return number(v.number, v.decimals);
        case ValueType::Integer:
            return std::to_string(v.integer);
        case ValueType::Currency:
            return number(static_cast<double>(v.integer) / 10000.0, 4);
        case ValueType::Date:
            return isoDate(v.asJulian());
        case ValueType::DateTime:
            return isoDateTime(v.integer);
        case ValueType::Logical:
            return v.asBool() ? ".T." : ".F.";
        case ValueType::Binary: {
            std::string s = "<";
            s += std::to_string(v.text.size());
            s += " bytes>";
            return s;
        }
    }
    return {};
}

namespace {

// The bare text of a value that is neither null nor logical, as both dump formats write it:
// character text trimmed (memos whole) and in UTF-8, numbers with their decimals (doubles and
// floats hold more than their display decimals: all of it, shortest form), dates ISO, binary hex.
std::string bareText(const engine::Value& v, const engine::Field& f, int codepage) {
    using engine::ValueType;
    switch (v.type) {
        case ValueType::Character:
            return toUtf8(f.isMemo() ? v.text : rtrim(v.text), codepage);
        case ValueType::Number:
            if (f.type == 'B' || f.type == 'F') return shortestNumber(v.number);
            return number(v.number, v.decimals);
        case ValueType::Integer:
            return std::to_string(v.integer);
        case ValueType::Currency:
            return number(static_cast<double>(v.integer) / 10000.0, 4);
        case ValueType::Date:
            return isoDate(v.asJulian());
        case ValueType::DateTime:
            return isoDateTime(v.integer);
        case ValueType::Binary:
            return hex(v.text);
        case ValueType::Logical:
            break;
    }
    return {};
}

}  // namespace

std::string jsonValue(const engine::Value& v, const engine::Field& f, int codepage) {
    using engine::ValueType;
    if (v.null) return "null";
    switch (v.type) {
        case ValueType::Logical:
            return v.asBool() ? "true" : "false";
        case ValueType::Number:
        case ValueType::Integer:
        case ValueType::Currency:
            return bareText(v, f, codepage);
        default:
            return jsonQuote(bareText(v, f, codepage));
    }
}

std::string fieldDeclaration(const engine::Field& f) {
    std::string t(1, f.type);
    switch (f.type) {
        case 'C':
        case 'V':
        case 'Q':
            t += '(';
            t += std::to_string(f.length);
            t += ')';
            break;
        case 'N':
        case 'F':
            t += '(';
            t += std::to_string(f.length);
            if (f.decimals) {
                t += ',';
                t += std::to_string(f.decimals);
            }
            t += ")";
            break;
        case 'B':
            if (f.decimals) {
                t += '(';
                t += std::to_string(f.decimals);
                t += ')';
            }
            break;
        default:
            break;
    }
    if (f.nullable()) t += " NULL";
    if (f.binary() && (f.type == 'C' || f.type == 'M' || f.type == 'V')) t += " NOCPTRANS";
    if (f.autoIncrement()) t += " AUTOINC";
    return t;
}

std::string csvQuote(std::string_view text) {
    const bool plain = !text.empty() && text.find_first_of(",\"\r\n") == std::string_view::npos &&
                       text.front() != ' ' && text.back() != ' ' && text != "NULL";
    if (plain) return std::string(text);
    if (text.empty()) return {};
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string csvValue(const engine::Value& v, const engine::Field& f, int codepage) {
    if (v.null) return "NULL";
    if (v.type == engine::ValueType::Logical) return v.asBool() ? "T" : "F";
    std::string text = bareText(v, f, codepage);
    return v.type == engine::ValueType::Character ? csvQuote(text) : text;
}

std::string escapeNonUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
        bool ok = len > 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (ok && len == 2) ok = c >= 0xC2;  // no overlong forms
        if (ok && len == 3) {
            const auto c1 = static_cast<unsigned char>(text[i + 1]);
            ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
        }
        if (ok && len == 4) {
            const auto c1 = static_cast<unsigned char>(text[i + 1]);
            ok = c <= 0xF4 && !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
        }
        if (ok) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            static const char* digits = "0123456789abcdef";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
            ++i;
        }
    }
    return out;
}

}  // namespace kdbf
