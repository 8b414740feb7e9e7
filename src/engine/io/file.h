// Low-level file access for the table engine: positional reads and writes, size, sync, and the
// byte-range locks that the table files share with other processes.
//
// A File owns one OS handle. On Linux the byte-range locks are open-file-description (OFD) locks:
// they belong to this handle, so two Files in one process conflict exactly as two processes do.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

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

class File {
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    // Errors: 1 when the file does not exist, 1705 when access is denied, 202 for a bad path,
    // otherwise the general number with the OS reason as detail. lastLowLevelError() answers the
    // low-level code of the failure.
    // DENY_OTHERS: exclusive use. Windows opens with share mode none, so other programs' opens
    // fail with a sharing violation; POSIX has no share modes and relies on the open-mode lock
    // the table takes.
    static Result<File> open(std::string_view path, Access access, bool denyOthers = false);

    bool isOpen() const { return m_fd >= 0; }
    const std::string& path() const { return m_path; }
    bool writable() const { return m_writable; }

    // Reads up to out.size() bytes at OFFSET; answers the count read (short at end of file).
    Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
    // Reads exactly out.size() bytes or fails (a short read is an error naming the file).
    Status readExact(std::uint64_t offset, std::span<std::uint8_t> out) const;
    Status writeAt(std::uint64_t offset, std::span<const std::uint8_t> data);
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
    Status unlock(std::uint64_t offset, std::uint64_t length);
    // Whether another handle holds a lock in the range that a lock of KIND would conflict with.
    // Takes nothing (POSIX asks the kernel; Windows takes and releases a trial lock).
    Result<bool> lockedElsewhere(std::uint64_t offset, std::uint64_t length, LockKind kind) const;

    // The OS error number of the last failed call on this thread (0 when none).
    static int lastOsError();

private:
    int m_fd = -1;
    bool m_writable = false;
    std::string m_path;
};

// Low-level open as the platform's file functions report it: 0 on success, else the low-level
// code (see lowLevelErrorCode). The file is closed again at once.
int probeOpen(std::string_view path, bool readWrite);

}  // namespace engine::io
