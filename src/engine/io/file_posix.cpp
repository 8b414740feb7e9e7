// POSIX backend of io::File (Linux: OFD byte-range locks, flock for the whole file).
// file_windows.cpp is the Windows one.
#include "engine/io/file.h"

#ifndef _WIN32

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstring>
#include <string>

namespace engine::io {
namespace {

Error osError(int number, std::string_view path, int osErr, std::string_view what) {
    setLastOsError(osErr);
    if (osErr == ENOSPC || osErr == EDQUOT) return makeNoRoomError(path);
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
        default:
            return osError(err::kAccessDenied, path, osErr, "open");
    }
}

// Byte-range lock through an OFD lock, so locks belong to the handle and not to the process.
int setOfdLock(int fd, int command, short type, std::uint64_t offset, std::uint64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    return ::fcntl(fd, command, &fl);
}

// Network file systems, whose clients turn flock() into a byte-range lock over the whole file:
// there it would collide with the record locks, so the open mode rests on the byte lock alone.
bool onNetworkFileSystem(int fd) {
#ifdef __linux__
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x6969UL:      // NFS
        case 0x517BUL:      // SMB
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
        case 0x564C0000UL:  // NCP
        case 0x5346414FUL:  // AFS
        case 0x00C36400UL:  // Ceph
        case 0x01021997UL:  // 9P
        case 0x65735546UL:  // FUSE (sshfs and other remote mounts)
            return true;
        default:
            return false;
    }
#else
    (void)fd;
    return false;
#endif
}

class PosixFile final : public FileBackend {
public:
    PosixFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    ~PosixFile() override {
        if (m_view) ::munmap(const_cast<std::uint8_t*>(m_view), m_viewLength);
        dropFileView();
        ::close(m_fd);
    }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        std::size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::pread(m_fd, out.data() + done, out.size() - done,
                                static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return osError(err::kAccessDenied, m_path, errno, "read");
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    Status writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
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

    Result<std::uint64_t> size() override {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) return osError(err::kAccessDenied, m_path, errno, "stat");
        return static_cast<std::uint64_t>(st.st_size);
    }

    Status truncate(std::uint64_t size) override {
        if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
            return osError(err::kAccessDenied, m_path, errno, "truncate");
        return {};
    }

    Status sync() override {
        if (::fsync(m_fd) != 0) return osError(err::kAccessDenied, m_path, errno, "sync");
        return {};
    }

    Result<bool> tryLock(std::uint64_t offset, std::uint64_t length, LockKind kind) override {
        short type = kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK;
        while (true) {
            if (setOfdLock(m_fd, F_OFD_SETLK, type, offset, length) == 0) return true;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EACCES) return false;
            return osError(err::kAccessDenied, m_path, errno, "lock");
        }
    }

    Status lockWait(std::uint64_t offset, std::uint64_t length, LockKind kind) override {
        short type = kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK;
        while (setOfdLock(m_fd, F_OFD_SETLKW, type, offset, length) != 0) {
            if (errno != EINTR) return osError(err::kAccessDenied, m_path, errno, "lock");
        }
        return {};
    }

    Status unlock(std::uint64_t offset, std::uint64_t length) override {
        if (setOfdLock(m_fd, F_OFD_SETLK, F_UNLCK, offset, length) != 0)
            return osError(err::kAccessDenied, m_path, errno, "unlock");
        return {};
    }

    Result<bool> lockedElsewhere(std::uint64_t offset, std::uint64_t length,
                                 LockKind kind) override {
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

    Result<bool> tryWholeFileLock(LockKind kind) override {
        if (onNetworkFileSystem(m_fd)) return true;
        int op = (kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
        while (::flock(m_fd, op) != 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) return false;
            // File systems without flock support: the byte lock stands alone.
            if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP) return true;
            return osError(err::kAccessDenied, m_path, errno, "flock");
        }
        return true;
    }

    void wholeFileUnlock() override { (void)::flock(m_fd, LOCK_UN); }

    FileIdentity identity() override {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) return {};
        return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }

    // A shared mapping of the file's first page(s): a load from it sees what another
    // process's write put there, without a call into the system.
    const volatile std::uint8_t* viewHead(std::size_t length) override {
        if (m_view) return length <= m_viewLength ? m_view : nullptr;
        if (length == 0 || onNetworkFileSystem(m_fd)) return nullptr;
        void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, m_fd, 0);
        if (p == MAP_FAILED) return nullptr;
        m_view = static_cast<const std::uint8_t*>(p);
        m_viewLength = length;
        return m_view;
    }

    const std::uint8_t* viewFile(std::uint64_t length) override {
        dropFileView();
        // The whole file in the address space: 64-bit processes only.
        if (sizeof(void*) < 8 || length == 0 || length > (std::uint64_t{1} << 40)) return nullptr;
        if (m_network < 0) m_network = onNetworkFileSystem(m_fd) ? 1 : 0;
        if (m_network) return nullptr;
        void* p = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, m_fd, 0);
        if (p == MAP_FAILED) return nullptr;
        m_fileView = static_cast<const std::uint8_t*>(p);
        m_fileViewLength = static_cast<std::size_t>(length);
        return m_fileView;
    }

    void dropFileView() override {
        if (m_fileView) ::munmap(const_cast<std::uint8_t*>(m_fileView), m_fileViewLength);
        m_fileView = nullptr;
        m_fileViewLength = 0;
    }

private:
    int m_fd;
    std::string m_path;
    const std::uint8_t* m_view = nullptr;
    std::size_t m_viewLength = 0;
    const std::uint8_t* m_fileView = nullptr;
    std::size_t m_fileViewLength = 0;
    int m_network = -1;  // not asked yet
};

class PosixLayer final : public FileLayer {
public:
    Result<std::unique_ptr<FileBackend>> open(const std::string& path, Access access,
                                              bool /*denyOthers*/) override {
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
        int fd = ::open(path.c_str(), flags, 0666);
        if (fd < 0) return openError(path, errno);
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            return osError(err::kInvalidPath, path, EISDIR, "open");
        }
#ifdef O_NOATIME
        // Reads leave the access time alone where we may ask it (our own files): on a table
        // that is written all the time every read would otherwise write the inode too.
        if (int fl = ::fcntl(fd, F_GETFL); fl >= 0) (void)::fcntl(fd, F_SETFL, fl | O_NOATIME);
#endif
        return std::unique_ptr<FileBackend>(std::make_unique<PosixFile>(fd, path));
    }
};

}  // namespace

FileLayer& osFileLayer() {
    // Never destroyed: a workspace that outlives main (a function's static) still closes its
    // tables, and removes a cursor's files, through it while the statics go.
    static PosixLayer* const layer = new PosixLayer;
    return *layer;
}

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

int probeOpen(std::string_view path, bool readWrite) {
    std::string p(path);
    int fd = ::open(p.c_str(), (readWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return lowLevelErrorCode(errno);
    ::close(fd);
    return 0;
}

}  // namespace engine::io

#endif  // !_WIN32
