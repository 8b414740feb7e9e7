// A compact index file: a compound file (.CDX) with its tag directory and one tree per tag, or
// a single index file (.IDX) holding one tree. Tags are listed in creation order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/index/index_header.h"
#include "engine/index/page_file.h"
#include "engine/index/tag_tree.h"
#include "engine/index/tree_builder.h"

namespace engine::index {

class IndexFile {
public:
    // Fills a new tree in ascending (key, recno) order.
    using Fill = std::function<Status(TreeBuilder& builder)>;

    // Opens PATH; a header with the directory bit is a compound file, anything else a single
    // index. Fails with the corrupt-index error on a malformed header or directory.
    static Result<std::unique_ptr<IndexFile>> open(const std::string& path, bool readOnly);
    // A new, empty compound file at PATH (an existing file is replaced).
    static Result<std::unique_ptr<IndexFile>> createCompound(const std::string& path);
    // A new single index file at PATH holding the tree FILL writes.
    static Result<std::unique_ptr<IndexFile>> createSingle(const std::string& path,
                                                           IndexHeader header, std::uint8_t pad,
                                                           const Fill& fill);

    bool compound() const { return m_compound; }
    const std::string& path() const { return m_file->path(); }
    PageFile& file() { return *m_file; }

    int tagCount() const { return static_cast<int>(m_tags.size()); }
    // Upper case; for a single index the file's base name.
    const std::string& tagName(int i) const { return m_tags[i].name; }
    TagTree& tag(int i) { return *m_tags[i].tree; }
    // Index of the tag NAME (case-insensitive), -1 when none.
    int findTag(std::string_view name) const;

    // Compound files: writes a new tag NAME from FILL and enters it in the directory, replacing
    // a tag of the same name (whose pages are left unused).
    Result<int> buildTag(const std::string& name, IndexHeader header, std::uint8_t pad,
                         const Fill& fill);
    Status removeTag(std::string_view name);
    // Re-reads directory and headers (another process may have changed them).
    Status reload();
    // The same, except that a tag still in the directory reads its header again only at
    // freshen(): a change of one tag reads no other tag's header.
    Status reloadLazily();
    bool stale(int i) const { return m_tags[i].stale; }
    // Whether any tag is stale (nothing to freshen when none is).
    bool anyStale() const { return m_staleTags > 0; }
    Status freshen(int i);

private:
    struct Tag {
        std::string name;
        std::unique_ptr<TagTree> tree;
        bool stale = false;  // its header may be older than the file's
    };
    IndexFile() = default;
    Status readTags(bool lazy = false);
    Result<std::unique_ptr<TagTree>> directory();

    std::unique_ptr<PageFile> m_file;
    bool m_compound = false;
    std::vector<Tag> m_tags;
    int m_staleTags = 0;  // of m_tags
};

// Upper-case tag name of NAME, or an error when it is empty, too long or not a name.
Result<std::string> normalizeTagName(std::string_view name);

}  // namespace engine::index
