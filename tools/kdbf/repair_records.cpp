#include "repair_records.h"

#include <string>
#include <string_view>
#include <vector>

#include "engine/base/date.h"
#include "engine/dbf/field_codec.h"

namespace kdbf {
namespace {

bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

bool digitsOrBlank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && (c < '0' || c > '9')) return false;
    return true;
}

}  // namespace

bool recordIsComplete(const engine::dbf::Header& h, std::span<const std::uint8_t> record) {
    if (record.size() < h.recordLength || record.empty()) return false;
    if (record[0] != ' ' && record[0] != engine::dbf::kDeleted) return false;
    const bool newer = engine::dbf::isNewerVersion(h.version);
    for (const engine::Field& f : h.fields) {
        if (f.offset + f.length > record.size()) return false;
        std::string_view s(reinterpret_cast<const char*>(record.data() + f.offset), f.length);
        switch (f.type) {
            case 'N':
            case 'F': {
                double d = 0;
                if (!blank(s) && !engine::dbf::parseNumber(s, d)) return false;
                break;
            }
            case 'D':
                if (blank(s) || s == "00000000") break;
                if (!digitsOrBlank(s) || !engine::julianFromDtos(s)) return false;
                break;
            case 'L':
                if (s.size() != 1 ||
                    std::string_view("TtFfYyNn? ").find(s[0]) == std::string_view::npos)
                    return false;
                break;
            case 'M':
            case 'G':
            case 'P':
                if (!newer && f.length == 10 && !digitsOrBlank(s)) return false;
                break;
            default:
                break;
        }
    }
    return true;
}

engine::Result<std::uint32_t> completeRecordsAfter(const engine::io::File& file,
                                                   const engine::dbf::Header& h, std::uint32_t from,
                                                   std::uint32_t present) {
    std::vector<std::uint8_t> rec(h.recordLength);
    std::uint32_t n = from;
    while (n < present) {
        const std::uint64_t at = h.headerLength + std::uint64_t{n} * h.recordLength;
        KES_RETURN_IF_ERROR(file.readExact(at, rec));
        if (!recordIsComplete(h, rec)) break;
        ++n;
    }
    return n - from;
}

}  // namespace kdbf
