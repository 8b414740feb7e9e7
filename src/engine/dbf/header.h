// The DBF header: 32-byte table header, 32-byte field descriptors up to the 0x0D terminator,
// and (newer variant) the 263-byte container backlink. All integers little-endian.
//
//   off size  meaning
//   0   1     version byte: 0x30/0x31/0x32 newer variant; 0x02 0x03 0x83 0x8B 0xF5 0xFB ... older
//   1   3     last update YY MM DD (YY = year % 100; dBASE writers store year - 1900)
//   4   4     record count (deleted records included)
//   8   2     header length = offset of record 1 (authoritative; never count descriptors)
//   10  2     record length, deletion mark and _NullFlags included
//   28  1     flags: 0x01 structural index, 0x02 memo file (newer variant), 0x04 container
//   29  1     code-page mark
//  descriptor (32 bytes): name[11] NUL padded, type, u32 displacement, u8 length, u8 decimals
//  (for C: high byte of the length in some writers' files), u8 flags (newer variant only:
//  0x01 system, 0x02 nullable, 0x04 binary, 0x0C autoincrement), i32 next autoinc, u8 step.
//
// Records follow at the header length; one 0x1A ends the file (readers accept none or many).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/table/field.h"
#include "engine/table/table.h"

namespace engine::dbf {

inline constexpr std::size_t kTableHeaderSize = 32;
inline constexpr std::size_t kDescriptorSize = 32;
inline constexpr std::size_t kBacklinkSize = 263;
inline constexpr std::uint8_t kTerminator = 0x0D;
inline constexpr std::uint8_t kEofMarker = 0x1A;
inline constexpr std::uint8_t kActive = 0x20;
inline constexpr std::uint8_t kDeleted = 0x2A;
inline constexpr std::size_t kMaxRecordLength = 65500;
inline constexpr std::size_t kMaxFields = 255;
inline constexpr std::uint8_t kFlagStructuralIndex = 0x01;
inline constexpr std::uint8_t kFlagMemo = 0x02;

enum class MemoKind : std::uint8_t { None, Fpt, Dbt3, Dbt4 };

struct Header {
    std::uint8_t version = 0x30;
    std::uint8_t year = 0, month = 0, day = 0;  // as stored
    std::uint32_t recordCount = 0;
    std::uint16_t headerLength = 0;
    std::uint16_t recordLength = 0;
    std::uint8_t flags = 0;
    std::uint8_t codepageMark = 0;
    std::vector<Field> fields;  // user fields
    bool hasNullFlags = false;
    Field nullFlags;                  // valid when hasNullFlags
    std::size_t descriptorCount = 0;  // on disk, _NullFlags included
    std::string backlink;             // newer variant: container path ("" for a free table)
    bool foreignLayout = false;       // read from a layout we do not write (dBASE II): read-only
};

bool isNewerVersion(std::uint8_t version);
// Which memo file the table has, from version byte and flags (None when no memo field).
MemoKind memoKindOf(const Header& h);
TableVariant variantOf(std::uint8_t version);

// Parses the header from BYTES, the start of the file (at least the header length, or the whole
// file when shorter). FILE_SIZE is the table file's size. Error 15 (not a table) with a detail
// saying what is wrong; never reads outside BYTES. COUNT_SLACK: how many records the header's
// count may run ahead of the file (a shared open allows one: another process may be between
// writing its record and the count); the count is answered as the header has it.
Result<Header> parseHeader(std::span<const std::uint8_t> bytes, std::uint64_t fileSize,
                           std::string_view path, std::uint32_t countSlack = 0);

// Lays out a new table's header from a field list. Errors 11 on a bad field definition.
Result<Header> layoutHeader(std::span<const FieldSpec> specs, const CreateOptions& options);

// The bytes 0..headerLength of H (descriptors, terminator, backlink).
std::vector<std::uint8_t> serializeHeader(const Header& h);
// Bytes 0..31 only (for rewriting count, date and flags).
void serializeTableHeader(const Header& h, std::span<std::uint8_t, 32> out);
// Stamps today's date into H.
void touchDate(Header& h);

// Number of records the file size can hold: floor((size - headerLength) / recordLength).
std::uint32_t recordsInFile(const Header& h, std::uint64_t fileSize);

}  // namespace engine::dbf
