// Helpers for the storage tests: a temporary directory removed at the end of the test, and
// whole-file reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/io/fs.h"

namespace engine::testing {

class TempDir {
public:
    TempDir() {
        Result<std::string> d = io::makeTempDirectory("kes-test-");
        EXPECT_TRUE(d.ok());
        m_path = d.ok() ? *d : std::string("/tmp");
    }
    ~TempDir() { (void)io::removeTree(m_path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return io::joinPath(m_path, name); }

private:
    std::string m_path;
};

inline std::vector<std::uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace engine::testing
