// PACK and ZAP. Both write the table anew beside the old files: pack its live records (and
// their memos, compacted), zap none; the indexes are rebuilt from the new files, and table,
// memo and indexes are committed together through pack_files.h, so a crash or a failure leaves
// the old or the new table complete, with indexes that match it.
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

Status Table::zap() { return m_impl->rewrite(*this, false); }

Status Table::pack() { return m_impl->rewrite(*this, true); }

Status Table::Impl::rewrite(Table& t, bool keepLive) {
    Impl& d = *this;
    KES_RETURN_IF_ERROR(needExclusive(d));
    KES_RETURN_IF_ERROR(t.flush());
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
    for (std::uint32_t n = 1; keepLive && n <= d.diskCount; ++n) {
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
    if (st.ok() && !d.scratch) st = out->sync();
    if (st.ok() && newMemo && !d.scratch) st = newMemo->sync();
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
    d.dropView();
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
        st = m->preparePack(t, renames);
        if (!st.ok()) break;
    }
    if (!st.ok()) {
        // Back to the table as it was; nothing of the pack is left.
        d.dropView();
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
#ifdef _WIN32
    // Windows renames nothing over a file that is open.
    oldFile.close();
    oldMemo.reset();
#endif
    st = d.scratch ? renameScratch(renames) : commitRewrite(d.path, renames);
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
    for (IndexMaintainer* m : d.maintainers) KES_RETURN_IF_ERROR(m->afterPack(t));
    return {};
}

}  // namespace engine
