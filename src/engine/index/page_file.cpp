#include "engine/index/page_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "engine/index/bytes.h"
#include "engine/index/index_header.h"

namespace engine::index {
namespace {

constexpr off_t kLockOffset = 0x7FFFFFFE;

// One write counter per file (device and inode) shared by every handle of the process.
std::shared_ptr<std::atomic<std::uint64_t>> writeCounterOf(const struct stat& st) {
    static std::mutex mutex;
    static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<std::atomic<std::uint64_t>>> counters;
    std::lock_guard<std::mutex> lock(mutex);
    if (counters.size() >= 64) {
        // Files no handle has open any more.
        std::erase_if(counters, [](const auto& entry) { return entry.second.expired(); });
    }
    auto& slot = counters[{st.st_dev, st.st_ino}];
    auto counter = slot.lock();
    if (!counter) {
        counter = std::make_shared<std::atomic<std::uint64_t>>(0);
        slot = counter;
    }
    return counter;
}

Error osError(const std::string& path, int e) {
    if (e == ENOENT) return makeError(err::kFileNotFound, path);
    if (e == EACCES || e == EPERM || e == EROFS) return makeError(err::kAccessDenied, path);
    return makeErrorDetail(err::kAccessDenied, path, std::strerror(e));
}

}  // namespace

Result<std::unique_ptr<PageFile>> PageFile::open(const std::string& path, Mode mode) {
    int flags = O_CLOEXEC;
    switch (mode) {
        case Mode::Read:
            flags |= O_RDONLY;
            break;
        case Mode::ReadWrite:
            flags |= O_RDWR;
            break;
        case Mode::Create:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
    }
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) return osError(path, errno);
    std::unique_ptr<PageFile> f(new PageFile());
    f->m_fd = fd;
    f->m_path = path;
    f->m_writable = mode != Mode::Read;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return osError(path, errno);
    f->m_size = static_cast<std::uint64_t>(st.st_size);
    f->m_writes = writeCounterOf(st);
    f->m_writesSeen = f->m_writes->load();
    if (f->m_size >= 12) {
        auto counter = f->readCounter();
        if (counter.ok()) {
            f->m_counter = *counter;
            f->m_counterKnown = true;
        }
    }
    return f;
}

PageFile::~PageFile() {
    if (m_fd >= 0) ::close(m_fd);
}

Status PageFile::checkOffset(std::uint64_t offset, std::uint64_t len) const {
    if (offset > m_size || len > m_size - offset) {
        return corruptIndex(m_path, "offset " + std::to_string(offset) + " beyond end of file");
    }
    return {};
}

Result<const std::uint8_t*> PageFile::page(std::uint32_t offset) {
    if (offset % kPageSize != 0 || offset == kNone) {
        return corruptIndex(m_path, "page offset " + std::to_string(offset) + " not on a page");
    }
    const std::uint32_t n = offset / kPageSize;
    if (const std::uint8_t* cached = m_cache.find(n)) return cached;
    KES_RETURN_IF_ERROR(checkOffset(offset, kPageSize));
    std::uint8_t* slot = m_cache.insert(n);
    Status s = read(offset, {slot, kPageSize});
    if (!s.ok()) {
        m_cache.erase(n);
        return s;
    }
    return static_cast<const std::uint8_t*>(slot);
}

Status PageFile::read(std::uint64_t offset, std::span<std::uint8_t> out) {
    KES_RETURN_IF_ERROR(checkOffset(offset, out.size()));
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n =
            ::pread(m_fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return osError(m_path, errno);
        if (n == 0) return corruptIndex(m_path, "unexpected end of file");
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Status PageFile::write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (!m_writable) return makeError(err::kAccessDenied, m_path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(m_fd, bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return osError(m_path, errno);
        done += static_cast<std::size_t>(n);
    }
    if (offset + bytes.size() > m_size) m_size = offset + bytes.size();
    // Other handles of this process see the change; this one has seen its own writes.
    if (m_writes) m_writesSeen = ++*m_writes;
    // Keep cached pages in step with what was written.
    std::uint64_t first = offset / kPageSize * kPageSize;
    for (std::uint64_t p = first; p < offset + bytes.size(); p += kPageSize) {
        std::uint8_t* cached = m_cache.find(static_cast<std::uint32_t>(p / kPageSize));
        if (!cached) continue;
        std::uint64_t from = std::max(p, offset);
        std::uint64_t to = std::min(p + kPageSize, offset + bytes.size());
        std::memcpy(cached + (from - p), bytes.data() + (from - offset), to - from);
    }
    return {};
}

Result<std::uint32_t> PageFile::reserve(std::uint32_t count) {
    std::uint64_t at = (m_size + kPageSize - 1) / kPageSize * kPageSize;
    std::uint64_t end = at + std::uint64_t{count} * kPageSize;
    if (end >= kLockOffset) return makeErrorDetail(err::kAccessDenied, m_path, "index file full");
    m_size = end;
    return static_cast<std::uint32_t>(at);
}

Result<std::uint32_t> PageFile::append(std::uint32_t count) {
    std::uint64_t at = (m_size + kPageSize - 1) / kPageSize * kPageSize;
    if (at + std::uint64_t{count} * kPageSize >= kLockOffset) {
        return makeErrorDetail(err::kAccessDenied, m_path, "index file full");
    }
    std::vector<std::uint8_t> zeros(std::size_t{count} * kPageSize, 0);
    KES_RETURN_IF_ERROR(write(at, zeros));
    return static_cast<std::uint32_t>(at);
}

bool PageFile::takeChangeByOtherHandle() {
    if (!m_writes) return false;
    std::uint64_t now = m_writes->load();
    if (now == m_writesSeen) return false;
    m_writesSeen = now;
    m_cache.clear();
    struct stat st {};
    if (::fstat(m_fd, &st) == 0) m_size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

Status PageFile::truncate(std::uint64_t size) {
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) return osError(m_path, errno);
    m_size = size;
    m_cache.clear();
    return {};
}

Status PageFile::flush() {
    if (m_writable && ::fdatasync(m_fd) != 0) return osError(m_path, errno);
    return {};
}

Result<std::uint32_t> PageFile::readCounter() {
    std::uint8_t b[4];
    KES_RETURN_IF_ERROR(read(8, b));
    return readBe32(b);
}

Status PageFile::lock() {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockOffset;
    fl.l_len = 1;
    if (!m_writable) fl.l_type = F_RDLCK;
    while (::fcntl(m_fd, F_OFD_SETLKW, &fl) != 0) {
        if (errno != EINTR) return osError(m_path, errno);
    }
    struct stat st {};
    if (::fstat(m_fd, &st) == 0) m_size = static_cast<std::uint64_t>(st.st_size);
    auto counter = readCounter();
    if (!counter.ok()) return counter.status();
    m_sawChange = m_counterKnown && *counter != m_counter;
    if (!m_counterKnown || *counter != m_counter) m_cache.clear();
    m_counter = *counter;
    m_counterKnown = true;
    return {};
}

Status PageFile::unlock(bool changed) {
    if (changed && m_writable) {
        auto counter = readCounter();
        if (counter.ok()) {
            m_counter = *counter + 1;
            std::uint8_t b[4];
            writeBe32(b, m_counter);
            Status s = write(8, b);
            (void)s;
        }
    }
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockOffset;
    fl.l_len = 1;
    ::fcntl(m_fd, F_OFD_SETLK, &fl);
    return {};
}

}  // namespace engine::index
