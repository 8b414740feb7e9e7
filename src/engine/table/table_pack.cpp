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
    KES_RETURN_IF_ERROR(flush());
    // The indexes are emptied first, ready to be taken back; the header with no records is
    // the commit point. Bytes past it that a failed truncate leaves are records the count
    // hides, and the table opens either way.
    for (std::size_t i = 0; i < d.maintainers.size(); ++i) {
        Status st = d.maintainers[i]->afterZap(*this);
        if (!st.ok()) {
            while (i > 0) d.maintainers[--i]->finishChange(*this, false);
            return st;
        }
    }
    const std::uint32_t diskCount = d.diskCount;
    d.invalidateCache();
    d.diskCount = 0;
    d.file.beginUndo();
    Status st = d.writeHeader();
    if (!st.ok()) {
        // The header is the first thing written: nothing of the zap stays in the table.
        Status back = d.file.rollbackUndo();
        d.broken = back;
        d.diskCount = diskCount;
        d.header.recordCount = diskCount;
        d.finishKeys(*this, false);
        return st;
    }
    d.file.endUndo();
    d.finishKeys(*this, true);
    d.count = 0;
    d.recordDirty = false;
    d.recno = 0;
    KES_RETURN_IF_ERROR(d.file.truncate(d.header.headerLength + 1));
    if (d.memo) {
        std::uint32_t first = d.memo->firstBlock();
        std::uint64_t size = std::max<std::uint64_t>(
            memo::kFptHeaderSize, static_cast<std::uint64_t>(first) * d.memo->blockSize());
        KES_RETURN_IF_ERROR(d.memo->restore(size, first));
    }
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
    Result<bool> locked = tryOpenModeLock(*out, true);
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
    // The packed files stand in for the table while the indexes are rebuilt from them beside
    // their own files; table, memo and indexes are then committed together.
    io::File oldFile = std::move(d.file);
    std::unique_ptr<memo::MemoFile> oldMemo = std::move(d.memo);
    const dbf::Header oldHeader = d.header;
    const std::uint32_t oldCount = d.diskCount;
    d.file = std::move(*out);
    d.memo = std::move(newMemo);
    d.header.recordCount = live;
    d.header.year = h.year;
    d.header.month = h.month;
    d.header.day = h.day;
    d.diskCount = live;
    d.count = live;
    d.invalidateCache();
    d.recno = 0;
    std::vector<std::pair<std::string, std::string>> renames;
    if (d.memo) renames.emplace_back(tmpMemo, d.memoPath);
    for (IndexMaintainer* m : d.maintainers) {
        st = m->preparePack(*this, renames);
        if (!st.ok()) break;
    }
    if (!st.ok()) {
        // Back to the table as it was; nothing of the pack is left.
        d.file = std::move(oldFile);
        d.memo = std::move(oldMemo);
        d.header = oldHeader;
        d.diskCount = oldCount;
        d.count = oldCount;
        d.invalidateCache();
        d.recno = 0;
        (void)io::removeFile(tmpDbf);
        for (const auto& [from, to] : renames) (void)io::removeFile(from);
        return st;
    }
    renames.emplace_back(tmpDbf, d.path);
    st = commitRewrite(d.path, renames);
    if (!st.ok()) {
        d.broken = st;
        return st;
    }
    oldFile.close();
    oldMemo.reset();
    if (d.memo) {
        const dbf::MemoKind kind = d.memo->kind();
        d.memo.reset();
        Result<std::unique_ptr<memo::MemoFile>> m = memo::MemoFile::open(d.memoPath, kind, true);
        if (!m) {
            d.broken = m.status();
            return m.status();
        }
        d.memo = std::move(*m);
    }
    for (IndexMaintainer* m : d.maintainers) KES_RETURN_IF_ERROR(m->afterPack(*this));
    return {};
}

}  // namespace engine
