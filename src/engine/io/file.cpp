// POSIX implementation (Linux: OFD byte-range locks). file_windows.cpp is the Windows one.
#include "engine/io/file.h"

#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace engine::io {
namespace {

thread_local int tLastOsError = 0;

Error osError(int number, std::string_view path, int osErr, std::string_view what) {
    tLastOsError = osErr;
    std::string detail = std::string(what) + ": " + std::strerror(osErr);
    return makeErrorDetail(number, path, detail);
}

Error openError(std::string_view path, int osErr) {
    switch (osErr) {
        case ENOENT:
            return osError(err::kFileNotFound, path, osErr, "open");
        case ENOTDIR:
        case ENAMETOOLONG:
        case EISDIR:
            return osError(err::kInvalidPath, path, osErr, "open");
        case EACCES:
        case EPERM:
        case EROFS:
            return osError(err::kAccessDenied, path, osErr, "open");
        default:
            return osError(err::kAccessDenied, path, osErr, "open");
    }
}

// Byte-range lock through an OFD lock, so locks belong to the handle and not to the process.
int setOfdLock(int fd, short type, std::uint64_t offset, std::uint64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    return ::fcntl(fd, F_OFD_SETLK, &fl);
}

}  // namespace

int lowLevelErrorCode(int osErr) {
    switch (osErr) {
        case 0:
            return 0;
        case ENOENT:
            return 2;
        case EMFILE:
        case ENFILE:
            return 3;
        case EACCES:
        case EPERM:
        case EROFS:
        case EBUSY:
        case ETXTBSY:
        case EAGAIN:
            return 5;
        case ENOMEM:
            return 8;
        case ENOSPC:
            return 29;
        default:
            return 31;
    }
}

File::~File() { close(); }

File::File(File&& other) noexcept
    : m_fd(other.m_fd), m_writable(other.m_writable), m_path(std::move(other.m_path)) {
    other.m_fd = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        m_writable = other.m_writable;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

Result<File> File::open(std::string_view path, Access access, bool /*denyOthers*/) {
    if (path.empty()) return makeError(err::kInvalidPath);
    std::string p(path);
    int flags = O_CLOEXEC;
    switch (access) {
        case Access::Read:
            flags |= O_RDONLY;
            break;
        case Access::ReadWrite:
            flags |= O_RDWR;
            break;
        case Access::Create:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
        case Access::CreateNew:
            flags |= O_RDWR | O_CREAT | O_EXCL;
            break;
    }
    int fd = ::open(p.c_str(), flags, 0666);
    if (fd < 0) return openError(path, errno);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return osError(err::kInvalidPath, path, EISDIR, "open");
    }
    File f;
    f.m_fd = fd;
    f.m_writable = access != Access::Read;
    f.m_path = std::move(p);
    tLastOsError = 0;
    return f;
}

Result<std::size_t> File::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n =
            ::pread(m_fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return osError(err::kAccessDenied, m_path, errno, "read");
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

Status File::readExact(std::uint64_t offset, std::span<std::uint8_t> out) const {
    Result<std::size_t> n = readAt(offset, out);
    if (!n) return n.status();
    if (*n != out.size()) {
        return makeErrorDetail(
            err::kTableCorrupted, m_path,
            "short read of " + std::to_string(out.size()) + " bytes at " + std::to_string(offset));
    }
    return {};
}

Status File::writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) {
    if (!m_writable) return makeError(err::kReadOnly, m_path);
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::pwrite(m_fd, data.data() + done, data.size() - done,
                             static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return osError(err::kAccessDenied, m_path, errno, "write");
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Result<std::uint64_t> File::size() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return osError(err::kAccessDenied, m_path, errno, "stat");
    return static_cast<std::uint64_t>(st.st_size);
}

Status File::truncate(std::uint64_t size) {
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
        return osError(err::kAccessDenied, m_path, errno, "truncate");
    return {};
}

Status File::sync() {
    if (m_fd >= 0 && m_writable && ::fsync(m_fd) != 0)
        return osError(err::kAccessDenied, m_path, errno, "sync");
    return {};
}

void File::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

Result<std::uint8_t> File::readByte(std::uint64_t offset) const {
    std::uint8_t b = 0;
    KES_RETURN_IF_ERROR(readExact(offset, std::span<std::uint8_t>(&b, 1)));
    return b;
}

Status File::writeByte(std::uint64_t offset, std::uint8_t value) {
    return writeAt(offset, std::span<const std::uint8_t>(&value, 1));
}

Result<bool> File::tryLock(std::uint64_t offset, std::uint64_t length, LockKind kind) {
    short type = kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK;
    // A write lock needs a handle open for writing only with classic POSIX locks; OFD locks have
    // the same rule, so a read-only handle takes a read lock where an exclusive one was asked.
    if (!m_writable && type == F_WRLCK) type = F_RDLCK;
    while (true) {
        if (setOfdLock(m_fd, type, offset, length) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return false;
        return osError(err::kAccessDenied, m_path, errno, "lock");
    }
}

Result<bool> File::lockedElsewhere(std::uint64_t offset, std::uint64_t length,
                                   LockKind kind) const {
    struct flock fl {};
    fl.l_type = kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    while (::fcntl(m_fd, F_OFD_GETLK, &fl) != 0) {
        if (errno != EINTR) return osError(err::kAccessDenied, m_path, errno, "lock query");
    }
    return fl.l_type != F_UNLCK;
}

Status File::unlock(std::uint64_t offset, std::uint64_t length) {
    if (setOfdLock(m_fd, F_UNLCK, offset, length) != 0)
        return osError(err::kAccessDenied, m_path, errno, "unlock");
    return {};
}

int File::lastOsError() { return tLastOsError; }

int probeOpen(std::string_view path, bool readWrite) {
    std::string p(path);
    int fd = ::open(p.c_str(), (readWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return lowLevelErrorCode(errno);
    ::close(fd);
    return 0;
}

}  // namespace engine::io

#endif  // !_WIN32
