// An open DBF table: its header facts, one current record buffer, typed field access, changes,
// memo access, locks, buffering and the journal that transactions roll back.
//
// Thread-safety: none; one Table is used by one thread. Every move loads the record into the
// same buffer, so views answered by record()/rawField()/textView() stay valid only until the next
// move or change.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/codepage.h"
#include "engine/base/date.h"
#include "engine/base/error.h"
#include "engine/base/value.h"
#include "engine/table/field.h"

namespace engine {

class IndexMaintainer;
namespace io {
class File;
}

struct OpenMode {
    bool exclusive = true;  // false: shared with other processes and handles
    bool readOnly = false;
    // Another handle of this process has the table open already (USE ... AGAIN) and holds its
    // open-mode lock, so none is taken for this one.
    bool again = false;
    // The header's record count must match the file even in shared use, where one record of
    // slack is otherwise allowed for another user mid-append (inspection tools).
    bool exactCount = false;
};

enum class TableVariant : std::uint8_t {
    Newer,  // version 0x30 (0x31 with autoincrement, 0x32 with V/Q/W), backlink, FPT memo
    Older,  // version 0x03, or 0xF5 with an FPT memo
    DBase,  // version 0x03, or 0x83 with a DBT memo
};

struct CreateOptions {
    TableVariant variant = TableVariant::Newer;
    std::uint8_t codepageMark = 0x03;  // 1252
    std::uint16_t memoBlockSize = 64;  // FPT block size in bytes (1..65535)
    bool deleteOnClose = false;        // temporary cursor: table and memo removed by close()
    bool overwrite = true;             // false: error 1705-style refusal when the file exists
};

// Buffering modes as the platform numbers them.
enum class Buffering : std::uint8_t {
    None = 1,
    PessimisticRow = 2,
    OptimisticRow = 3,
    PessimisticTable = 4,
    OptimisticTable = 5,
};

class Table {
public:
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Opens PATH (the memo file beside it when the header says there is one). Errors: 1 missing
    // file, 15 not a table (with detail), 41 memo file missing or invalid, 108 in use by another
    // process (exclusive open while others have it, or the reverse), 1705 access denied.
    // A file that may only be read, or a layout this engine reads but does not write (dBASE
    // II), opens read-only. An interrupted pack of the table is completed first.
    static Result<std::unique_ptr<Table>> open(std::string_view path, OpenMode mode = {});
    // Creates an empty table (and memo file when a field needs one) and opens it exclusively.
    // An existing file is replaced unless someone has it open (error 108).
    static Result<std::unique_ptr<Table>> create(std::string_view path,
                                                 std::span<const FieldSpec> fields,
                                                 const CreateOptions& options = {});
    // Commits what is buffered, flushes, releases locks and closes the files. Safe to call
    // twice.
    Status close();

    // ---- identity and header facts
    const std::string& path() const;  // absolute path of the DBF
    std::string dbfName() const;      // upper-case full path, as DBF() answers it
    std::string memoPath() const;     // "" when the table has no memo file
    std::string baseName() const;     // file name without extension, upper case
    bool exclusive() const;
    bool readOnly() const;
    std::uint8_t version() const;
    TableVariant variant() const;
    std::uint8_t codepageMark() const;
    int codepage() const;  // Windows/DOS code page number of the mark, 0 when unmarked
    // The code page of the table's text: the mark's, the session's when it has none
    // (text::codepageOfTable).
    int textCodepage() const;
    std::uint16_t headerLength() const;
    std::uint16_t recordLength() const;
    // Records in the table, deleted ones and pending buffered appends included.
    std::uint32_t recordCount() const;
    std::uint8_t tableFlags() const;
    CivilDate lastUpdate() const;
    bool hasMemo() const;
    std::uint16_t memoBlockSize() const;  // 0 without memo
    // Bit 0x01 of the flags byte: a structural index exists. setStructuralIndexFlag writes the
    // byte to disk at once (exclusive or not; the reindex repair relies on that).
    bool structuralIndexFlag() const;
    Status setStructuralIndexFlag(bool on);
    // Re-reads the record count from disk (shared mode, or a table open AGAIN under another
    // handle of this process: others may have appended).
    Status refresh();
    // Stamps the work area number into the errors this table returns (0 = none).
    void setWorkArea(int area);
    // Writes every change at once and reads every record from disk (no read cache, no append
    // run). Shared tables always work so; the session switches it on when a table is open
    // AGAIN in this process under another handle.
    Status setWriteThrough(bool on);

    // ---- fields
    // User fields in order; the hidden _NullFlags field is not among them.
    const std::vector<Field>& fields() const;
    int fieldCount() const;
    // Index of NAME (case-insensitive) or -1.
    int fieldIndex(std::string_view name) const;
    // As fieldIndex, error 12 naming the field when it is missing.
    Result<int> requireField(std::string_view name) const;

    // ---- current record
    // 0 before the first move; recordCount()+1 on the phantom (EOF) record.
    std::uint32_t recno() const;
    bool atPhantom() const;
    // Loads record RECNO into the buffer (committing a row buffer first). RECNO may be
    // recordCount()+1, which loads the blank phantom record. Error 5 outside 1..count+1.
    Status goTo(std::uint32_t recno);
    // A read step (a relation positioning its child): within it, moving again to the current
    // record, read from disk in the step and unchanged since, keeps it instead of reading it
    // from disk a second time. Steps nest; ReadStep holds one for its life.
    void beginReadStep();
    void endReadStep();
    class ReadStep {
    public:
        explicit ReadStep(Table& t) : m_table(t) { t.beginReadStep(); }
        ~ReadStep() { m_table.endReadStep(); }
        ReadStep(const ReadStep&) = delete;
        ReadStep& operator=(const ReadStep&) = delete;

    private:
        Table& m_table;
    };
    // The raw bytes of the current record; byte 0 is the deletion mark.
    std::span<const std::uint8_t> record() const;
    bool isDeleted() const;
    // The bytes of field INDEX in the current record. REQUIRES: 0 <= index < fieldCount()
    std::span<const std::uint8_t> rawField(int index) const;
    // C, V, Q: the value's bytes without copying (C full width, V/Q their stored length).
    std::string_view textView(int index) const;
    bool isNull(int index) const;
    // Where the null bit of field INDEX lies in the record: the byte's offset and the bit's
    // mask; mask 0 when the field cannot be null.
    void nullBitAt(int index, std::uint32_t& offset, std::uint8_t& mask) const;
    // A number no other Table object of this process has had: tells a table apart from one
    // opened later at the same address.
    std::uint64_t serial() const { return m_serial; }
    // N, F, B, I, Y fields: the number without building a Value (scans, sums). False for other
    // types; a null or blank field answers 0.
    bool numberAt(int index, double& out) const;
    // The typed value; memo fields are read from the memo file (text as Character, binary
    // fields as Binary). Blank fields decode to their type's empty value.
    Result<Value> value(int index) const;
    Result<Value> value(std::string_view fieldName) const;
    // Value of field INDEX decoded from another image of a record of this table (OLDVAL).
    Result<Value> valueIn(std::span<const std::uint8_t> image, int index) const;
    // The record as stored on disk now (for buffered tables: before pending changes).
    Result<std::vector<std::uint8_t>> diskImage(std::uint32_t recno) const;

    // ---- changes (error 111 on a read-only table, 5 on the phantom record)
    // Type-checked: 9 on a type mismatch, 39 when a number does not fit its field (the field
    // keeps its old value), 1581 for null into a field without null support. Text longer than a C,
    // V or Q field is cut to its width. Memo fields take Character or Binary.
    Status setValue(int index, const Value& v);
    Status setValue(std::string_view fieldName, const Value& v);
    // Several fields of the current record (field index, value) as one change, checked as
    // setValue checks one: every value goes into the record and its memos into new blocks
    // before the record is written, once, with its keys; any failure leaves record, memo file
    // and indexes as they were. Other processes read the record old or new.
    using FieldValue = std::pair<int, Value>;
    Status setValues(std::span<const FieldValue> values);
    // Appends a record holding VALUES (other fields blank, autoincrement fields their next
    // value) as one change, and makes it current: after a failure the table, its memo file and
    // its indexes are as they were. Buffered: the row is appended to the buffer with its values.
    Status appendValues(std::span<const FieldValue> values);
    // Appends a blank record (autoincrement fields take their next value) and makes it current.
    Status appendBlank();
    Status deleteRecord();
    Status recall();
    // Writes the current record, pending appends and the header to the files (the OS's cache).
    Status flush();
    // flush(), then forces table and memo file to the disk.
    Status sync();
    // Remove all records / all deleted records. REQUIRES exclusive use (else error 110), no
    // buffered changes and no open transaction (error 11).
    // Both write the new table (and memo file, and the indexes of the maintainers) beside the
    // originals, sync them and rename them over the originals, so a crash leaves one complete
    // table with its indexes.
    Status zap();
    Status pack();

    // ---- text for callers, in UTF-8 (table_text.cpp): the one place where a field's text meets
    // the code-page codec. Fields with the binary flag and binary types are never converted.
    // The code page field INDEX's text is in: textCodepage(), or text::kRaw.
    int fieldCodepage(int index) const;
    // value(), with a Character value's text in UTF-8.
    Result<Value> textValue(int index) const;
    // setValue() of V whose text is UTF-8. Error 11 naming the field when the text is not UTF-8
    // or holds a character the table's code page has no place for; the field is then unchanged.
    Status setTextValue(int index, const Value& v);
    // V with its text in the code page of field INDEX (the same check, nothing written).
    Result<Value> storedForm(int index, Value v) const;

    // ---- memo access of the current record
    Result<std::string> memoBytes(int index) const;
    Status setMemoBytes(int index, std::string_view bytes);

    // ---- locks (shared mode; in exclusive mode they always succeed)
    // Try once; false when another user holds it.
    Result<bool> lockRecord(std::uint32_t recno);
    Status unlockRecord(std::uint32_t recno);
    Result<bool> lockFile();
    // The header lock ("record 0") other engines take to append and to read the record count.
    Result<bool> lockHeader();
    Status unlockHeader();
    Status unlockAll();
    bool isRecordLocked(std::uint32_t recno) const;
    bool isFileLocked() const;
    // Whether this handle holds any record lock.
    bool holdsRecordLocks() const;
    // A sweep over a table this handle holds whole (lockFile, shared use): changes that move no
    // key may reach the file in runs of neighbouring records, each run written as one change,
    // at the latest at flush(), when the table lock goes and at close (table_write_run.cpp).
    // Other programs see such a change when its run is written.
    void setCollectWrites(bool on);
    // How long automatic locks (replace, append, commit, and the index lock their keys take)
    // retry before errors 109/108.
    void setLockWait(int milliseconds);
    // The table's files are a scratch copy that another commit will put in place (and sync):
    // PACK and ZAP then write and commit the copy without forcing anything to the disk, and
    // without a rewrite marker (a copy cut short is discarded whole).
    void setScratch(bool scratch);
    bool scratch() const;
    int lockWait() const;

    // The table's file, for readers of whole blocks of records (an index build). REQUIRES:
    // flush() first, so the file holds every record.
    const io::File& file() const;

    // ---- index maintenance; MAINTAINER must stay live until removed
    void addMaintainer(IndexMaintainer* maintainer);
    void removeMaintainer(IndexMaintainer* maintainer);

    // ---- buffering
    Buffering buffering() const;
    // Table buffering needs MULTILOCKS ON (checked by the session). Switching commits nothing:
    // error when changes are pending.
    Status setBuffering(Buffering mode);
    bool hasPendingChanges() const;
    // Writes pending changes: the current row, or all rows when ALL_ROWS (table buffering).
    // With FORCE false a row changed on disk since it was buffered gives error 1585.
    Status commitBuffer(bool allRows, bool force);
    // Drops pending changes; answers the number of records reverted.
    Result<int> revertBuffer(bool allRows);
    // OLDVAL: the value as it was before buffered changes (error 1586 without buffering).
    Result<Value> oldValue(int index) const;

    // ---- journal for transactions: each level keeps the before-images of what it changed
    void beginJournal();
    // Restores everything changed since the innermost beginJournal and ends that level.
    Status rollbackJournal();
    // Ends the innermost level; its changes become part of the enclosing one (or permanent).
    // An error when the outermost level's change journal cannot be closed: the transaction is
    // then taken back when the table is next opened, and nothing more is written to it.
    Status endJournal();
    int journalDepth() const;

    struct Impl;

private:
    Table();
    // The rest of open() once FILE is open and locked as MODE says; create() hands over the
    // file it made, still locked, so no other handle gets in between.
    static Result<std::unique_ptr<Table>> fromLockedFile(std::string path, io::File&& file,
                                                         OpenMode mode);
    std::unique_ptr<Impl> m_impl;
    std::uint64_t m_serial;
};

// The byte of a table file that every handle holds locked while it has the table open: shared
// for shared use, exclusive for exclusive use. Holding it exclusively keeps every other handle
// out, which is how a low-level writer makes sure it has the table to itself.
inline constexpr std::uint64_t kTableOpenModeLock = 0x7FFFFFFF;

// Takes the open mode of a table file in both forms other programs use: the byte lock at
// kTableOpenModeLock and, on Linux, flock() of the whole file (shared for shared use,
// exclusive for exclusive use). On network file systems, whose clients turn flock() into a
// byte-range lock over the whole file that would collide with record locks, the byte lock
// stands alone. Answers false, holding neither, when another handle holds the table in a
// conflicting way in either form.
Result<bool> tryOpenModeLock(io::File& file, bool exclusive);
void releaseOpenModeLock(io::File& file);

// Whether some handle other than the caller's own has the table at PATH open, shared or
// exclusive (the open-mode locks other engines see). Nothing is locked or changed. Tables this
// process opened count as well: close them first. Error 1 when the file does not exist.
Result<bool> tableInUseElsewhere(std::string_view path);

// The Windows/DOS code page of a code-page mark (0 for 0x00 or an unknown mark), and the mark
// of a code page (0 when it has none).
using text::codepageOfMark;
using text::markOfCodepage;

}  // namespace engine
