/*
 * checkTable reads a table in stages, and later stages rest on what earlier ones settled: header,
 * record count against file size, file tail, stored field displacements, companion index and memo
 * files, then the records themselves. Findings collect in one CheckReport, so damage in one place
 * does not stop the rest from being looked at. An Error is returned when the file cannot be
 * opened, sized or read at its start; a header that cannot be parsed even without its count ends
 * the run with a report instead. The field bytes of a record are judged with fieldIsNull,
 * parseNumber and memoBlock, which need the RecordLayout built from the header.
 */
#include "engine/dbf/check.h"

#include <algorithm>

#include "engine/dbf/field_codec.h"
#include "engine/io/file.h"
#include "engine/io/fs.h"
#include "engine/memo/memo_file.h"

namespace engine::dbf {
namespace {

// Cuts the text from the first '(' to a ')' that ends the message, so "bad (abc)" gives "abc" and
// nested parentheses stay whole. A message of another shape comes back unchanged. back() runs only
// after '(' was found, so the message cannot be empty there.
std::string detailOf(const Error& e) {
    std::size_t open = e.message.find('(');
    if (open != std::string::npos && e.message.back() == ')')
        return e.message.substr(open + 1, e.message.size() - open - 2);
    return e.message;
}

}  // namespace

Result<CheckReport> checkTable(std::string_view pathIn) {
    std::string path(pathIn);
    Result<io::File> file = io::File::open(path, io::Access::Read);
    if (!file) return file.status();
    CheckReport r;
    Result<std::uint64_t> size = file->size();
    if (!size) return size.status();
    r.fileSize = *size;
    std::uint8_t first[32] = {};
    Result<std::size_t> got = file->readAt(0, first);
    if (!got) return got.status();
    // The header length is little-endian in bytes 8 and 9: 0x48 0x01 means 328. With fewer than 10
    // bytes read it counts as 0, and the minimum buffer size below takes over.
    std::size_t headerLen = *got >= 10 ? static_cast<std::size_t>(first[8] | (first[9] << 8)) : 0;
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(headerLen, 521));
    got = file->readAt(0, bytes);
    if (!got) return got.status();
    // Drops the part of the buffer the file did not fill, so the parser and the descriptor loop
    // below see bytes that exist.
    bytes.resize(*got);

    Result<Header> header = parseHeader(bytes, r.fileSize, path);
    if (!header && *got >= 32) {
        // A table cut short still has a readable structure: check the rest against what the
        // file holds.
        std::vector<std::uint8_t> patched = bytes;
        // Zeroing the count bytes takes the record count out of the second parse. If that fails
        // too, the structure itself is unusable and the report ends with this one problem.
        patched[4] = patched[5] = patched[6] = patched[7] = 0;
        Result<Header> loose = parseHeader(patched, r.fileSize, path);
        r.problems.push_back("header: " + detailOf(header.error()));
        if (!loose) return r;
        header = std::move(loose);
        // The count is put back from the unpatched bytes, because the comparison with the file
        // size below needs the number the header really claims.
        header->recordCount = first[4] | (first[5] << 8) | (first[6] << 16) |
                              (static_cast<std::uint32_t>(first[7]) << 24);
    } else if (!header) {
        r.problems.push_back("header: " + detailOf(header.error()));
        return r;
    }
    // Stays false when the relaxed parse was needed, since a problem was recorded then, although
    // the checks below still run on that header.
    r.headerOk = r.problems.empty();
    r.header = *header;
    const Header& h = r.header;
    r.recordsInFile = recordsInFile(h, r.fileSize);
    if (h.recordCount > r.recordsInFile) {
        r.problems.push_back("record count " + std::to_string(h.recordCount) +
                             " in the header, the file holds " + std::to_string(r.recordsInFile) +
                             " records");
    } else if (h.recordCount < r.recordsInFile) {
        // Other engines open such a table and ignore the bytes past the counted records.
        r.notes.push_back("record count " + std::to_string(h.recordCount) +
                          " in the header, the file holds " + std::to_string(r.recordsInFile) +
                          " records (the rest are hidden)");
    }
    // Takes the smaller count so that the loop stays within both the header and the file: 5 in the
    // header and 3 in the file means 3 are read.
    std::uint32_t records = std::min(h.recordCount, r.recordsInFile);
    // The cast makes the product 64-bit: 50,000,000 records of 100 bytes is 5,000,000,000, which
    // would wrap in 32 bits.
    std::uint64_t dataEnd = h.headerLength + static_cast<std::uint64_t>(records) * h.recordLength;
    if (r.fileSize > dataEnd) {
        std::uint8_t eof = 0;
        // The tail is judged only when both counts agree. With hidden records, the byte at dataEnd
        // is the start of another record and not a misplaced mark.
        if (file->readAt(dataEnd, std::span<std::uint8_t>(&eof, 1)).ok() && eof != kEofMarker &&
            h.recordCount == r.recordsInFile)
            r.notes.push_back("byte after the last record is not the end-of-file mark 0x1A");
        // One byte is allowed for the mark itself: with dataEnd at 400 and a file of 403 bytes, 2
        // are extra.
        if (r.fileSize > dataEnd + 1 && h.recordCount == r.recordsInFile)
            r.notes.push_back(std::to_string(r.fileSize - dataEnd - 1) +
                              " extra bytes after the end-of-file mark");
    } else if (h.recordCount == r.recordsInFile) {
        r.notes.push_back("no end-of-file mark 0x1A");
    }
    // Descriptor displacements other writers got wrong (we recompute them).
    for (std::size_t i = 0; i < h.fields.size() && 32 + (i + 1) * 32 <= bytes.size(); ++i) {
        const std::uint8_t* d = bytes.data() + 32 + i * 32;
        std::uint32_t stored =
            d[12] | (d[13] << 8) | (d[14] << 16) | (static_cast<std::uint32_t>(d[15]) << 24);
        // A stored 0 is taken as not filled in. The loop ends at the first mismatch, as one wrong
        // displacement tends to shift those that follow.
        if (stored != 0 && stored != h.fields[i].offset) {
            r.notes.push_back("field " + h.fields[i].name + ": stored displacement " +
                              std::to_string(stored) + ", computed " +
                              std::to_string(h.fields[i].offset));
            break;
        }
    }
    if (h.flags & kFlagStructuralIndex) {
        std::string dir = io::directoryOf(path);
        if (io::findFileNoCase(dir, io::stemOf(path) + ".cdx").empty())
            r.problems.push_back("header says a structural index exists, but " + io::stemOf(path) +
                                 ".cdx is missing");
    }

    RecordLayout layout;
    // This points into r.header, so the report has to stay in place while the layout is in use.
    layout.nullFlags = h.hasNullFlags ? &h.nullFlags : nullptr;
    layout.newer = isNewerVersion(h.version);
    bool memoFields =
        std::any_of(h.fields.begin(), h.fields.end(), [](const Field& f) { return f.isMemo(); });
    MemoKind kind = memoKindOf(h);
    std::unique_ptr<memo::MemoFile> memoFile;
    // memoFile stays null when the table has no memo kind, or the file is missing or does not
    // open. The record loop then skips memo pointers but still checks marks and numbers.
    if (memoFields && kind != MemoKind::None) {
        std::string ext = kind == MemoKind::Fpt ? ".fpt" : ".dbt";
        std::string dir = io::directoryOf(path);
        std::string name = io::findFileNoCase(dir, io::stemOf(path) + ext);
        if (name.empty()) {
            r.problems.push_back("memo file " + io::stemOf(path) + ext + " is missing");
        } else {
            r.memoPath = io::joinPath(dir, name);
            Result<std::unique_ptr<memo::MemoFile>> m =
                memo::MemoFile::open(r.memoPath, kind, false);
            if (!m)
                r.problems.push_back("memo file: " + detailOf(m.error()));
            else
                memoFile = std::move(*m);
        }
    }
    std::vector<std::uint8_t> rec(h.recordLength);
    std::uint32_t oddMarks = 0, badNumbers = 0, memoProblems = 0;
    for (std::uint32_t n = 1; n <= records; ++n) {
        Status st = file->readExact(
            h.headerLength + static_cast<std::uint64_t>(n - 1) * h.recordLength, rec);
        if (!st.ok()) {
            r.problems.push_back("record " + std::to_string(n) + " cannot be read");
            break;
        }
        if (rec[0] != kActive && rec[0] != kDeleted) ++oddMarks;
        for (const Field& f : h.fields) {
            // Null fields are passed over because their bytes carry no value. A blank number is
            // not counted as bad, since parseNumber accepts it as 0.
            if ((f.type == 'N' || f.type == 'F') && !fieldIsNull(f, rec, layout)) {
                double d = 0;
                std::string_view text(reinterpret_cast<const char*>(rec.data() + f.offset),
                                      f.length);
                if (!parseNumber(text, d)) ++badNumbers;
            }
            if (!f.isMemo() || !memoFile) continue;
            std::uint32_t block = memoBlock(f, rec, layout);
            // Block 0 means the field has no memo, so it is neither counted nor read.
            if (block == 0) continue;
            ++r.memoPointers;
            Result<memo::MemoBlock> m = memoFile->read(block);
            // The counter rises only on a failed read, because && skips it otherwise. The first 20
            // failures are listed one by one; 25 failures give 20 lines and then "5 more bad memo
            // pointers".
            if (!m && memoProblems++ < 20)
                r.problems.push_back("record " + std::to_string(n) + " field " + f.name + ": " +
                                     detailOf(m.error()));
        }
    }
    if (memoProblems > 20)
        r.problems.push_back(std::to_string(memoProblems - 20) + " more bad memo pointers");
    if (oddMarks)
        r.notes.push_back(std::to_string(oddMarks) +
                          " records with a deletion mark that is neither ' ' nor '*'");
    if (badNumbers)
        r.notes.push_back(std::to_string(badNumbers) +
                          " numeric values that do not parse (overflow asterisks or garbage)");
    return r;
}

}  // namespace engine::dbf
