#include "listing.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/base/date.h"
#include "engine/index/area_indexes.h"
#include "engine/index/index.h"
#include "engine/io/fs.h"
#include "engine/io/path_text.h"
#include "engine/session/session.h"
#include "engine/table/table.h"

namespace kdbf {

using namespace engine;
using namespace engine::index;

namespace fs = std::filesystem;

namespace {

Result<WorkArea*> openWithIndexes(Session& session, const std::string& path,
                                  const std::vector<std::string>& extra, bool exclusive,
                                  bool readOnly) {
    installIndexSupport();
    session.settings().talk = false;
    UseOptions o;
    o.area = -1;
    o.exclusive = exclusive ? 1 : 0;
    o.readOnly = readOnly;
    auto area = session.use(path, o);
    if (!area.ok()) return area.status();
    WorkArea& a = **area;
    if (!a.table().structuralIndexFlag()) {
        fs::path p = engine::io::fsPath(a.table().path());
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(p.parent_path(), ec)) {
            std::string ext = e.path().extension().string();
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (ext == ".cdx" && e.path().stem() == p.stem()) {
                KES_RETURN_IF_ERROR(openIndex(a, engine::io::utf8Of(e.path())));
            }
        }
    }
    for (const std::string& f : extra) KES_RETURN_IF_ERROR(openIndex(a, f));
    return &a;
}

}  // namespace

std::optional<fs::path> structuralFileOf(const std::string& table) {
    // Through the file layer, and ignoring case: tables written on Windows come as TEST1.DBF
    // beside Test1.cdx.
    std::string dir = io::directoryOf(table);
    std::string found = io::findFileNoCase(dir.empty() ? "." : dir, io::stemOf(table) + ".cdx");
    if (found.empty()) return std::nullopt;
    return io::fsPath(io::joinPath(dir, found));
}

Result<WorkArea*> openForInspection(Session& session, const std::string& path,
                                    const std::vector<std::string>& extra, bool exclusive) {
    return openWithIndexes(session, path, extra, exclusive, !exclusive);
}

Result<WorkArea*> openForChange(Session& session, const std::string& path,
                                const std::vector<std::string>& extra, bool exclusive) {
    return openWithIndexes(session, path, extra, exclusive, false);
}

std::string keyText(std::span<const std::uint8_t> key, KeyType type, bool nullable) {
    Value v = decodeKey(key, type, nullable);
    if (v.null) return ".NULL.";
    char buf[64];
    switch (v.type) {
        case ValueType::Character: {
            std::string s = v.text;
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return s;
        }
        case ValueType::Number:
            std::snprintf(buf, sizeof buf, "%.10g", v.number);
            return buf;
        case ValueType::Integer:
            return std::to_string(v.integer);
        case ValueType::Currency:
            std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(v.integer) / 10000.0);
            return buf;
        case ValueType::Date: {
            if (v.integer == 0) return "";
            CivilDate d = civilFromJulian(v.asJulian());
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
            return buf;
        }
        case ValueType::DateTime: {
            if (v.integer == 0) return "";
            CivilDate d = civilFromJulian(static_cast<std::int32_t>(v.integer / kMsPerDay));
            std::int64_t s = v.integer % kMsPerDay / 1000;
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day,
                          static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                          static_cast<int>(s % 60));
            return buf;
        }
        case ValueType::Logical:
            return v.asBool() ? ".T." : ".F.";
        default:
            return "";
    }
}

Result<Value> parseKeyValue(std::string_view text, KeyType type) {
    std::string t(text);
    auto bad = [] { return Result<Value>(Status::fail(err::kDataTypeMismatch)); };
    switch (type) {
        case KeyType::Character:
            return Value::character(t);
        case KeyType::Number:
        case KeyType::Integer:
        case KeyType::Currency: {
            char* end = nullptr;
            double d = std::strtod(t.c_str(), &end);
            if (t.empty() || !end || *end != '\0') return bad();
            return Value::num(d);
        }
        case KeyType::Date:
        case KeyType::DateTime: {
            std::string digits;
            for (char c : t) {
                if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
            }
            // An empty date: "", blanks, or the empty literals {} and {  /  /  }.
            if (t.find_first_not_of(" /-.:{}") == std::string::npos)
                return type == KeyType::Date ? Value::date(0) : Value::dateTime(0);
            if (digits.size() < 8) return bad();
            auto jdn = julianFromDtos(digits.substr(0, 8));
            if (!jdn) return bad();
            if (type == KeyType::Date) return Value::date(*jdn);
            std::int64_t ms = 0;
            if (digits.size() >= 14) {
                ms = (std::stoll(digits.substr(8, 2)) * 3600 +
                      std::stoll(digits.substr(10, 2)) * 60 + std::stoll(digits.substr(12, 2))) *
                     1000;
            }
            return Value::dateTime(std::int64_t{*jdn} * kMsPerDay + ms);
        }
        case KeyType::Logical: {
            std::string u;
            for (char c : t) {
                if (c != '.') u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            if (u == "T" || u == "Y" || u == "TRUE") return Value::logical(true);
            if (u == "F" || u == "N" || u == "FALSE") return Value::logical(false);
            return bad();
        }
    }
    return bad();
}

}  // namespace kdbf
