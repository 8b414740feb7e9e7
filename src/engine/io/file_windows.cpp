// Windows implementation of io::File: the share modes the family's engines use (exclusive use =
// share mode none, shared use = read and write sharing) and LockFileEx byte-range locks, which
// on Windows are mandatory and belong to the handle.
#include "engine/io/file.h"

#ifdef _WIN32

#include <windows.h>

#include <string>

namespace engine::io {
namespace {

thread_local int tLastOsError = 0;

std::wstring widen(std::string_view s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

HANDLE asHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd)); }

Error winError(int number, std::string_view path, DWORD code, std::string_view what) {
    tLastOsError = static_cast<int>(code);
    return makeErrorDetail(number, path,
                           std::string(what) + ": Windows error " + std::to_string(code));
}

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return ov;
}

}  // namespace

int lowLevelErrorCode(int osError) {
    switch (osError) {
        case 0:
            return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return 2;
        case ERROR_TOO_MANY_OPEN_FILES:
            return 3;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return 5;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return 8;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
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

Result<File> File::open(std::string_view path, Access access, bool denyOthers) {
    if (path.empty()) return makeError(err::kInvalidPath);
    DWORD desired = GENERIC_READ | (access == Access::Read ? 0 : GENERIC_WRITE);
    DWORD disposition = OPEN_EXISTING;
    if (access == Access::Create) disposition = CREATE_ALWAYS;
    if (access == Access::CreateNew) disposition = CREATE_NEW;
    DWORD share = denyOthers ? 0 : (FILE_SHARE_READ | FILE_SHARE_WRITE);
    HANDLE h = CreateFileW(widen(path).c_str(), desired, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return winError(err::kFileNotFound, path, code, "open");
        if (code == ERROR_SHARING_VIOLATION)
            return winError(err::kFileInUseByAnother, path, code, "open");
        if (code == ERROR_INVALID_NAME) return winError(err::kInvalidPath, path, code, "open");
        return winError(err::kAccessDenied, path, code, "open");
    }
    File f;
    f.m_fd = static_cast<int>(reinterpret_cast<std::intptr_t>(h));
    f.m_writable = access != Access::Read;
    f.m_path = std::string(path);
    tLastOsError = 0;
    return f;
}

Result<std::size_t> File::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        OVERLAPPED ov = at(offset + done);
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(asHandle(m_fd), out.data() + done, want, &got, &ov)) {
            DWORD code = GetLastError();
            if (code == ERROR_HANDLE_EOF) break;
            return winError(err::kAccessDenied, m_path, code, "read");
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

Status File::readExact(std::uint64_t offset, std::span<std::uint8_t> out) const {
    Result<std::size_t> n = readAt(offset, out);
    if (!n) return n.status();
    if (*n != out.size())
        return makeErrorDetail(
            err::kTableCorrupted, m_path,
            "short read of " + std::to_string(out.size()) + " bytes at " + std::to_string(offset));
    return {};
}

Status File::writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) {
    if (!m_writable) return makeError(err::kReadOnly, m_path);
    std::size_t done = 0;
    while (done < data.size()) {
        OVERLAPPED ov = at(offset + done);
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(asHandle(m_fd), data.data() + done, want, &put, &ov))
            return winError(err::kAccessDenied, m_path, GetLastError(), "write");
        done += put;
    }
    return {};
}

Result<std::uint64_t> File::size() const {
    LARGE_INTEGER li{};
    if (!GetFileSizeEx(asHandle(m_fd), &li))
        return winError(err::kAccessDenied, m_path, GetLastError(), "size");
    return static_cast<std::uint64_t>(li.QuadPart);
}

Status File::truncate(std::uint64_t size) {
    LARGE_INTEGER li{};
    li.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(asHandle(m_fd), li, nullptr, FILE_BEGIN) || !SetEndOfFile(asHandle(m_fd)))
        return winError(err::kAccessDenied, m_path, GetLastError(), "truncate");
    return {};
}

Status File::sync() {
    if (m_fd >= 0 && m_writable && !FlushFileBuffers(asHandle(m_fd)))
        return winError(err::kAccessDenied, m_path, GetLastError(), "sync");
    return {};
}

void File::close() {
    if (m_fd >= 0) {
        CloseHandle(asHandle(m_fd));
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
    OVERLAPPED ov = at(offset);
    DWORD flags =
        LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(asHandle(m_fd), flags, 0, static_cast<DWORD>(length & 0xFFFFFFFFu),
                   static_cast<DWORD>(length >> 32), &ov))
        return true;
    DWORD code = GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return false;
    return winError(err::kAccessDenied, m_path, code, "lock");
}

Result<bool> File::lockedElsewhere(std::uint64_t offset, std::uint64_t length,
                                   LockKind kind) const {
    // No query exists: a trial lock that is given back at once.
    OVERLAPPED ov = at(offset);
    DWORD flags =
        LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    DWORD low = static_cast<DWORD>(length & 0xFFFFFFFFu), high = static_cast<DWORD>(length >> 32);
    if (LockFileEx(asHandle(m_fd), flags, 0, low, high, &ov)) {
        OVERLAPPED again = at(offset);
        (void)UnlockFileEx(asHandle(m_fd), 0, low, high, &again);
        return false;
    }
    DWORD code = GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return true;
    return winError(err::kAccessDenied, m_path, code, "lock query");
}

Status File::unlock(std::uint64_t offset, std::uint64_t length) {
    OVERLAPPED ov = at(offset);
    if (!UnlockFileEx(asHandle(m_fd), 0, static_cast<DWORD>(length & 0xFFFFFFFFu),
                      static_cast<DWORD>(length >> 32), &ov))
        return winError(err::kAccessDenied, m_path, GetLastError(), "unlock");
    return {};
}

int File::lastOsError() { return tLastOsError; }

int probeOpen(std::string_view path, bool readWrite) {
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | (readWrite ? GENERIC_WRITE : 0),
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lowLevelErrorCode(static_cast<int>(GetLastError()));
    CloseHandle(h);
    return 0;
}

}  // namespace engine::io

#endif  // _WIN32
