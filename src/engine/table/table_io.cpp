// Record and header I/O of an open table: the read cache, the append run buffer, lazy write-back
// of the current record, and the header rewrite.
#include <cstring>

#include "engine/table/table_impl.h"

namespace engine {
namespace {

constexpr std::size_t kCacheBytes = 64 * 1024;    // read ahead while scanning
constexpr std::size_t kRandomBytes = 4 * 1024;    // one page for a random move
constexpr std::size_t kWholeBytes = 1024 * 1024;  // a table read at random is held whole
constexpr std::size_t kAppendBytes = 256 * 1024;

}  // namespace

Error Table::Impl::error(int number, std::string_view parameter) const {
    return makeError(number, parameter, workArea);
}

Error Table::Impl::errorDetail(int number, std::string_view detail) const {
    return makeErrorDetail(number, path, detail, workArea);
}

Status Table::Impl::checkWritable() const {
    if (!broken.ok()) return broken;
    if (mode.readOnly || !file.writable()) return error(err::kReadOnly, path);
    return {};
}

void Table::Impl::blankRecord(std::span<std::uint8_t> rec) const {
    std::memset(rec.data(), ' ', rec.size());
    if (header.hasNullFlags) {
        std::size_t off = header.nullFlags.offset;
        std::size_t n = std::min<std::size_t>(header.nullFlags.length, rec.size() - off);
        std::memset(rec.data() + off, 0, n);
    }
    for (const Field& f : header.fields) dbf::blankField(f, rec, layout);
    rec[0] = dbf::kActive;
}

Status Table::Impl::readDisk(std::uint32_t n, std::span<std::uint8_t> out) {
    const std::size_t len = header.recordLength;
    if (appendRecords > 0 && n >= appendStart && n < appendStart + appendRecords) {
        std::memcpy(out.data(), appendBuf.data() + (n - appendStart) * len, len);
        return {};
    }
    if (inRun(n)) {
        std::memcpy(out.data(), runImages.data() + static_cast<std::size_t>(n - runFirst) * len,
                    len);
        return {};
    }
    // Shared use: another process may be writing the record (table_shared_read.cpp). Holding
    // the table, nobody else writes: the read cache serves as in exclusive use.
    if (writeThrough && !holdsTable()) return readShared(n, out);
    if (cacheRecords == 0 || n < cacheFirst || n >= cacheFirst + cacheRecords) {
        std::uint32_t onDisk = diskCount;
        if (n > onDisk) return errorDetail(err::kRecordOutOfRange, "record not on disk");
        // A scan (the miss continues the cached window, forwards or backwards) reads a large
        // block in its direction. A random move (a seek, GO n) reads the record alone, unless
        // it lands near the record the last random move read alone: moves that stay close (an
        // order that follows the records loosely) read one small block around them. A second
        // far move in a row reads a small table whole (the records of a join or a relation's
        // child, sought over and over): nobody else changes the file, and every later move is
        // served from memory.
        const bool forward = cacheRecords > 0 && n == cacheFirst + cacheRecords;
        const bool backward = cacheRecords > 0 && n + 1 == cacheFirst;
        std::size_t bytes = len;
        bool allOfIt = false;
        if (forward || backward) {
            bytes = kCacheBytes;
        } else if (cacheRecords == 1) {
            const std::uint32_t near = static_cast<std::uint32_t>(kRandomBytes / len);
            if ((n > cacheFirst ? n - cacheFirst : cacheFirst - n) <= near) {
                bytes = kRandomBytes;
            } else {
                allOfIt = static_cast<std::uint64_t>(onDisk) * len <= kWholeBytes;
            }
        }
        auto per = static_cast<std::uint32_t>(std::max<std::size_t>(1, bytes / len));
        std::uint32_t first = n;
        if (backward) first = n >= per ? n - per + 1 : 1;
        if (allOfIt) {
            first = 1;
            per = onDisk;
        }
        std::uint32_t want = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(per, static_cast<std::uint64_t>(onDisk) - first + 1));
        readCache.resize(static_cast<std::size_t>(want) * len);
        Result<std::size_t> got = file.readAt(recordOffset(first), readCache);
        if (!got) return got.status();
        std::uint32_t whole = static_cast<std::uint32_t>(*got / len);
        if (first + whole <= n) {
            cacheRecords = 0;
            return errorDetail(err::kTableCorrupted,
                               "record " + std::to_string(n) + " is cut short");
        }
        cacheFirst = first;
        cacheRecords = whole;
        // Records of the write run are newer in the run than in the file.
        for (std::uint32_t r = std::max(first, runFirst);
             runRecords > 0 && r < std::min(first + whole, runFirst + runRecords); ++r) {
            std::memcpy(readCache.data() + static_cast<std::size_t>(r - first) * len,
                        runImages.data() + static_cast<std::size_t>(r - runFirst) * len, len);
        }
    }
    std::memcpy(out.data(), readCache.data() + static_cast<std::size_t>(n - cacheFirst) * len, len);
    return {};
}

Status Table::Impl::flushAppends() {
    if (appendRecords == 0) return {};
    Status st = file.writeAt(recordOffset(appendStart), appendBuf);
    if (!st.ok()) {
        broken = st;
        return st;
    }
    diskCount = std::max(diskCount, appendStart + appendRecords - 1);
    appendRecords = 0;
    appendBuf.clear();
    headerDirty = true;
    return {};
}

Status Table::Impl::makeRoomForAppend() {
    if (appendRecords == 0) return {};
    if (!direct() && appendBuf.size() + header.recordLength < kAppendBytes) return {};
    std::uint32_t last = appendStart + appendRecords - 1;
    KES_RETURN_IF_ERROR(flushAppends());
    diskCount = std::max(diskCount, last);
    return {};
}

Status Table::Impl::writeDisk(std::uint32_t n, std::span<const std::uint8_t> image, bool useJournal,
                              std::span<const std::uint8_t> replaced) {
    KES_RETURN_IF_ERROR(checkWritable());
    // The run holds a newer image than the file: it goes first, so this one is not undone by it.
    if (inRun(n)) {
        KES_RETURN_IF_ERROR(flushRun());
        replaced = {};
    }
    if (useJournal && !journal.empty()) journalCapture(n);
    const std::size_t len = header.recordLength;
    if (appendRecords > 0 && n >= appendStart && n < appendStart + appendRecords) {
        std::memcpy(appendBuf.data() + (n - appendStart) * len, image.data(), len);
        return {};
    }
    if (cacheRecords > 0 && n >= cacheFirst && n < cacheFirst + cacheRecords)
        std::memcpy(readCache.data() + static_cast<std::size_t>(n - cacheFirst) * len, image.data(),
                    len);
    if (!direct() && n == diskCount + appendRecords + 1 &&
        (appendRecords == 0 || n == appendStart + appendRecords)) {
        // The next record past the end: collect it into the append run.
        if (appendRecords == 0) appendStart = n;
        appendBuf.insert(appendBuf.end(), image.begin(), image.begin() + len);
        ++appendRecords;
        if (appendBuf.size() >= kAppendBytes) {
            std::uint32_t last = appendStart + appendRecords - 1;
            KES_RETURN_IF_ERROR(flushAppends());
            diskCount = std::max(diskCount, last);
        }
        return {};
    }
    Status st = replaced.size() == len ? file.writeAt(recordOffset(n), image.first(len), replaced)
                                       : file.writeAt(recordOffset(n), image.first(len));
    if (!st.ok()) broken = st;
    return st;
}

Status Table::Impl::writeBack() {
    if (!recordDirty) return {};
    recordDirty = false;
    return writeDisk(recno, record);
}

Status Table::Impl::writeHeader() {
    KES_RETURN_IF_ERROR(checkWritable());
    if (appendRecords > 0) {
        std::uint32_t last = appendStart + appendRecords - 1;
        KES_RETURN_IF_ERROR(flushAppends());
        diskCount = std::max(diskCount, last);
    }
    return writeCount({});
}

Status Table::Impl::writeAppended(std::uint32_t n) {
    KES_RETURN_IF_ERROR(checkWritable());
    if (inRun(n)) KES_RETURN_IF_ERROR(flushRun());
    const std::size_t len = header.recordLength;
    if (cacheRecords > 0 && n >= cacheFirst && n < cacheFirst + cacheRecords)
        std::memcpy(readCache.data() + static_cast<std::size_t>(n - cacheFirst) * len,
                    record.data(), len);
    diskCount = n;
    return writeCount(std::span<const std::uint8_t>(record.data(), len));
}

Status Table::Impl::writeCount(std::span<const std::uint8_t> last) {
    header.recordCount = diskCount;
    dbf::touchDate(header);
    std::uint8_t head[32];
    dbf::serializeTableHeader(header, std::span<std::uint8_t, 32>(head, 32));
    // Bytes 12..27 and 30..31 are reserved; keep what the file has there.
    std::uint8_t disk[32];
    Result<std::size_t> got = file.readAt(0, disk);
    const bool known = got && *got == 32;
    if (known) {
        std::memcpy(head + 12, disk + 12, 16);
        std::memcpy(head + 30, disk + 30, 2);
    }
    // The record, then the end marker before the count: a reader that sees the new count finds
    // the file holding every record it promises. Bytes past the marker (other writers' padding,
    // records the count hides) stay. What was read is what an open undo keeps; the journal
    // takes what the three writes replace in one write.
    std::uint8_t eof = dbf::kEofMarker;
    io::File::Write writes[3];
    std::size_t count = 0;
    if (!last.empty()) writes[count++] = {recordOffset(diskCount), last, {}};
    writes[count++] = {recordOffset(diskCount + 1), std::span<const std::uint8_t>(&eof, 1), {}};
    writes[count++] = {
        0, head, known ? std::span<const std::uint8_t>(disk) : std::span<const std::uint8_t>()};
    Status st = file.writeMany(std::span<const io::File::Write>(writes, count));
    if (!st.ok()) broken = st;
    headerDirty = false;
    return st;
}

Status Table::Impl::readDiskHeader() {
    std::uint8_t head[32];
    KES_RETURN_IF_ERROR(file.readExact(0, head));
    std::uint32_t n =
        static_cast<std::uint32_t>(head[4]) | (static_cast<std::uint32_t>(head[5]) << 8) |
        (static_cast<std::uint32_t>(head[6]) << 16) | (static_cast<std::uint32_t>(head[7]) << 24);
    Result<std::uint64_t> size = file.size();
    if (!size) return size.status();
    // A count beyond what the file holds (another process mid-append): trust the file.
    n = std::min(n, dbf::recordsInFile(header, *size));
    std::uint32_t pendingAppends = 0;
    for (const auto& [r, row] : pending)
        if (row.appended) ++pendingAppends;
    diskCount = n;
    count = n + pendingAppends;
    header.recordCount = n;
    header.flags = head[28];
    invalidateCache();
    // Autoincrement counters live in the descriptors.
    for (Field& f : header.fields) {
        if (!f.autoIncrement()) continue;
        std::size_t idx = static_cast<std::size_t>(&f - header.fields.data());
        std::uint8_t d[5];
        if (file.readExact(dbf::kTableHeaderSize + idx * dbf::kDescriptorSize + 19, d).ok()) {
            f.autoIncNext = static_cast<std::int32_t>(static_cast<std::uint32_t>(d[0]) |
                                                      (static_cast<std::uint32_t>(d[1]) << 8) |
                                                      (static_cast<std::uint32_t>(d[2]) << 16) |
                                                      (static_cast<std::uint32_t>(d[3]) << 24));
            f.autoIncStep = d[4];
        }
    }
    return {};
}

}  // namespace engine
