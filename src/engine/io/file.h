// Low-level file access for the table engine: positional reads and writes, size, sync, the
// byte-range locks that the table files share with other processes, and the undo of a change
// that failed half-way.
//
// A File is the handle the engine holds; what it does goes through a FileBackend, the one
// interface to the platform (file_posix.cpp, file_windows.cpp). Files are opened through the
// current FileLayer: the OS's, or one that tests put in place to inject faults
// (fault_layer.h).
//
// On Linux the byte-range locks are open-file-description (OFD) locks: they belong to the
// handle, so two Files in one process conflict exactly as two processes do.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"

namespace engine::io {

enum class Access : std::uint8_t {
    Read,       // open an existing file for reading
    ReadWrite,  // open an existing file for reading and writing
    Create,     // create (or truncate) a file for reading and writing
    CreateNew,  // create a file that must not exist yet, for reading and writing
};

enum class LockKind : std::uint8_t { Shared, Exclusive };

// The low-level error code of the platform's file functions for an OS error number:
// 2 file not found, 3 no file handles available, 5 access denied, 8 out of memory,
// 29 disk full, 31 general failure (could not open).
int lowLevelErrorCode(int osError);

// Which file this is, across handles of the process (device and file number).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// One open file as the platform (or a test's stand-in) provides it. Errors carry the file's
// path and the OS reason.
class FileBackend {
public:
    virtual ~FileBackend() = default;
    // Up to out.size() bytes at OFFSET; the count read (short at end of file).
    virtual Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
    // All of DATA at OFFSET, or an error; after an error part of DATA may be in the file.
    virtual Status writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
    virtual Result<std::uint64_t> size() = 0;
    virtual Status truncate(std::uint64_t size) = 0;
    virtual Status sync() = 0;
    virtual Result<bool> tryLock(std::uint64_t offset, std::uint64_t length, LockKind kind) = 0;
    // Waits until the lock is granted.
    virtual Status lockWait(std::uint64_t offset, std::uint64_t length, LockKind kind) = 0;
    virtual Status unlock(std::uint64_t offset, std::uint64_t length) = 0;
    virtual Result<bool> lockedElsewhere(std::uint64_t offset, std::uint64_t length,
                                         LockKind kind) = 0;
    // The lock on the whole file that other programs take for their open mode (flock on
    // Linux). Answers true without locking where the platform has none or where it would
    // collide with byte-range locks (network file systems).
    virtual Result<bool> tryWholeFileLock(LockKind kind) = 0;
    virtual void wholeFileUnlock() = 0;
    virtual FileIdentity identity() = 0;
    // The first LENGTH bytes of the file as the system's cache holds them, read-only and kept
    // in step with every process's writes, for as long as the handle lives; nullptr where the
    // platform gives no such view (a network file system, whose cache only locks keep fresh).
    virtual const volatile std::uint8_t* viewHead(std::size_t length) {
        (void)length;
        return nullptr;
    }
    // A read-only view of the file's first LENGTH bytes (they may reach past its end), kept in
    // step with every process's writes like viewHead's, made anew by each call: the view an
    // earlier call answered is gone. nullptr where the platform gives none (a network file
    // system, a layer that stands in for the system). Bytes past the file's end are read only
    // through copyFromView (view_copy.h).
    virtual const std::uint8_t* viewFile(std::uint64_t length) {
        (void)length;
        return nullptr;
    }
    virtual void dropFileView() {}
};

class FileNames;

// Opens files. REQUIRES of implementations: safe to call from any thread.
class FileLayer {
public:
    virtual ~FileLayer() = default;
    // A layer that keeps its own files answers the names of fs.h; nullptr: the OS's.
    virtual FileNames* names() { return nullptr; }
    // Errors: 1 when the file does not exist, 1705 when access is denied, 202 for a bad path,
    // 108 when another program has it with share mode none (Windows).
    virtual Result<std::unique_ptr<FileBackend>> open(const std::string& path, Access access,
                                                      bool denyOthers) = 0;
    // Called before io::renameFile renames FROM; an error stops the rename.
    virtual Status beforeRename(const std::string& from) {
        (void)from;
        return {};
    }
};

// The platform's own files.
FileLayer& osFileLayer();
// The layer File::open uses: the OS's unless a test put another in place.
FileLayer& currentFileLayer();
// Puts LAYER in place for every File::open of the process (nullptr: the OS's again).
// REQUIRES: LAYER stays live while in place; no File is being opened meanwhile.
void setFileLayer(FileLayer* layer);

// Puts a layer in place for the life of the guard.
class ScopedFileLayer {
public:
    explicit ScopedFileLayer(FileLayer& layer) { setFileLayer(&layer); }
    ~ScopedFileLayer() { setFileLayer(nullptr); }
    ScopedFileLayer(const ScopedFileLayer&) = delete;
    ScopedFileLayer& operator=(const ScopedFileLayer&) = delete;
};

class File {
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept = default;
    File& operator=(File&& other) noexcept;

    // Errors: 1 when the file does not exist, 1705 when access is denied, 202 for a bad path,
    // otherwise the general number with the OS reason as detail. lastOsError() answers the
    // OS's number of the failure.
    // DENY_OTHERS: exclusive use. Windows opens with share mode none, so other programs' opens
    // fail with a sharing violation; POSIX has no share modes and relies on the open-mode locks
    // the table takes.
    static Result<File> open(std::string_view path, Access access, bool denyOthers = false);

    bool isOpen() const { return m_backend != nullptr; }
    const std::string& path() const { return m_path; }
    bool writable() const { return m_writable; }
    FileIdentity identity() const;
    // See FileBackend::viewHead. REQUIRES: the file is at least LENGTH bytes long and nobody
    // makes it shorter while the handle is open.
    const volatile std::uint8_t* viewHead(std::size_t length);
    // See FileBackend::viewFile.
    const std::uint8_t* viewFile(std::uint64_t length);
    void dropFileView();

    // Reads up to out.size() bytes at OFFSET; answers the count read (short at end of file).
    Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
    // Reads exactly out.size() bytes or fails (a short read is an error naming the file).
    Status readExact(std::uint64_t offset, std::span<std::uint8_t> out) const;
    Status writeAt(std::uint64_t offset, std::span<const std::uint8_t> data);
    // The same, from a caller that knows what the file holds there: REPLACED (as long as DATA)
    // is what an open undo keeps, without reading it back. REQUIRES: the range lies inside the
    // file and REPLACED is what it holds.
    Status writeAt(std::uint64_t offset, std::span<const std::uint8_t> data,
                   std::span<const std::uint8_t> replaced);
    // Several writes of ranges that do not overlap, done in their order. An open undo keeps
    // what each replaces (REPLACED as above, or empty), and the change's journal gets all of
    // it in one write before the first of them.
    struct Write {
        std::uint64_t offset = 0;
        std::span<const std::uint8_t> data;
        std::span<const std::uint8_t> replaced;
    };
    Status writeMany(std::span<const Write> writes);
    Result<std::uint64_t> size() const;
    Status truncate(std::uint64_t size);
    Status sync();
    void close();

    // One byte at OFFSET, as the maintenance operations patch a header.
    Result<std::uint8_t> readByte(std::uint64_t offset) const;
    Status writeByte(std::uint64_t offset, std::uint8_t value);

    // Byte-range lock of LENGTH bytes at OFFSET (offsets may lie far past the end of the file).
    // Answers false, without error, when another handle holds a conflicting lock.
    Result<bool> tryLock(std::uint64_t offset, std::uint64_t length, LockKind kind);
    // Waits until no other handle holds a conflicting lock, then takes it.
    Status lockWait(std::uint64_t offset, std::uint64_t length, LockKind kind);
    Status unlock(std::uint64_t offset, std::uint64_t length);
    // Whether another handle holds a lock in the range that a lock of KIND would conflict with.
    // Takes nothing (POSIX asks the kernel; Windows takes and releases a trial lock).
    Result<bool> lockedElsewhere(std::uint64_t offset, std::uint64_t length, LockKind kind) const;
    // The whole-file lock of other programs' open modes (see FileBackend::tryWholeFileLock).
    Result<bool> tryWholeFileLock(LockKind kind);
    void wholeFileUnlock();

    // ---- undo of a change. Between beginUndo() and endUndo() every write and truncate keeps
    // the bytes it replaces; rollbackUndo() puts the file back as it was at beginUndo(), byte
    // for byte, and ends the undo. Nesting is not supported: beginUndo() while one is open
    // keeps the outer one. Opening an undo costs nothing until the first write.
    void beginUndo();
    bool undoOpen() const { return m_undo.open; }
    Status rollbackUndo();
    void endUndo();

    // The OS error number of the last failed call on this thread (0 when none).
    static int lastOsError();

private:
    struct Undo {
        bool open = false;
        bool sized = false;          // size holds the file's size at the first write
        bool sizeJournaled = false;  // the change journal has that size
        std::uint64_t size = 0;      // bytes past it go with the truncate of a rollback
        // The replaced bytes, in the order they were kept, packed one after another in BYTES;
        // both keep their room between undos, so a change in steady use allocates nothing.
        struct Piece {
            std::uint64_t offset = 0;
            std::size_t at = 0;
            std::size_t length = 0;
        };
        std::vector<Piece> pieces;
        std::vector<std::uint8_t> bytes;
    };
    Status keepForUndo(std::uint64_t offset, std::uint64_t length);
    // Hands the change journal of the thread (change_journal.h) what a write of DATA at OFFSET
    // replaces: the undo's pieces past PIECES_BEFORE.
    // DEFER: the record waits for the journal's next write.
    Status journal(std::uint64_t offset, std::size_t piecesBefore,
                   std::span<const std::uint8_t> data, bool defer = false);
    // What an open undo and the journal keep before DATA goes to OFFSET (writeAt with
    // REPLACED).
    Status keepBefore(std::uint64_t offset, std::span<const std::uint8_t> data,
                      std::span<const std::uint8_t> replaced, bool defer);
    Status closedError() const;

    std::unique_ptr<FileBackend> m_backend;
    bool m_writable = false;
    std::string m_path;
    Undo m_undo;
};

// Low-level open as the platform's file functions report it: 0 on success, else the low-level
// code (see lowLevelErrorCode). The file is closed again at once.
int probeOpen(std::string_view path, bool readWrite);

// For backends: records the OS error number lastOsError() answers on this thread.
void setLastOsError(int osError);

}  // namespace engine::io
