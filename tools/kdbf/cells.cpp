#include "cells.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "engine/base/codepage.h"
#include "engine/base/date.h"

namespace kdbf {

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

namespace {

std::optional<std::int32_t> parseDate(const std::string& s) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3 ||
        (s.size() == 8 && std::sscanf(s.c_str(), "%4d%2d%2d", &y, &m, &d) == 3) ||
        std::sscanf(s.c_str(), "%2d/%2d/%4d%c", &m, &d, &y, &tail) == 3) {
        if (engine::isValidDate(y, m, d)) return engine::julianDay(y, m, d);
    }
    return std::nullopt;
}

}  // namespace

engine::Result<engine::Value> cellValue(const engine::Field& f, const std::string& raw,
                                        int codepage) {
    using engine::Value;
    std::string s = trim(raw);
    if (s == "NULL" && f.nullable()) return Value::nullOf();
    auto bad = [&]() {
        return engine::makeErrorDetail(engine::err::kDataTypeMismatch, f.name,
                                       "cell '" + raw + "'");
    };
    switch (f.type) {
        case 'C':
        case 'V':
        case 'M': {
            engine::Result<std::string> stored = engine::text::fromUtf8(raw, codepage, f.name);
            if (!stored.ok()) return stored.status();
            return Value::character(std::move(*stored));
        }
        case 'Q':
        case 'G':
        case 'P':
        case 'W':
            return Value::binary(raw);
        case 'L': {
            char c =
                s.empty() ? 'F' : static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
            if (std::string_view("TY1").find(c) != std::string_view::npos)
                return Value::logical(true);
            if (std::string_view("FN0").find(c) != std::string_view::npos)
                return Value::logical(false);
            return bad();
        }
        case 'D': {
            auto jdn = parseDate(s);
            if (!jdn) return bad();
            return Value::date(*jdn);
        }
        case 'T': {
            std::string day = s.substr(0, 10);
            auto jdn = parseDate(day);
            int hh = 0, mm = 0, ss = 0;
            if (!jdn) return bad();
            if (s.size() > 11 && std::sscanf(s.c_str() + 11, "%d:%d:%d", &hh, &mm, &ss) < 2)
                return bad();
            return Value::dateTime(static_cast<std::int64_t>(*jdn) * engine::kMsPerDay +
                                   ((hh * 60 + mm) * 60 + ss) * 1000LL);
        }
        default: {
            char* end = nullptr;
            double d = std::strtod(s.c_str(), &end);
            if (end == s.c_str() || *end != 0) return bad();
            return Value::num(d, f.decimals);
        }
    }
}

engine::Result<engine::Value> csvCellValue(const engine::Field& f, const std::string& raw,
                                           bool quoted, int codepage) {
    if (quoted && (f.type == 'C' || f.type == 'V' || f.type == 'M') && trim(raw) == "NULL")
        return engine::Value::character(raw);
    return cellValue(f, raw, codepage);
}

engine::Result<std::vector<std::pair<std::string, std::string>>> parseAssignments(
    std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string part;
    bool quoted = false;
    auto finish = [&]() -> engine::Status {
        std::string p = trim(part);
        if (p.empty()) {
            part.clear();
            return engine::Status();
        }
        std::size_t eq = p.find('=');
        if (eq == std::string::npos || trim(p.substr(0, eq)).empty()) {
            part.clear();
            return engine::Status(engine::makeErrorDetail(engine::err::kInvalidArgument, p,
                                                          "expected FIELD=VALUE in '" + p + "'"));
        }
        // The value as given: blanks are the field's business (a memo keeps them all, a
        // character field as its width allows). In double quotes, what lies between them.
        const std::size_t start = part.find('=');
        std::string value = part.substr(start + 1);
        const std::string bare = trim(value);
        if (bare.size() >= 2 && bare.front() == '"' && bare.back() == '"') {
            std::string unq;
            for (std::size_t i = 1; i + 1 < bare.size(); ++i) {
                if (bare[i] == '"' && bare[i + 1] == '"') ++i;
                unq += bare[i];
            }
            value = unq;
        }
        part.clear();
        out.emplace_back(trim(p.substr(0, eq)), value);
        return engine::Status();
    };
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) {
            KES_RETURN_IF_ERROR(finish());
            continue;
        }
        part += c;
    }
    KES_RETURN_IF_ERROR(finish());
    return out;
}

std::string assignedText(const engine::Field& f, const std::string& text) {
    switch (f.type) {
        case 'M':
            return text;
        case 'C':
        case 'V': {
            std::string out = text;
            while (out.size() > f.length && !out.empty() && out.back() == ' ') out.pop_back();
            return out;
        }
        default:
            return trim(text);
    }
}

}  // namespace kdbf
