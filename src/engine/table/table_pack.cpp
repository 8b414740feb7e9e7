// PACK and ZAP. Pack writes the live records (and their memos, compacted) into new files and
// commits them through pack_files.h, so a crash leaves the old or the new table complete.
#include <cstring>

#include "engine/io/fs.h"
#include "engine/table/pack_files.h"
#include "engine/table/table_impl.h"

namespace engine {
namespace {

Status needExclusive(const Table::Impl& d) {
    if (d.shared()) return d.error(err::kMustBeExclusive);
    if (d.mode.readOnly) return d.error(err::kReadOnly, d.path);
    if (d.curBuffered || !d.pending.empty())
        return d.errorDetail(err::kInvalidArgument, "buffered changes are pending");
    // A rollback could not bring the removed records back.
    if (!d.journal.empty()) return d.errorDetail(err::kInvalidArgument, "inside a transaction");
    return d.broken;
}

}  // namespace

Status Table::zap() {
    Impl& d = *m_impl;
    KES_RETURN_IF_ERROR(needExclusive(d));
    d.recordDirty = false;
    d.appendRecords = 0;
    d.appendBuf.clear();
    d.invalidateCache();
    KES_RETURN_IF_ERROR(d.file.truncate(d.header.headerLength));
    d.diskCount = 0;
    d.count = 0;
    KES_RETURN_IF_ERROR(d.writeHeader());
    if (d.memo) {
        std::uint32_t first = d.memo->firstBlock();
        std::uint64_t size = std::max<std::uint64_t>(
            memo::kFptHeaderSize, static_cast<std::uint64_t>(first) * d.memo->blockSize());
        KES_RETURN_IF_ERROR(d.memo->restore(size, first));
    }
    KES_RETURN_IF_ERROR(flush());
    d.recno = 0;
    for (IndexMaintainer* m : d.maintainers) KES_RETURN_IF_ERROR(m->afterZap(*this));
    return {};
}

Status Table::pack() {
    Impl& d = *m_impl;
    KES_RETURN_IF_ERROR(needExclusive(d));
    KES_RETURN_IF_ERROR(flush());
    const std::size_t len = d.header.recordLength;
    std::string tmpDbf = packTempPath(d.path);
    std::string tmpMemo = d.memo ? packTempPath(d.memoPath) : std::string();

    Result<io::File> out = io::File::open(tmpDbf, io::Access::Create);
    if (!out) return out.status();
    // The new file is this table from the moment it is renamed: hold its exclusive lock now.
    Result<bool> locked = out->tryLock(kOpenModeLock, 1, io::LockKind::Exclusive);
    if (!locked) return locked.status();
    std::unique_ptr<memo::MemoFile> newMemo;
    if (d.memo) {
        Result<std::unique_ptr<memo::MemoFile>> m =
            memo::MemoFile::create(tmpMemo, d.memo->kind(), d.memo->blockSize());
        if (!m) return m.status();
        newMemo = std::move(*m);
    }

    std::vector<std::uint8_t> headerBytes(d.header.headerLength);
    KES_RETURN_IF_ERROR(d.file.readExact(0, headerBytes));
    std::vector<std::uint8_t> chunk;
    chunk.reserve(std::max<std::size_t>(len, 256 * 1024));
    std::vector<std::uint8_t> rec(len);
    std::uint32_t live = 0;
    std::uint64_t writePos = d.header.headerLength;
    auto cleanup = [&]() {
        out->close();
        newMemo.reset();
        (void)io::removeFile(tmpDbf);
        if (!tmpMemo.empty()) (void)io::removeFile(tmpMemo);
    };
    for (std::uint32_t n = 1; n <= d.diskCount; ++n) {
        Status st = d.readDisk(n, rec);
        if (!st.ok()) {
            cleanup();
            return st;
        }
        if (rec[0] == dbf::kDeleted) continue;
        if (newMemo) {
            for (const Field& f : d.header.fields) {
                if (!f.isMemo()) continue;
                std::uint32_t block = dbf::memoBlock(f, rec, d.layout);
                if (block == 0) continue;
                Result<memo::MemoBlock> m = d.memo->read(block);
                if (!m) {
                    cleanup();
                    return m.status();
                }
                Result<std::uint32_t> nb = newMemo->write(m->data, m->type, 0);
                if (!nb) {
                    cleanup();
                    return nb.status();
                }
                dbf::setMemoBlock(f, rec, d.layout, *nb);
            }
        }
        chunk.insert(chunk.end(), rec.begin(), rec.end());
        ++live;
        if (chunk.size() >= 256 * 1024) {
            Status w = out->writeAt(writePos, chunk);
            if (!w.ok()) {
                cleanup();
                return w;
            }
            writePos += chunk.size();
            chunk.clear();
        }
    }
    chunk.push_back(dbf::kEofMarker);
    dbf::Header h = d.header;
    h.recordCount = live;
    dbf::touchDate(h);
    dbf::serializeTableHeader(h, std::span<std::uint8_t, 32>(headerBytes.data(), 32));
    Status st = out->writeAt(writePos, chunk);
    if (st.ok()) st = out->writeAt(0, headerBytes);
    if (st.ok()) st = out->sync();
    if (st.ok() && newMemo) st = newMemo->sync();
    if (!st.ok()) {
        cleanup();
        return st;
    }
    std::vector<std::pair<std::string, std::string>> renames;
    if (newMemo) renames.emplace_back(tmpMemo, d.memoPath);
    renames.emplace_back(tmpDbf, d.path);
    st = commitRewrite(d.path, renames);
    if (!st.ok()) {
        d.broken = st;
        return st;
    }
    // Switch to the new files.
    d.file = std::move(*out);
    if (newMemo) {
        newMemo.reset();
        Result<std::unique_ptr<memo::MemoFile>> m =
            memo::MemoFile::open(d.memoPath, d.memo->kind(), true);
        if (!m) {
            d.broken = m.status();
            return m.status();
        }
        d.memo = std::move(*m);
    }
    d.header.recordCount = live;
    d.header.year = h.year;
    d.header.month = h.month;
    d.header.day = h.day;
    d.diskCount = live;
    d.count = live;
    d.invalidateCache();
    d.recno = 0;
    for (IndexMaintainer* m : d.maintainers) KES_RETURN_IF_ERROR(m->afterPack(*this));
    return {};
}

}  // namespace engine
