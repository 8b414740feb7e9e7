#include "engine/io/memory_layer.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace engine::io {
namespace {

Error diskFull(const std::string& path) {
    setLastOsError(28);  // ENOSPC
    return makeNoRoomError(path);
}

class MemoryFile final : public FileBackend {
public:
    MemoryFile(std::shared_ptr<std::vector<std::uint8_t>> bytes, std::string path,
               std::uint64_t limit)
        : m_bytes(std::move(bytes)), m_path(std::move(path)), m_limit(limit) {}

    Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        const std::vector<std::uint8_t>& b = *m_bytes;
        if (offset >= b.size()) return std::size_t{0};
        std::size_t n = std::min<std::size_t>(out.size(), b.size() - offset);
        std::memcpy(out.data(), b.data() + offset, n);
        return n;
    }
    Status writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
        std::vector<std::uint8_t>& b = *m_bytes;
        if (offset + data.size() > m_limit) return diskFull(m_path);
        if (offset + data.size() > b.size()) b.resize(offset + data.size(), 0);
        if (!data.empty()) std::memcpy(b.data() + offset, data.data(), data.size());
        return {};
    }
    Result<std::uint64_t> size() override { return std::uint64_t{m_bytes->size()}; }
    Status truncate(std::uint64_t size) override {
        if (size > m_limit) return diskFull(m_path);
        m_bytes->resize(size, 0);
        return {};
    }
    Status sync() override { return {}; }
    Result<bool> tryLock(std::uint64_t, std::uint64_t, LockKind) override { return true; }
    Status lockWait(std::uint64_t, std::uint64_t, LockKind) override { return {}; }
    Status unlock(std::uint64_t, std::uint64_t) override { return {}; }
    Result<bool> lockedElsewhere(std::uint64_t, std::uint64_t, LockKind) override { return false; }
    Result<bool> tryWholeFileLock(LockKind) override { return true; }
    void wholeFileUnlock() override {}
    FileIdentity identity() override {
        return {~std::uint64_t{0}, reinterpret_cast<std::uintptr_t>(m_bytes.get())};
    }

private:
    std::shared_ptr<std::vector<std::uint8_t>> m_bytes;
    std::string m_path;
    std::uint64_t m_limit;
};

std::string dirOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

void MemoryLayer::put(const std::string& path, std::span<const std::uint8_t> bytes) {
    auto& slot = m_files[path];
    if (!slot) slot = std::make_shared<std::vector<std::uint8_t>>();
    slot->assign(bytes.begin(), bytes.end());
}

Result<std::unique_ptr<FileBackend>> MemoryLayer::open(const std::string& path, Access access,
                                                       bool) {
    auto it = m_files.find(path);
    switch (access) {
        case Access::Read:
        case Access::ReadWrite:
            if (it == m_files.end()) return makeError(err::kFileNotFound, path);
            break;
        case Access::Create:
            if (it == m_files.end()) {
                it = m_files.emplace(path, std::make_shared<std::vector<std::uint8_t>>()).first;
            } else {
                it->second->clear();
            }
            break;
        case Access::CreateNew:
            if (it != m_files.end()) return makeErrorDetail(err::kAccessDenied, path, "exists");
            it = m_files.emplace(path, std::make_shared<std::vector<std::uint8_t>>()).first;
            break;
    }
    return std::unique_ptr<FileBackend>(
        std::make_unique<MemoryFile>(it->second, path, m_maxFileBytes));
}

std::vector<DirEntry> MemoryLayer::list(const std::string& dir) {
    std::vector<DirEntry> out;
    for (const auto& [path, bytes] : m_files) {
        if (dirOf(path) != dir) continue;
        DirEntry e;
        e.name = path.substr(dir.empty() ? 0 : dir.size() + 1);
        e.size = bytes->size();
        out.push_back(std::move(e));
    }
    return out;
}

Status MemoryLayer::remove(const std::string& path) {
    m_files.erase(path);
    return {};
}

Status MemoryLayer::rename(const std::string& from, const std::string& to) {
    auto it = m_files.find(from);
    if (it == m_files.end()) return makeError(err::kFileNotFound, from);
    auto bytes = it->second;
    m_files.erase(it);
    m_files[to] = std::move(bytes);
    return {};
}

}  // namespace engine::io
