// Helpers shared by the index tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/index/tag_tree.h"

namespace engine::index::testing {

using Entries = std::vector<std::pair<std::string, std::uint32_t>>;

// Every entry of TREE in ascending order; fails the test on an error.
inline Entries walk(TagTree& tree, bool backward = false) {
    Entries out;
    Cursor c;
    Status s = backward ? tree.last(c) : tree.first(c);
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message);
    while (s.ok() && c.valid()) {
        out.emplace_back(std::string(c.key().begin(), c.key().end()), c.recno());
        s = backward ? tree.prev(c) : tree.next(c);
        EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message);
    }
    if (backward) std::reverse(out.begin(), out.end());
    return out;
}

// A fresh directory removed when the object goes.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kindex-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        m_path = ::mkdtemp(buf.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace engine::index::testing
