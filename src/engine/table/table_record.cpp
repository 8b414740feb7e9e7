// Moving the current record and reading its fields.
#include <cstring>

#include "engine/table/table_impl.h"

namespace engine {

std::uint32_t Table::recno() const { return m_impl->recno; }
// The phantom position is one past the last record, where goTo hands out a blank record; in an
// empty table that is record 1.
bool Table::atPhantom() const { return m_impl->recno == m_impl->count + 1; }

Status Table::setWriteThrough(bool on) {
    Impl& d = *m_impl;
    if (!d.mode.readOnly) {
        // Everything held back goes to the file before the mode changes: the append run, then the
        // changed record, then the header whose count covers them. The cache is dropped last, so
        // later reads start from the file.
        KES_RETURN_IF_ERROR(d.flushRun());
        KES_RETURN_IF_ERROR(d.writeBack());
        if (d.headerDirty || d.appendRecords > 0) KES_RETURN_IF_ERROR(d.writeHeader());
    }
    // A shared table stays write-through even when ON is false, while againInProcess keeps the
    // plain request.
    d.writeThrough = on || d.shared();
    d.againInProcess = on;
    d.invalidateCache();
    return {};
}

Status Table::goTo(std::uint32_t n) {
    Impl& d = *m_impl;
    // Fast path of scans: a clean record served by the read cache.
    if (!d.curBuffered && !d.recordDirty && d.cacheRecords != 0 && n >= d.cacheFirst &&
        n < d.cacheFirst + d.cacheRecords && n <= d.count && d.pending.empty() &&
        d.appendRecords == 0 && !d.closed) {
        const std::size_t len = d.header.recordLength;
        // The cache holds whole records back to back: with cacheFirst 101 and 50-byte records,
        // record 103 starts at byte 100.
        std::memcpy(d.record.data(),
                    d.readCache.data() + static_cast<std::size_t>(n - d.cacheFirst) * len, len);
        d.recno = n;
        return {};
    }
    if (d.closed) return d.error(err::kNoTableOpen);
    // Staying on a record with buffered edits keeps them in the buffer.
    if (d.curBuffered && n == d.recno) return {};
    // Read from disk moments ago in this step and not touched since.
    if (d.freshRecno != 0 && n == d.freshRecno && n == d.recno && !d.curBuffered &&
        !d.recordDirty && d.pending.empty() && d.appendRecords == 0 && n <= d.count &&
        d.record == d.freshImage) {
        return {};
    }
    // Cleared before the steps that can fail, so an error on the way out leaves no image marked as
    // fresh.
    d.freshRecno = 0;
    // Edits of the record being left are settled while the buffer still holds them; an error in
    // either step returns with recno unchanged.
    KES_RETURN_IF_ERROR(d.leaveBufferedRow(*this));
    KES_RETURN_IF_ERROR(d.writeBack());
    // Other users, or other handles of this process, may have appended.
    if (d.writeThrough && n > d.count) KES_RETURN_IF_ERROR(d.readDiskHeader());
    // With 3 records, 4 is the phantom and is allowed, while 0 and 5 are refused.
    if (n < 1 || n > d.count + 1) return d.error(err::kRecordOutOfRange);
    d.recno = n;
    if (n == d.count + 1) {
        d.blankRecord(d.record);
        return {};
    }
    // A buffered edit or append hides what the file holds for that record.
    auto it = d.pending.find(n);
    if (it != d.pending.end()) {
        d.record = it->second.image;
        return {};
    }
    KES_RETURN_IF_ERROR(d.readDisk(n, d.record));
    if (d.readSteps > 0) {
        d.freshRecno = n;
        d.freshImage.assign(d.record.begin(), d.record.end());
    }
    return {};
}

void Table::beginReadStep() {
    // Steps nest: only the outermost begin and its matching end forget the fresh image, so inner
    // steps can still reuse it.
    if (m_impl->readSteps++ == 0) m_impl->freshRecno = 0;
}

void Table::endReadStep() {
    if (--m_impl->readSteps == 0) m_impl->freshRecno = 0;
}

std::span<const std::uint8_t> Table::record() const { return m_impl->record; }

bool Table::isDeleted() const {
    return !m_impl->record.empty() && m_impl->record[0] == dbf::kDeleted;
}

std::span<const std::uint8_t> Table::rawField(int index) const {
    const Field& f = m_impl->header.fields[static_cast<std::size_t>(index)];
    // The span looks into the current record buffer, so its bytes change with the next move or
    // edit. The index is not checked here.
    return std::span<const std::uint8_t>(m_impl->record).subspan(f.offset, f.length);
}

std::string_view Table::textView(int index) const {
    return dbf::fieldText(m_impl->header.fields[static_cast<std::size_t>(index)], m_impl->record,
                          m_impl->layout);
}

bool Table::isNull(int index) const {
    return dbf::fieldIsNull(m_impl->header.fields[static_cast<std::size_t>(index)], m_impl->record,
                            m_impl->layout);
}

bool Table::numberAt(int index, double& out) const {
    const Field& f = m_impl->header.fields[static_cast<std::size_t>(index)];
    out = 0;
    // A null field leaves OUT at 0; the decode into a throwaway still answers whether the field
    // reads as a number.
    if (dbf::fieldIsNull(f, m_impl->record, m_impl->layout)) {
        double ignored = 0;
        return dbf::decodeNumber(f, m_impl->record, ignored);
    }
    return dbf::decodeNumber(f, m_impl->record, out);
}

Result<Value> Table::valueIn(std::span<const std::uint8_t> image, int index) const {
    const Impl& d = *m_impl;
    if (index < 0 || index >= fieldCount()) return d.error(err::kFieldNotFound);
    if (image.size() < d.header.recordLength)
        return d.errorDetail(err::kInvalidArgument, "record image too short");
    const Field& f = d.header.fields[static_cast<std::size_t>(index)];
    if (!f.isMemo()) return dbf::decodeField(f, image, d.layout);
    // Null is settled before the block number, so a null memo needs no memo file; block 0 is
    // likewise answered as an empty value.
    if (dbf::fieldIsNull(f, image, d.layout)) return Value::nullOf(dbf::valueTypeOf(f));
    std::uint32_t block = dbf::memoBlock(f, image, d.layout);
    bool text = f.type == 'M';
    if (block == 0) return text ? Value::character({}) : Value::binary({});
    if (!d.memo) return makeErrorDetail(err::kMemoFileInvalid, d.path, "no memo file", d.workArea);
    Result<memo::MemoBlock> m = d.memo->read(block);
    if (!m) return m.status();
    return text ? Value::character(std::move(m->data)) : Value::binary(std::move(m->data));
}

Result<Value> Table::value(int index) const { return valueIn(m_impl->record, index); }

Result<Value> Table::value(std::string_view name) const {
    Result<int> i = requireField(name);
    if (!i) return i.status();
    return value(*i);
}

Result<std::vector<std::uint8_t>> Table::diskImage(std::uint32_t n) const {
    Impl& d = *m_impl;
    if (n < 1 || n > d.count) return d.error(err::kRecordOutOfRange);
    std::vector<std::uint8_t> out(d.header.recordLength);
    auto it = d.pending.find(n);
    // A buffered append has no copy in the file yet, so its disk image is a blank record. A
    // buffered edit falls through to the file's own bytes.
    if (it != d.pending.end() && it->second.appended) {
        d.blankRecord(out);
        return out;
    }
    if (n == d.recno && d.recordDirty) {
        // The disk copy lags the buffer; the current image is what has been written.
        out = d.record;
        return out;
    }
    KES_RETURN_IF_ERROR(d.readDisk(n, out));
    return out;
}

Result<std::string> Table::memoBytes(int index) const {
    Result<Value> v = value(index);
    if (!v) return v.status();
    return std::move(v->text);
}

}  // namespace engine
