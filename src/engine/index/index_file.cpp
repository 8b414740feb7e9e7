#include "engine/index/index_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "engine/base/ascii.h"

namespace engine::index {

namespace {

constexpr int kTagNameLength = 10;

std::string baseNameOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.resize(dot);
    return upperAscii(name);
}

IndexHeader directoryHeader() {
    IndexHeader h;
    h.root = kHeaderSize;
    h.keyLength = kTagNameLength;
    h.options = option::kCompact | option::kCompound | option::kDirectory;
    return h;
}

}  // namespace

Result<std::string> normalizeTagName(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    if (name.empty() || name.size() > kTagNameLength) {
        return makeErrorDetail(err::kInvalidArgument, name, "tag names have 1 to 10 characters");
    }
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        // Names as the platform stores them: other writers put blanks inside ("FIRST NAME").
        if (!(std::isalnum(u) || c == '_' || c == ' ' || u >= 0x80)) {
            return makeErrorDetail(err::kInvalidArgument, name, "not a valid tag name");
        }
    }
    return upperAscii(name);
}

Result<std::unique_ptr<IndexFile>> IndexFile::open(const std::string& path, bool readOnly) {
    auto file = PageFile::open(path, readOnly ? PageFile::Mode::Read : PageFile::Mode::ReadWrite);
    if (!file.ok()) return file.status();
    std::unique_ptr<IndexFile> f(new IndexFile());
    f->m_file = std::move(*file);
    KES_RETURN_IF_ERROR(f->readTags());
    return f;
}

Result<std::unique_ptr<TagTree>> IndexFile::directory() {
    std::vector<std::uint8_t> b(kHeaderSize);
    KES_RETURN_IF_ERROR(m_file->read(0, b));
    auto h = parseHeader(b, m_file->path());
    if (!h.ok()) return h.status();
    auto t = std::make_unique<TagTree>(*m_file, 0, std::move(*h));
    t->setPad(0x20);
    return t;
}

Status IndexFile::readTags(bool lazy) {
    // However the reading ends, the stale tags are counted as they are then.
    struct Count {
        IndexFile& f;
        ~Count() {
            f.m_staleTags = 0;
            for (const Tag& t : f.m_tags) f.m_staleTags += t.stale ? 1 : 0;
        }
    } count{*this};
    std::vector<Tag> old;
    old.swap(m_tags);
    std::vector<std::uint8_t> b(kHeaderSize);
    // Through the cache: the index lock has just read it when another writer changed it.
    for (std::uint32_t at = 0; at < kHeaderSize; at += kPageSize) {
        auto page = m_file->page(at);
        if (!page.ok()) return page.status();
        std::memcpy(b.data() + at, *page, kPageSize);
    }
    auto h = parseHeader(b, m_file->path());
    if (!h.ok()) return h.status();
    m_compound = (h->options & option::kDirectory) != 0;
    if (!m_compound && !(h->options & option::kCompact)) {
        // The old uncompressed single index has another page layout.
        return corruptIndex(m_file->path(), "not a compact index (old single-index format)");
    }
    if (!m_compound) {
        if (!old.empty() && old.front().tree) {
            if (lazy) {
                old.front().stale = true;
            } else {
                KES_RETURN_IF_ERROR(old.front().tree->reload());
                old.front().stale = false;
            }
            m_tags.push_back(std::move(old.front()));
        } else {
            m_tags.push_back(Tag{baseNameOf(m_file->path()),
                                 std::make_unique<TagTree>(*m_file, 0, std::move(*h))});
        }
        return {};
    }
    if (h->keyLength != kTagNameLength) {
        return corruptIndex(m_file->path(), "tag directory key length is not 10");
    }
    TagTree dir(*m_file, 0, std::move(*h));
    dir.setPad(0x20);
    std::map<std::uint32_t, std::string> byOffset;
    Cursor c;
    KES_RETURN_IF_ERROR(dir.first(c));
    std::uint64_t guard = m_file->size() / kPageSize * 64 + 64;
    while (c.valid()) {
        if (guard-- == 0) return corruptIndex(m_file->path(), "tag directory loops");
        auto key = c.key();
        std::string name(reinterpret_cast<const char*>(key.data()), key.size());
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
        std::uint32_t off = c.recno();
        if (off % kPageSize != 0 || off < kHeaderSize ||
            std::uint64_t{off} + kHeaderSize > m_file->size()) {
            return corruptIndex(m_file->path(), "tag " + name + " header outside the file");
        }
        byOffset[off] = upperAscii(name);
        KES_RETURN_IF_ERROR(dir.next(c));
    }
    for (auto& [off, name] : byOffset) {
        // A tree that is still there keeps its object, so references to it stay valid; it
        // reads its header again itself.
        std::unique_ptr<TagTree> tree;
        bool stale = false;
        for (Tag& o : old) {
            if (o.tree && o.name == name && o.tree->headerOffset() == off) {
                tree = std::move(o.tree);
                stale = o.stale;
            }
        }
        if (tree && lazy) {
            stale = true;
        } else if (tree) {
            KES_RETURN_IF_ERROR(tree->reload());
            stale = false;
        } else {
            KES_RETURN_IF_ERROR(m_file->read(off, b));
            auto th = parseHeader(b, m_file->path());
            if (!th.ok()) return th.status();
            tree = std::make_unique<TagTree>(*m_file, off, std::move(*th));
        }
        m_tags.push_back(Tag{name, std::move(tree), stale});
    }
    return {};
}

Status IndexFile::reload() { return readTags(); }

Status IndexFile::reloadLazily() { return readTags(true); }

Status IndexFile::freshen(int i) {
    Tag& t = m_tags[i];
    if (!t.stale) return {};
    KES_RETURN_IF_ERROR(t.tree->reload());
    t.stale = false;
    --m_staleTags;
    return {};
}

int IndexFile::findTag(std::string_view name) const {
    std::string u = upperAscii(name);
    while (!u.empty() && u.back() == ' ') u.pop_back();
    for (int i = 0; i < tagCount(); ++i) {
        if (m_tags[i].name == u) return i;
    }
    return -1;
}

Result<std::unique_ptr<IndexFile>> IndexFile::createCompound(const std::string& path) {
    auto file = PageFile::open(path, PageFile::Mode::Create);
    if (!file.ok()) return file.status();
    std::unique_ptr<IndexFile> f(new IndexFile());
    f->m_file = std::move(*file);
    auto header = serializeHeader(directoryHeader());
    KES_RETURN_IF_ERROR(f->m_file->write(0, header));
    Node root;
    root.keyLength = kTagNameLength;
    root.attributes = attr::kRoot | attr::kLeaf;
    std::vector<std::uint8_t> page(kPageSize);
    encodeLeaf(root, 0x20, page);
    KES_RETURN_IF_ERROR(f->m_file->write(kHeaderSize, page));
    f->m_compound = true;
    return f;
}

Result<std::unique_ptr<IndexFile>> IndexFile::createSingle(const std::string& path,
                                                           IndexHeader header, std::uint8_t pad,
                                                           const Fill& fill) {
    auto file = PageFile::open(path, PageFile::Mode::Create);
    if (!file.ok()) return file.status();
    std::unique_ptr<IndexFile> f(new IndexFile());
    f->m_file = std::move(*file);
    header.options = static_cast<std::uint8_t>((header.options | option::kCompact) &
                                               ~(option::kCompound | option::kDirectory));
    auto reserved = f->m_file->reserve(2);
    if (!reserved.ok()) return reserved.status();
    TreeBuilder builder(*f->m_file, header.keyLength, pad);
    KES_RETURN_IF_ERROR(fill(builder));
    auto root = builder.finish();
    if (!root.ok()) return root.status();
    header.root = *root;
    KES_RETURN_IF_ERROR(f->m_file->write(0, serializeHeader(header)));
    KES_RETURN_IF_ERROR(f->readTags());
    f->m_tags.front().tree->setPad(pad);
    return f;
}

Result<int> IndexFile::buildTag(const std::string& name, IndexHeader header, std::uint8_t pad,
                                const Fill& fill) {
    if (!m_compound) return makeErrorDetail(err::kInvalidArgument, path(), "not a compound index");
    auto tagName = normalizeTagName(name);
    if (!tagName.ok()) return tagName.status();
    header.options = static_cast<std::uint8_t>(
        (header.options | option::kCompact | option::kCompound) & ~option::kDirectory);
    auto at = m_file->reserve(2);
    if (!at.ok()) return at.status();
    TreeBuilder builder(*m_file, header.keyLength, pad);
    KES_RETURN_IF_ERROR(fill(builder));
    auto root = builder.finish();
    if (!root.ok()) return root.status();
    header.root = *root;
    KES_RETURN_IF_ERROR(m_file->write(*at, serializeHeader(header)));
    // Enter the tag in the directory, dropping an older tag of that name.
    auto dir = directory();
    if (!dir.ok()) return dir.status();
    std::vector<std::uint8_t> key(kTagNameLength, ' ');
    std::memcpy(key.data(), tagName->data(), tagName->size());
    int existing = findTag(*tagName);
    if (existing >= 0) {
        KES_RETURN_IF_ERROR((*dir)->remove(key, m_tags[existing].tree->headerOffset()));
    }
    KES_RETURN_IF_ERROR((*dir)->insert(key, *at));
    KES_RETURN_IF_ERROR(readTags());
    int i = findTag(*tagName);
    if (i < 0) return corruptIndex(path(), "new tag is missing from the directory");
    m_tags[i].tree->setPad(pad);
    return i;
}

Status IndexFile::removeTag(std::string_view name) {
    int i = findTag(name);
    if (i < 0) return makeError(err::kTagNotFound, name);
    if (!m_compound) return makeErrorDetail(err::kInvalidArgument, path(), "not a compound index");
    auto dir = directory();
    if (!dir.ok()) return dir.status();
    std::vector<std::uint8_t> key(kTagNameLength, ' ');
    std::memcpy(key.data(), m_tags[i].name.data(),
                std::min<std::size_t>(10, m_tags[i].name.size()));
    KES_RETURN_IF_ERROR((*dir)->remove(key, m_tags[i].tree->headerOffset()));
    return readTags();
}

}  // namespace engine::index
