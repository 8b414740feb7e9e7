/*
 * Builds index keys for a whole table straight from the record bytes on disk. make parses the
 * expression, checks table, field and key against each other, and answers null unless the field's
 * stored bytes can be turned into the key directly; otherwise it keeps the field's type, offset
 * and length. run then reads the file block by block, fills one key slot per record and hands each
 * finished block to the sink. A record whose bytes cannot be converted here goes to the slow
 * callback, which fills the same slot.
 */
#include "engine/index/fast_scan.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/date.h"
#include "engine/dbf/field_codec.h"
#include "engine/index/key_bytes.h"
#include "engine/index/key_encoding.h"
#include "engine/index/tag_key.h"
#include "engine/io/file.h"
#include "engine/table/table.h"

namespace engine::index {

namespace {

// Drops every space, inner ones included, so "UPPER( t -> name )" becomes "UPPER(T->NAME)" and the
// parser below need not skip blanks.
std::string upperTrim(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c != ' ') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// "NAME", "T->NAME", "T.NAME", "UPPER(NAME)" -> alias, field name and whether UPPER applies.
bool plainField(std::string_view text, std::string& alias, std::string& field, bool& upper) {
    std::string t = upperTrim(text);
    upper = false;
    if (t.rfind("UPPER(", 0) == 0 && t.back() == ')') {
        upper = true;
        // Seven characters go: the six of "UPPER(" and the closing bracket. "UPPER(NAME)" has 11,
        // so the 4 from position 6 remain.
        t = t.substr(6, t.size() - 7);
    }
    std::size_t arrow = t.find("->");
    if (arrow != std::string::npos) {
        alias = t.substr(0, arrow);
        t = t.substr(arrow + 2);
    } else if (std::size_t dot = t.find('.'); dot != std::string::npos) {
        alias = t.substr(0, dot);
        t = t.substr(dot + 1);
    }
    if (t.empty()) return false;
    // Longer expressions fail here: "UPPER(A)+UPPER(B)" has been cut to "A)+UPPER(B" and is
    // refused at its first bracket.
    for (char c : t) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    }
    field = t;
    return true;
}

}  // namespace

std::unique_ptr<FastScan> FastScan::make(Table& table, std::string_view areaAlias,
                                         std::string_view expression, const TagKey& key) {
    std::string alias;
    std::string name;
    bool upper = false;
    // run fills a slot for each record and writes no null prefix, so it cannot serve a FOR clause,
    // which leaves records out, or a nullable key.
    if (!plainField(expression, alias, name, upper) || key.hasFor() || key.nullable()) {
        return nullptr;
    }
    // A field of another table (a related one) is not in this file.
    if (!alias.empty() && alias != "FIELD" && alias != upperTrim(areaAlias) &&
        alias != table.baseName()) {
        return nullptr;
    }
    if (table.hasPendingChanges()) return nullptr;
    int i = table.fieldIndex(name);
    if (i < 0) return nullptr;
    const Field& f = table.fields()[i];
    if (f.nullable() || f.isVarLength() || f.isMemo()) return nullptr;
    static const std::string kTypes = "CNFIDL";
    if (kTypes.find(f.type) == std::string::npos) return nullptr;
    if (upper && f.type != 'C') return nullptr;
    // For character fields the lengths must be equal because run writes m_length bytes into a slot
    // of m_keyLength bytes: a C(10) field needs a 10-byte key.
    bool typeFits =
        (f.type == 'C' && key.type() == KeyType::Character && key.keyLength() == f.length) ||
        ((f.type == 'N' || f.type == 'F') && key.type() == KeyType::Number) ||
        (f.type == 'I' && key.type() == KeyType::Integer) ||
        (f.type == 'D' && key.type() == KeyType::Date) ||
        (f.type == 'L' && key.type() == KeyType::Logical);
    if (!typeFits) return nullptr;
    // run reads the file itself, so the table's data must have reached it before the scan is
    // handed out.
    if (!table.flush().ok()) return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<FastScan> s(new FastScan());
    // The table is borrowed, not owned, and must outlive the scan.
    s->m_table = &table;
    s->m_field = i;
    s->m_type = f.type;
    s->m_upper = upper;
    s->m_offset = f.offset;
    s->m_length = f.length;
    s->m_keyLength = key.keyLength();
    return s;
}

Status FastScan::run(const Sink& sink, const Slow& slow) {
    Table& t = *m_table;
    const io::File& file = t.file();
    const std::uint32_t recLen = t.recordLength();
    const std::uint32_t count = t.recordCount();
    // About 1 MiB per block, but at least one record however long it is. Records of 100 bytes give
    // 10485 per block.
    const std::uint32_t perBlock = std::max<std::uint32_t>(1, (1u << 20) / recLen);
    const auto k = static_cast<std::size_t>(m_keyLength);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(perBlock) * recLen);
    std::vector<std::uint8_t> keys(static_cast<std::size_t>(perBlock) * k);
    for (std::uint32_t first = 1; first <= count; first += perBlock) {
        // The last block may be shorter: 25000 records in blocks of 10485 end with one that starts
        // at 20971 and holds 4030.
        std::uint32_t n = std::min(perBlock, count - first + 1);
        std::size_t want = static_cast<std::size_t>(n) * recLen;
        std::uint64_t at = t.headerLength() + std::uint64_t{first - 1} * recLen;
        Result<std::size_t> read = file.readAt(at, std::span<std::uint8_t>(block.data(), want));
        if (!read) return read.status();
        const std::size_t got = *read;
        for (std::uint32_t j = 0; j < n; ++j) {
            std::uint8_t* key = keys.data() + j * k;
            if (static_cast<std::size_t>(j + 1) * recLen > got) {
                // The file ends early: let the table say why.
                KES_RETURN_IF_ERROR(slow(first + j, key));
                continue;
            }
            const std::uint8_t* b = block.data() + static_cast<std::size_t>(j) * recLen + m_offset;
            bool done = true;
            switch (m_type) {
                case 'C':
                    if (m_upper) {
                        // ASCII letters in place; code-page letters go the long way.
                        std::uint8_t high = 0;
                        for (std::uint32_t x = 0; x < m_length; ++x) {
                            std::uint8_t c = b[x];
                            high |= c;
                            // The subtraction wraps as an unsigned byte, so one comparison tests
                            // both ends of the range: 'c' gives 2 and becomes 'C', while 'A' gives
                            // 224 and stays.
                            key[x] = static_cast<std::uint8_t>(
                                c - (static_cast<std::uint8_t>(c - 'a') < 26 ? 32 : 0));
                        }
                        done = (high & 0x80) == 0;
                    } else {
                        copyKeyBytes(key, b, m_length);
                    }
                    break;
                case 'N':
                case 'F': {
                    double d = 0;
                    done = dbf::parseNumber(
                        {reinterpret_cast<const char*>(b), static_cast<std::size_t>(m_length)}, d);
                    if (done) encodeDouble(d, key);
                    break;
                }
                case 'I': {
                    std::int32_t v;
                    // The field can start at any offset in the block, so the bytes are copied out
                    // rather than read through a possibly misaligned pointer.
                    std::memcpy(&v, b, 4);
                    encodeInt32(v, key);
                    break;
                }
                case 'D': {
                    auto jdn = julianFromDtos({reinterpret_cast<const char*>(b), 8});
                    done = jdn.has_value();
                    if (done) encodeDate(*jdn, key);
                    break;
                }
                case 'L':
                    // Any other byte, a blank included, makes a false key.
                    key[0] = (b[0] == 'T' || b[0] == 't' || b[0] == 'Y' || b[0] == 'y') ? 'T' : 'F';
                    break;
            }
            // slow receives the slot the switch may have partly filled and has to write the whole
            // key; an error from it ends the scan.
            if (!done) KES_RETURN_IF_ERROR(slow(first + j, key));
        }
        // The next block reuses this buffer, so the sink must consume or copy the keys before it
        // returns.
        KES_RETURN_IF_ERROR(sink(keys.data(), first, n));
    }
    return {};
}

}  // namespace engine::index
