// A file layer whose files live in memory, with the names of fs.h answered from them: a fuzzer
// runs tables through the engine without touching the disk. Every lock is granted (the layer
// is for one handle at a time); file names compare as given, directories are the text before
// the last slash. Files in memory are not sparse: a file holds at most the layer's limit (64 MiB
// unless given), and a write past it (an offset from a damaged header) answers a full disk
// instead of filling the memory with zeros.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/io/file.h"
#include "engine/io/fs.h"

namespace engine::io {

class MemoryLayer final : public FileLayer, public FileNames {
public:
    explicit MemoryLayer(std::uint64_t maxFileBytes = std::uint64_t{64} << 20)
        : m_maxFileBytes(maxFileBytes) {}
    // Makes PATH a file holding BYTES (replacing what it held).
    void put(const std::string& path, std::span<const std::uint8_t> bytes);
    void clear() { m_files.clear(); }

    Result<std::unique_ptr<FileBackend>> open(const std::string& path, Access access,
                                              bool denyOthers) override;
    FileNames* names() override { return this; }

    bool exists(const std::string& path) override { return m_files.count(path) != 0; }
    std::vector<DirEntry> list(const std::string& dir) override;
    Status remove(const std::string& path) override;
    Status rename(const std::string& from, const std::string& to) override;

private:
    std::map<std::string, std::shared_ptr<std::vector<std::uint8_t>>> m_files;
    std::uint64_t m_maxFileBytes;
};

}  // namespace engine::io
