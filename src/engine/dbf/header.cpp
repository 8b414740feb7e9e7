/*
 * Converts table headers between their bytes on disk and the Header struct, and builds new ones
 * from field lists. Parsing tries the standard layout first and falls back to dBASE II for version
 * byte 0x02 alone. Field offsets are running sums of the lengths, starting after the deletion
 * mark, in the parsers and in layoutHeader alike. The standard parser and layoutHeader both finish
 * with assignNullBits, so a table gets the same bit numbers when created and when reopened.
 * Serializing relies on a headerLength that already covers the descriptors.
 */
#include "engine/dbf/header.h"

#include <cstring>
#include <set>
#include <string>

#include "engine/base/date.h"

namespace engine::dbf {
namespace {

// Building the value from single bytes works at unaligned positions and on hosts of either byte
// order.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Converts ASCII letters only and ignores the locale, so code-page bytes above 127 in a name pass
// through unchanged.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

Error notATable(std::string_view path, const std::string& detail) {
    return makeErrorDetail(err::kNotATable, path, detail);
}

// Assigns varlength and null bits in descriptor order: per field the varlength bit first.
Status assignNullBits(Header& h, std::string_view path) {
    // The numbering is shared by both kinds of bit: a nullable V field followed by a nullable C
    // field gets varlength 0 and null 1, then null 2. Changing the order would make existing
    // records read wrongly.
    int bit = 0;
    for (Field& f : h.fields) {
        f.nullBit = -1;
        f.varLengthBit = -1;
        // Without a flags field both numbers stay at -1, whatever the descriptor's flags say.
        if (!h.hasNullFlags) continue;
        if (f.isVarLength()) f.varLengthBit = bit++;
        if (f.flags & fieldflag::kNullable) f.nullBit = bit++;
    }
    // Here bit is the number of bits handed out. Nine bits need two bytes, so a one-byte flags
    // field is rejected instead of letting bit 8 fall into the byte after it.
    if (h.hasNullFlags && bit > h.nullFlags.length * 8)
        return notATable(path, "_NullFlags has " + std::to_string(h.nullFlags.length * 8) +
                                   " bits, fields need " + std::to_string(bit));
    return {};
}

// dBASE II: u16 record count at 1, date MM DD YY at 3, u16 record length at 6, then 32 slots
// of 16-byte descriptors (name[11], type, length, u16 address, decimals) ended by 0x0D;
// records start at 521.
Result<Header> parseDbase2(std::span<const std::uint8_t> bytes, std::uint64_t fileSize,
                           std::string_view path, std::uint32_t countSlack) {
    // 8 bytes of table header, 32 slots of 16 bytes and one closing byte make 521.
    constexpr std::size_t kHeader = 521;
    if (bytes.size() < 9) return notATable(path, "dBASE II header too short");
    const std::uint8_t* b = bytes.data();
    Header h;
    h.version = b[0];
    h.recordCount = u16(b + 1);
    h.month = b[3];
    h.day = b[4];
    h.year = b[5];
    h.recordLength = u16(b + 6);
    h.headerLength = kHeader;
    h.foreignLayout = true;
    if (h.recordLength < 1 || fileSize < kHeader)
        return notATable(path, "not a dBASE II header either");
    std::uint32_t offset = 1;
    // The bound stops inside both the supplied bytes and the header. With a full header the last
    // slot starts at 504 and ends at 520.
    for (std::size_t pos = 8; pos + 16 <= std::min<std::size_t>(bytes.size(), kHeader); pos += 16) {
        if (b[pos] == kTerminator) break;
        Field f;
        std::size_t n = 0;
        while (n < 11 && b[pos + n] != 0) ++n;
        f.name.assign(reinterpret_cast<const char*>(b + pos), n);
        f.type = upper(static_cast<char>(b[pos + 11]));
        f.length = b[pos + 12];
        f.decimals = b[pos + 15];
        // The position comes from the lengths so far; the address stored in the descriptor is not
        // read.
        f.offset = offset;
        if (f.length == 0) return notATable(path, "field " + f.name + " has length 0");
        offset += f.length;
        h.fields.push_back(std::move(f));
        ++h.descriptorCount;
    }
    // After the loop, offset is one past the last field. A record may be longer than its fields
    // but not shorter.
    if (h.fields.empty() || offset > h.recordLength)
        return notATable(path, "dBASE II fields do not fit the record length");
    std::uint64_t needed = kHeader + static_cast<std::uint64_t>(h.recordCount) * h.recordLength;
    if (needed > fileSize + static_cast<std::uint64_t>(countSlack) * h.recordLength)
        return notATable(path, "header promises " + std::to_string(h.recordCount) +
                                   " records, file has " + std::to_string(fileSize) + " bytes");
    return h;
}

}  // namespace

bool isNewerVersion(std::uint8_t version) {
    return version == 0x30 || version == 0x31 || version == 0x32;
}

// 0x03 answers DBase, although layoutHeader also writes it for an Older table without memo fields;
// the byte alone cannot tell the two apart.
TableVariant variantOf(std::uint8_t version) {
    if (isNewerVersion(version)) return TableVariant::Newer;
    if (version == 0xF5 || version == 0xFB || version == 0x02) return TableVariant::Older;
    return TableVariant::DBase;
}

MemoKind memoKindOf(const Header& h) {
    bool memoField = false;
    for (const Field& f : h.fields) memoField = memoField || f.isMemo();
    // For newer versions either sign is enough: a set memo flag answers Fpt even when no field is
    // a memo.
    if (isNewerVersion(h.version)) {
        return (memoField || (h.flags & kFlagMemo)) ? MemoKind::Fpt : MemoKind::None;
    }
    // In the other versions the fields decide first, so a version byte that suggests a memo file
    // counts for nothing without a memo field.
    if (!memoField) return MemoKind::None;
    switch (h.version) {
        case 0xF5:
        case 0xE5:
        case 0xFB:
        case 0x02:
        case 0x03:
            return MemoKind::Fpt;  // 0x03 with memo fields: an FPT if any
        case 0x83:
        case 0x87:
            return MemoKind::Dbt3;
        default:
            return MemoKind::Dbt4;  // 0x8B, 0xCB, 0x8C, ...
    }
}

Result<Header> parseStandard(std::span<const std::uint8_t> bytes, std::uint64_t fileSize,
                             std::string_view path, std::uint32_t countSlack);

Result<Header> parseHeader(std::span<const std::uint8_t> bytes, std::uint64_t fileSize,
                           std::string_view path, std::uint32_t countSlack) {
    Result<Header> h = parseStandard(bytes, fileSize, path, countSlack);
    // 0x02 can start either layout, so dBASE II is tried only after the standard parse has failed.
    // If both fail, the caller gets the standard parser's error.
    if (!h && !bytes.empty() && bytes[0] == 0x02) {
        Result<Header> two = parseDbase2(bytes, fileSize, path, countSlack);
        if (two) return two;
    }
    return h;
}

// Checks the fixed 32 bytes first, then walks the descriptors, and checks last what depends on
// them: record length, null bits and file size. The first violation ends the parse with an error.
Result<Header> parseStandard(std::span<const std::uint8_t> bytes, std::uint64_t fileSize,
                             std::string_view path, std::uint32_t countSlack) {
    if (bytes.size() < kTableHeaderSize)
        return notATable(path, "file of " + std::to_string(fileSize) + " bytes has no header");
    const std::uint8_t* b = bytes.data();
    Header h;
    h.version = b[0];
    h.year = b[1];
    h.month = b[2];
    h.day = b[3];
    h.recordCount = u32(b + 4);
    h.headerLength = u16(b + 8);
    h.recordLength = u16(b + 10);
    h.flags = b[28];
    h.codepageMark = b[29];
    const bool newer = isNewerVersion(h.version);

    // 33 is the table header plus the descriptor terminator, the least a header can occupy.
    if (h.headerLength < kTableHeaderSize + 1)
        return notATable(path, "header length " + std::to_string(h.headerLength) + " < 33");
    if (h.headerLength > fileSize)
        return notATable(path, "header length " + std::to_string(h.headerLength) +
                                   " beyond file size " + std::to_string(fileSize));
    if (h.recordLength < 1 || h.recordLength > kMaxRecordLength)
        return notATable(path, "record length " + std::to_string(h.recordLength));
    // The newer variant also reserves the backlink, so its minimum is 32 + 1 + 263 = 296 bytes.
    if (newer && h.headerLength < kTableHeaderSize + 1 + kBacklinkSize)
        return notATable(path, "header length " + std::to_string(h.headerLength) +
                                   " leaves no room for the backlink");
    // The caller may pass fewer bytes than the header length claims; this limit keeps the
    // descriptor and backlink reads inside both.
    std::size_t end = std::min<std::size_t>(h.headerLength, bytes.size());

    std::size_t pos = kTableHeaderSize;
    std::uint32_t offset = 1;
    std::set<std::string> names;
    bool terminated = false;
    while (pos < end) {
        std::uint8_t first = b[pos];
        // Some writers end the descriptors with 0x0A instead of 0x0D; a NUL cannot start a name.
        if (first == kTerminator || first == 0x0A || first == 0x00) {
            terminated = true;
            break;
        }
        // A descriptor cut off by the limit is dropped and ends the list without an error.
        if (pos + kDescriptorSize > end) break;
        const std::uint8_t* d = b + pos;
        Field f;
        std::size_t nameLen = 0;
        while (nameLen < 11 && d[nameLen] != 0) ++nameLen;
        f.name.assign(reinterpret_cast<const char*>(d), nameLen);
        while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
        f.type = upper(static_cast<char>(d[11]));
        f.length = d[16];
        f.decimals = d[17];
        if (f.type == 'C' || (!newer && f.type == 'V')) {
            // Older writers keep the high byte of a long character field in the decimals byte.
            f.length = static_cast<std::uint16_t>(d[16] + 256 * d[17]);
            f.decimals = 0;
        }
        // Older tables may hold junk in this byte, so it is not taken as flags there.
        f.flags = newer ? d[18] : 0;
        f.autoIncNext = static_cast<std::int32_t>(u32(d + 19));
        f.autoIncStep = d[23];
        // The displacement stored at byte 12 is ignored because some files have it wrong; the
        // lengths alone decide the position.
        f.offset = offset;
        if (f.length == 0) return notATable(path, "field " + f.name + " has length 0");
        offset += f.length;
        ++h.descriptorCount;
        if (h.descriptorCount > kMaxFields)
            return notATable(path, "more than " + std::to_string(kMaxFields) + " fields");
        // The flags field is kept out of the user fields, but its length has already been added to
        // offset, so fields after it are still placed correctly.
        if (newer && f.type == '0') {
            if (h.hasNullFlags) return notATable(path, "two _NullFlags fields");
            h.hasNullFlags = true;
            h.nullFlags = f;
        } else {
            if (f.name != "_NullFlags")
                for (char& c : f.name) c = upper(c);
            h.fields.push_back(std::move(f));
        }
        pos += kDescriptorSize;
    }
    (void)terminated;
    // Offset starts at 1, so the deletion mark is included. Unused bytes at the end of the record
    // are accepted.
    if (offset > h.recordLength)
        return notATable(path, "fields need " + std::to_string(offset) +
                                   " bytes, record length is " + std::to_string(h.recordLength));
    // On a normal exit pos is at the terminator and the backlink follows it. If the loop ran out
    // of bytes or met a partial descriptor, this condition fails, so descriptor bytes are not read
    // as a path.
    if (newer && pos + 1 + kBacklinkSize <= end) {
        const std::uint8_t* bl = b + pos + 1;
        std::size_t n = 0;
        while (n < kBacklinkSize && bl[n] != 0) ++n;
        h.backlink.assign(reinterpret_cast<const char*>(bl), n);
    }
    // Has to wait until the whole list is read, since the flags field and its size may come after
    // the fields that use it.
    KES_RETURN_IF_ERROR(assignNullBits(h, path));
    // Widening before the multiplication matters: a 32-bit count times the record length can
    // exceed 32 bits, and a wrapped product could pass the size check.
    std::uint64_t needed =
        h.headerLength + static_cast<std::uint64_t>(h.recordCount) * h.recordLength;
    if (needed > fileSize + static_cast<std::uint64_t>(countSlack) * h.recordLength)
        return notATable(path, "header promises " + std::to_string(h.recordCount) + " records (" +
                                   std::to_string(needed) + " bytes), file has " +
                                   std::to_string(fileSize));
    return h;
}

Result<Header> layoutHeader(std::span<const FieldSpec> specs, const CreateOptions& options) {
    Header h;
    const bool newer = options.variant == TableVariant::Newer;
    if (specs.empty()) return makeErrorDetail(err::kInvalidArgument, "", "a table needs a field");
    std::set<std::string> names;
    bool memo = false, autoinc = false, varlen = false;
    int bits = 0;
    std::uint32_t offset = 1;
    // Taken by value because normalizing and the memo width below change the spec, while the
    // caller's list is const.
    for (FieldSpec fieldSpec : specs) {
        KES_RETURN_IF_ERROR(normalizeFieldSpec(fieldSpec));
        // Names are compared after normalizing, so two spellings that normalize to the same name
        // count as duplicates.
        if (!names.insert(fieldSpec.name).second)
            return makeErrorDetail(err::kInvalidArgument, fieldSpec.name, "duplicate field name");
        if (!newer) {
            if (std::string_view("CNFDLMGP").find(fieldSpec.type) == std::string_view::npos ||
                fieldSpec.nullable || fieldSpec.autoIncrement)
                return makeErrorDetail(err::kInvalidArgument, fieldSpec.name,
                                       "field type not available in the older variant");
            // Memo pointers are ten ASCII digits in these variants, so the width is replaced.
            if (fieldSpec.type == 'M' || fieldSpec.type == 'G' || fieldSpec.type == 'P')
                fieldSpec.length = 10;
        }
        Field f;
        f.name = fieldSpec.name;
        f.type = fieldSpec.type;
        f.length = static_cast<std::uint16_t>(fieldSpec.length);
        f.decimals = static_cast<std::uint8_t>(fieldSpec.decimals);
        f.offset = offset;
        if (newer) {
            if (fieldSpec.type == 'I' || fieldSpec.type == 'T' || fieldSpec.type == 'B' ||
                fieldSpec.binary)
                f.flags |= fieldflag::kBinary;
            if (fieldSpec.nullable) f.flags |= fieldflag::kNullable;
            if (fieldSpec.autoIncrement) {
                f.flags |= fieldflag::kAutoInc | fieldflag::kBinary;
                f.autoIncNext = fieldSpec.autoIncNext;
                f.autoIncStep = static_cast<std::uint8_t>(fieldSpec.autoIncStep);
                autoinc = true;
            }
            // These counts must follow the same rules as assignNullBits, which later hands out the
            // bits and rejects a flags field that is too small.
            if (f.isVarLength()) ++bits;
            if (fieldSpec.nullable) ++bits;
        }
        memo = memo || f.isMemo();
        varlen = varlen || f.isVarLength() || f.type == 'W';
        offset += f.length;
        h.fields.push_back(std::move(f));
    }
    if (newer && bits > 0) {
        h.hasNullFlags = true;
        h.nullFlags.name = "_NullFlags";
        h.nullFlags.type = '0';
        // Rounds up to whole bytes: 3 bits take 1 byte and 9 bits take 2.
        h.nullFlags.length = static_cast<std::uint16_t>((bits + 7) / 8);
        h.nullFlags.flags = fieldflag::kSystem | fieldflag::kBinary;
        // The flags field goes after the user fields, so adding it shifts none of their offsets.
        h.nullFlags.offset = offset;
        offset += h.nullFlags.length;
    }
    h.descriptorCount = h.fields.size() + (h.hasNullFlags ? 1 : 0);
    if (h.descriptorCount > kMaxFields)
        return makeErrorDetail(err::kInvalidArgument, "", "too many fields");
    // Checked while offset is still 32 bits wide; after narrowing to 16 bits a record that is too
    // long could look short.
    if (offset > kMaxRecordLength)
        return makeErrorDetail(err::kInvalidArgument, "", "record longer than 65500 bytes");
    h.recordLength = static_cast<std::uint16_t>(offset);
    // Three fields give 32 + 96 + 1 = 129 bytes, or 392 with the backlink. At 255 descriptors the
    // result is 8456, which fits the 16-bit length.
    std::size_t headerLength =
        kTableHeaderSize + kDescriptorSize * h.descriptorCount + 1 + (newer ? kBacklinkSize : 0);
    h.headerLength = static_cast<std::uint16_t>(headerLength);
    if (newer) {
        // Variable-length fields take precedence: a table with both an autoincrement and a V field
        // gets 0x32, not 0x31.
        h.version = varlen ? 0x32 : (autoinc ? 0x31 : 0x30);
        if (memo) h.flags |= kFlagMemo;
    } else if (options.variant == TableVariant::Older) {
        h.version = memo ? 0xF5 : 0x03;
    } else {
        h.version = memo ? 0x83 : 0x03;
    }
    h.codepageMark = options.codepageMark;
    KES_RETURN_IF_ERROR(assignNullBits(h, ""));
    touchDate(h);
    return h;
}

// Bytes with no counterpart in Header, 12 to 27 and 30 to 31, are written as zero.
void serializeTableHeader(const Header& h, std::span<std::uint8_t, 32> out) {
    std::memset(out.data(), 0, out.size());
    out[0] = h.version;
    out[1] = h.year;
    out[2] = h.month;
    out[3] = h.day;
    put32(&out[4], h.recordCount);
    put16(&out[8], h.headerLength);
    put16(&out[10], h.recordLength);
    out[28] = h.flags;
    out[29] = h.codepageMark;
}

std::vector<std::uint8_t> serializeHeader(const Header& h) {
    // Precondition: headerLength must cover the descriptors of h, since writeField does not check
    // the buffer's end. The lower limit of 32 keeps the table header write inside the buffer.
    std::vector<std::uint8_t> out(std::max<std::size_t>(h.headerLength, kTableHeaderSize), 0);
    serializeTableHeader(h, std::span<std::uint8_t, 32>(out.data(), 32));
    std::size_t pos = kTableHeaderSize;
    auto writeField = [&](const Field& f) {
        std::uint8_t* d = out.data() + pos;
        // At most 10 bytes are copied into the 11-byte slot, so the zeroed buffer leaves a closing
        // NUL.
        std::memcpy(d, f.name.data(), std::min<std::size_t>(f.name.size(), 10));
        d[11] = static_cast<std::uint8_t>(f.type);
        put32(d + 12, f.offset);
        // A C length above 255 is split over the length and decimals bytes, the form parseStandard
        // joins again; 300 becomes 44 and 1.
        if (f.type == 'C' && f.length > 255) {
            d[16] = static_cast<std::uint8_t>(f.length & 0xFF);
            d[17] = static_cast<std::uint8_t>(f.length >> 8);
        } else {
            d[16] = static_cast<std::uint8_t>(f.length);
            d[17] = f.decimals;
        }
        d[18] = f.flags;
        put32(d + 19, static_cast<std::uint32_t>(f.autoIncNext));
        d[23] = f.autoIncStep;
        pos += kDescriptorSize;
    };
    for (const Field& f : h.fields) writeField(f);
    if (h.hasNullFlags) writeField(h.nullFlags);
    if (pos < out.size()) out[pos] = kTerminator;
    if (isNewerVersion(h.version) && !h.backlink.empty() && pos + 1 < out.size()) {
        // The path is cut to the 263 reserved bytes or to what is left of the header, whichever is
        // smaller.
        std::size_t n = std::min(h.backlink.size(), std::min(kBacklinkSize, out.size() - pos - 1));
        std::memcpy(out.data() + pos + 1, h.backlink.data(), n);
    }
    return out;
}

void touchDate(Header& h) {
    CivilDate d = civilFromJulian(todayJulian());
    h.year = static_cast<std::uint8_t>(d.year % 100);
    h.month = static_cast<std::uint8_t>(d.month);
    h.day = static_cast<std::uint8_t>(d.day);
}

std::uint32_t recordsInFile(const Header& h, std::uint64_t fileSize) {
    // Covers a file with nothing after the header, where the unsigned subtraction could wrap, and
    // a zero record length, which would divide by zero.
    if (fileSize <= h.headerLength || h.recordLength == 0) return 0;
    // Integer division drops a partial record at the end. With a 97-byte header and 25-byte
    // records, a 98-byte file holds 0.
    std::uint64_t n = (fileSize - h.headerLength) / h.recordLength;
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

}  // namespace engine::dbf
