// TRANSFORM() and the display form of values.
#include <cmath>
#include <string>

#include "engine/expr/builtins.h"
#include "engine/expr/date_text.h"
#include "engine/expr/number_text.h"

namespace engine::expr {
namespace {

struct Functions {
    bool leftJustify = false;   // @B
    bool credit = false;        // @C
    bool debit = false;         // @X
    bool parens = false;        // @(
    bool british = false;       // @E
    bool leadingZeros = false;  // @L
    bool zeroBlank = false;     // @Z
    bool upper = false;         // @!
    bool trim = false;          // @T
    bool mask = false;          // @R
};

void parsePicture(std::string_view text, Functions& f, std::string_view& picture) {
    picture = text;
    if (text.empty() || text[0] != '@') return;
    size_t i = 1;
    for (; i < text.size() && text[i] != ' '; ++i) {
        switch (std::toupper(static_cast<unsigned char>(text[i]))) {
            case 'B':
                f.leftJustify = true;
                break;
            case 'C':
                f.credit = true;
                break;
            case 'X':
                f.debit = true;
                break;
            case '(':
                f.parens = true;
                break;
            case 'E':
                f.british = true;
                break;
            case 'L':
                f.leadingZeros = true;
                break;
            case 'Z':
                f.zeroBlank = true;
                break;
            case '!':
                f.upper = true;
                break;
            case 'T':
                f.trim = true;
                break;
            case 'R':
                f.mask = true;
                break;
            default:
                break;
        }
    }
    picture = i < text.size() ? text.substr(i + 1) : std::string_view{};
}

void upperInPlace(std::string& s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void trimInPlace(std::string& s) {
    size_t end = s.size();
    while (end > 0 && s[end - 1] == ' ') --end;
    size_t begin = 0;
    while (begin < end && s[begin] == ' ') ++begin;
    s = s.substr(begin, end - begin);
}

bool isTextPlaceholder(char c) {
    switch (c) {
        case '9':
        case '#':
        case 'X':
        case 'x':
        case 'A':
        case 'a':
        case 'N':
        case 'n':
        case '!':
        case 'Y':
        case 'y':
        case 'L':
        case 'l':
            return true;
        default:
            return false;
    }
}

void transformText(const std::string& data, const Functions& f, std::string_view picture,
                   std::string& out) {
    out.clear();
    if (picture.empty()) {
        out = data;
    } else {
        size_t at = 0;
        for (char p : picture) {
            if (isTextPlaceholder(p)) {
                if (at < data.size()) {
                    char c = data[at++];
                    if (p == '!')
                        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    out.push_back(c);
                } else if (f.mask) {
                    break;
                } else {
                    out.push_back(' ');
                }
            } else if (f.mask) {
                if (at >= data.size()) break;
                out.push_back(p);
            } else {
                out.push_back(p);
                ++at;
            }
        }
    }
    if (f.upper) upperInPlace(out);
    if (f.trim) trimInPlace(out);
}

void transformNumber(double value, int naturalDecimals, const Functions& f,
                     std::string_view picture, std::string& out) {
    const bool negative = value < 0 && roundHalfAway(value, 18) != 0;
    const bool signInline = negative && !f.parens && !f.debit;
    out.clear();
    if (f.zeroBlank && value == 0) {
        out.assign(picture.empty() ? 0 : picture.size(), ' ');
        return;
    }
    if (picture.empty()) {
        formatFixed(std::fabs(value), naturalDecimals, out);
        if (signInline) out.insert(out.begin(), '-');
    } else {
        const size_t point = picture.find('.');
        int decimals = 0;
        if (point != std::string_view::npos) {
            for (size_t i = point + 1; i < picture.size(); ++i) {
                if (picture[i] == '9' || picture[i] == '#') ++decimals;
            }
        }
        std::string digits;
        formatFixed(std::fabs(value), decimals, digits);
        const size_t dot = digits.find('.');
        std::string intDigits = digits.substr(0, dot);
        const std::string frac = dot == std::string::npos ? "" : digits.substr(dot + 1);
        const bool stars = picture.find('*') != std::string_view::npos;
        const size_t intEnd = point == std::string_view::npos ? picture.size() : point;
        std::string left(intEnd, ' ');
        size_t next = intDigits.size();  // digits still to place, from the right
        bool signPlaced = !signInline;
        for (size_t i = intEnd; i-- > 0;) {
            const char p = picture[i];
            if (p == '9' || p == '#' || p == '*') {
                if (next > 0) {
                    left[i] = intDigits[--next];
                } else if (!signPlaced) {
                    left[i] = '-';
                    signPlaced = true;
                } else {
                    left[i] = f.leadingZeros ? '0' : stars ? '*' : ' ';
                }
            } else if (p == ',') {
                left[i] = next > 0 ? ',' : f.leadingZeros ? '0' : stars ? '*' : ' ';
            } else if (p == '$') {
                left[i] = '$';
            } else {
                left[i] = p;
            }
        }
        if (next > 0 || !signPlaced) {
            out.assign(picture.size(), '*');
            return;
        }
        if (f.leadingZeros && negative && signInline) {
            // The sign goes in front of the zeros.
            const size_t firstZero = left.find('0');
            const size_t minus = left.find('-');
            if (firstZero != std::string::npos && minus != std::string::npos && firstZero < minus) {
                left[minus] = '0';
                left[firstZero] = '-';
            }
        }
        out = left;
        if (point != std::string_view::npos) {
            out.push_back('.');
            size_t at = 0;
            for (size_t i = point + 1; i < picture.size(); ++i) {
                const char p = picture[i];
                if (p == '9' || p == '#') {
                    out.push_back(at < frac.size() ? frac[at] : '0');
                    ++at;
                } else {
                    out.push_back(p);
                }
            }
        }
    }
    if (f.leftJustify) {
        const size_t width = out.size();
        size_t begin = 0;
        while (begin < out.size() && out[begin] == ' ') ++begin;
        out = out.substr(begin);
        out.append(width - out.size(), ' ');
    }
    if (negative && f.parens) {
        out.insert(out.begin(), '(');
        out.push_back(')');
    }
    if (negative && f.debit) out.append(" DB");
    if (!negative && f.credit && value != 0) out.append(" CR");
}

}  // namespace

void displayText(const Value& v, const Settings& settings, std::string& out) {
    if (v.null) {
        out.assign(".NULL.");
        return;
    }
    switch (v.type) {
        case ValueType::Character:
        case ValueType::Binary:
            if (&out != &v.text) out = v.text;
            return;
        case ValueType::Number:
            formatFixed(v.number, v.decimals, out);
            return;
        case ValueType::Integer:
            out = std::to_string(v.integer);
            return;
        case ValueType::Currency:
            formatFixed(static_cast<double>(v.integer) / 1e4, 4, out);
            return;
        case ValueType::Date:
            formatDate(static_cast<std::int32_t>(v.integer), settings, out);
            return;
        case ValueType::DateTime:
            formatDateTime(v.integer, settings, out);
            return;
        case ValueType::Logical:
            out.assign(v.integer ? ".T." : ".F.");
            return;
    }
}

Status fnTransform(EvalContext& ctx, std::span<Value> args, Value& out) {
    Value& v = args[0];
    Functions f;
    std::string_view picture;
    if (args.size() > 1) {
        if (args[1].type != ValueType::Character) return badArgument();
        if (!args[1].null) parsePicture(args[1].text, f, picture);
    }
    setCharacter(out);
    if (v.null) {
        out.text.assign(".NULL.");
        return {};
    }
    switch (v.type) {
        case ValueType::Character:
        case ValueType::Binary:
            transformText(v.text, f, picture, out.text);
            return {};
        case ValueType::Number:
        case ValueType::Integer:
        case ValueType::Currency: {
            const int decimals = v.type == ValueType::Number     ? v.decimals
                                 : v.type == ValueType::Currency ? 4
                                                                 : 0;
            transformNumber(v.asDouble(), decimals, f, picture, out.text);
            return {};
        }
        case ValueType::Date:
        case ValueType::DateTime: {
            Settings s = *ctx.settings;
            if (f.british) s.dateFormat = DateFormat::British;
            if (v.type == ValueType::Date) {
                formatDate(static_cast<std::int32_t>(v.integer), s, out.text);
            } else {
                formatDateTime(v.integer, s, out.text);
            }
            return {};
        }
        case ValueType::Logical:
            if (!picture.empty() && (picture[0] == 'Y' || picture[0] == 'y')) {
                out.text.assign(v.integer ? "Y" : "N");
            } else {
                out.text.assign(v.integer ? ".T." : ".F.");
            }
            return {};
    }
    return {};
}

}  // namespace engine::expr
