// Windows backend of io::File: the share modes the family's engines use (exclusive use =
// share mode none, shared use = read and write sharing) and LockFileEx byte-range locks, which
// on Windows are mandatory and belong to the handle.
#include "engine/io/file.h"
#include "engine/io/path_text.h"

#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <string>

namespace engine::io {
namespace {

Error winError(int number, std::string_view path, DWORD code, std::string_view what) {
    setLastOsError(static_cast<int>(code));
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return makeNoRoomError(path);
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

namespace {

class WinFile final : public FileBackend {
public:
    WinFile(HANDLE h, std::string path) : m_h(h), m_path(std::move(path)) {}
    ~WinFile() override {
        if (m_view) UnmapViewOfFile(const_cast<std::uint8_t*>(m_view));
        if (m_mapping) CloseHandle(m_mapping);
        CloseHandle(m_h);
    }
    WinFile(const WinFile&) = delete;
    WinFile& operator=(const WinFile&) = delete;

    Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        std::size_t done = 0;
        while (done < out.size()) {
            OVERLAPPED ov = at(offset + done);
            DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
            DWORD got = 0;
            if (!ReadFile(m_h, out.data() + done, want, &got, &ov)) {
                DWORD code = GetLastError();
                if (code == ERROR_HANDLE_EOF) break;
                return winError(err::kAccessDenied, m_path, code, "read");
            }
            if (got == 0) break;
            done += got;
        }
        return done;
    }

    Status writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
        std::size_t done = 0;
        while (done < data.size()) {
            OVERLAPPED ov = at(offset + done);
            DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
            DWORD put = 0;
            if (!WriteFile(m_h, data.data() + done, want, &put, &ov))
                return winError(err::kAccessDenied, m_path, GetLastError(), "write");
            done += put;
        }
        return {};
    }

    Result<std::uint64_t> size() override {
        LARGE_INTEGER li{};
        if (!GetFileSizeEx(m_h, &li))
            return winError(err::kAccessDenied, m_path, GetLastError(), "size");
        return static_cast<std::uint64_t>(li.QuadPart);
    }

    Status truncate(std::uint64_t size) override {
        LARGE_INTEGER li{};
        li.QuadPart = static_cast<LONGLONG>(size);
        if (!SetFilePointerEx(m_h, li, nullptr, FILE_BEGIN) || !SetEndOfFile(m_h))
            return winError(err::kAccessDenied, m_path, GetLastError(), "truncate");
        return {};
    }

    Status sync() override {
        if (!FlushFileBuffers(m_h))
            return winError(err::kAccessDenied, m_path, GetLastError(), "sync");
        return {};
    }

    Result<bool> tryLock(std::uint64_t offset, std::uint64_t length, LockKind kind) override {
        OVERLAPPED ov = at(offset);
        DWORD flags =
            LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
        if (LockFileEx(m_h, flags, 0, static_cast<DWORD>(length & 0xFFFFFFFFu),
                       static_cast<DWORD>(length >> 32), &ov))
            return true;
        DWORD code = GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return false;
        return winError(err::kAccessDenied, m_path, code, "lock");
    }

    Status lockWait(std::uint64_t offset, std::uint64_t length, LockKind kind) override {
        OVERLAPPED ov = at(offset);
        DWORD flags = kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
        if (!LockFileEx(m_h, flags, 0, static_cast<DWORD>(length & 0xFFFFFFFFu),
                        static_cast<DWORD>(length >> 32), &ov))
            return winError(err::kAccessDenied, m_path, GetLastError(), "lock");
        return {};
    }

    Status unlock(std::uint64_t offset, std::uint64_t length) override {
        OVERLAPPED ov = at(offset);
        if (!UnlockFileEx(m_h, 0, static_cast<DWORD>(length & 0xFFFFFFFFu),
                          static_cast<DWORD>(length >> 32), &ov))
            return winError(err::kAccessDenied, m_path, GetLastError(), "unlock");
        return {};
    }

    Result<bool> lockedElsewhere(std::uint64_t offset, std::uint64_t length,
                                 LockKind kind) override {
        // No query exists: a trial lock that is given back at once.
        OVERLAPPED ov = at(offset);
        DWORD flags =
            LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
        DWORD low = static_cast<DWORD>(length & 0xFFFFFFFFu);
        DWORD high = static_cast<DWORD>(length >> 32);
        if (LockFileEx(m_h, flags, 0, low, high, &ov)) {
            OVERLAPPED again = at(offset);
            (void)UnlockFileEx(m_h, 0, low, high, &again);
            return false;
        }
        DWORD code = GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return true;
        return winError(err::kAccessDenied, m_path, code, "lock query");
    }

    // Share modes keep other programs out on Windows; there is no separate whole-file lock.
    Result<bool> tryWholeFileLock(LockKind) override { return true; }
    void wholeFileUnlock() override {}

    FileIdentity identity() override {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(m_h, &info)) return {};
        return {info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    }

    // A view of the file's first bytes, which the system keeps in step with every process's
    // writes on a local disk; none on a network drive, where only the locks keep a cache fresh.
    const volatile std::uint8_t* viewHead(std::size_t length) override {
        if (m_view) return length <= m_viewLength ? m_view : nullptr;
        if (length == 0 || m_viewAsked) return nullptr;
        m_viewAsked = true;
        if (onNetworkDrive()) return nullptr;
        m_mapping = CreateFileMappingW(m_h, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (!m_mapping) return nullptr;
        void* p = MapViewOfFile(m_mapping, FILE_MAP_READ, 0, 0, length);
        if (!p) {
            CloseHandle(m_mapping);
            m_mapping = nullptr;
            return nullptr;
        }
        m_view = static_cast<const std::uint8_t*>(p);
        m_viewLength = length;
        return m_view;
    }

private:
    bool onNetworkDrive() const {
        wchar_t name[MAX_PATH + 8];
        const DWORD n = GetFinalPathNameByHandleW(m_h, name, MAX_PATH + 8, FILE_NAME_NORMALIZED);
        if (n == 0 || n >= MAX_PATH + 8) return true;
        const std::wstring path(name, n);
        if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return true;
        if (path.size() >= 7 && path.rfind(L"\\\\?\\", 0) == 0 && path[5] == L':') {
            const std::wstring root = path.substr(4, 2) + L"\\";
            return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
        }
        return true;
    }

    HANDLE m_h;
    std::string m_path;
    HANDLE m_mapping = nullptr;
    const std::uint8_t* m_view = nullptr;
    std::size_t m_viewLength = 0;
    bool m_viewAsked = false;
};

class WinLayer final : public FileLayer {
public:
    Result<std::unique_ptr<FileBackend>> open(const std::string& path, Access access,
                                              bool denyOthers) override {
        DWORD desired = GENERIC_READ | (access == Access::Read ? 0 : GENERIC_WRITE);
        DWORD disposition = OPEN_EXISTING;
        if (access == Access::Create) disposition = CREATE_ALWAYS;
        if (access == Access::CreateNew) disposition = CREATE_NEW;
        // Shared handles let the file be renamed under them (a pack commits its new files so).
        DWORD share = denyOthers ? 0 : (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        HANDLE h = CreateFileW(widePath(path).c_str(), desired, share, nullptr, disposition,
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
        return std::unique_ptr<FileBackend>(std::make_unique<WinFile>(h, path));
    }
};

}  // namespace

FileLayer& osFileLayer() {
    // Never destroyed: a workspace that outlives main (a function's static) still closes its
    // tables, and removes a cursor's files, through it while the statics go.
    static WinLayer* const layer = new WinLayer;
    return *layer;
}

int probeOpen(std::string_view path, bool readWrite) {
    HANDLE h = CreateFileW(widePath(path).c_str(), GENERIC_READ | (readWrite ? GENERIC_WRITE : 0),
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lowLevelErrorCode(static_cast<int>(GetLastError()));
    CloseHandle(h);
    return 0;
}

}  // namespace engine::io

#endif  // _WIN32
