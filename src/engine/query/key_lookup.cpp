#include "engine/query/key_lookup.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_map>

#include "engine/index/area_indexes.h"
#include "engine/index/key_encoding.h"
#include "engine/index/tag_tree.h"
#include "engine/query/value_key.h"
#include "engine/session/session.h"
#include "engine/session/work_area.h"
#include "engine/table/table.h"

namespace engine::query {

namespace {

// An expression text as tags are matched on: upper case, blanks outside quotes dropped.
std::string normalised(std::string_view text) {
    std::string out;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            out.push_back(c);
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            out.push_back(c);
        } else if (c == '[') {
            quote = ']';
            out.push_back(c);
        } else if (c != ' ' && c != '\t') {
            out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    return out;
}

// The same expression, whether or not its field names carry the table's alias.
std::string withoutAlias(std::string text, const std::string& alias) {
    for (const std::string& prefix : {alias + ".", alias + "->"}) {
        std::size_t at = 0;
        while ((at = text.find(prefix, at)) != std::string::npos) {
            const bool startsName =
                at == 0 || !(std::isalnum(static_cast<unsigned char>(text[at - 1])) ||
                             text[at - 1] == '_' || text[at - 1] == '.');
            if (startsName) {
                text.erase(at, prefix.size());
            } else {
                at += prefix.size();
            }
        }
    }
    return text;
}

bool sameKey(std::string_view a, std::string_view b, const std::string& alias) {
    return withoutAlias(normalised(a), alias) == withoutAlias(normalised(b), alias);
}

class LookupBase : public KeyLookup {
public:
    LookupBase(WorkArea& area, bind::CompiledExpr key) : m_area(area), m_key(std::move(key)) {}

protected:
    bool skipDeleted() const { return m_area.session().settings().deleted; }

    // The key of record R, appended to OUT; false when the record is hidden or its key is null.
    Result<bool> keyOf(std::uint32_t r, std::string& out) {
        Table& t = m_area.table();
        KES_RETURN_IF_ERROR(t.goTo(r));
        if (skipDeleted() && t.isDeleted()) return false;
        KES_RETURN_IF_ERROR(m_key.evalInto(m_value));
        return appendKey(m_value, out);
    }

    WorkArea& m_area;
    bind::CompiledExpr m_key;
    Value m_value;
};

// One pass over the table, every key into a hash.
class HashLookup final : public LookupBase {
public:
    using LookupBase::LookupBase;

    Status build() {
        const std::uint32_t n = m_area.table().recordCount();
        std::string k;
        for (std::uint32_t r = 1; r <= n; ++r) {
            k.clear();
            Result<bool> has = keyOf(r, k);
            if (!has) return has.status();
            if (*has) m_rows[k].push_back(r);
        }
        return {};
    }

    Status find(const Value& key, std::vector<std::uint32_t>& out) override {
        out.clear();
        m_probe.clear();
        if (!appendKey(key, m_probe)) return {};
        auto it = m_rows.find(m_probe);
        if (it != m_rows.end()) out.assign(it->second.begin(), it->second.end());
        return {};
    }
    Result<bool> contains(const Value& key) override {
        m_probe.clear();
        if (!appendKey(key, m_probe)) return false;
        return m_rows.count(m_probe) != 0;
    }
    bool indexed() const override { return false; }

private:
    std::unordered_map<std::string, std::vector<std::uint32_t>> m_rows;
    std::string m_probe;
};

// Seeks in an open tag whose key is the lookup's expression. Entries are checked against the
// key evaluated on their record, so a key cut to the tag's length never matches wrongly.
class IndexLookup final : public LookupBase {
public:
    IndexLookup(WorkArea& area, bind::CompiledExpr key, index::AreaIndexes& indexes, int tag)
        : LookupBase(area, std::move(key)), m_indexes(indexes), m_tag(tag) {}

    Status find(const Value& key, std::vector<std::uint32_t>& out) override {
        out.clear();
        return walk(key, &out);
    }
    Result<bool> contains(const Value& key) override {
        m_hit = false;
        KES_RETURN_IF_ERROR(walk(key, nullptr));
        return m_hit;
    }
    bool indexed() const override { return true; }

private:
    Status walk(const Value& key, std::vector<std::uint32_t>* out) {
        m_probe.clear();
        if (!appendKey(key, m_probe)) return {};
        KES_RETURN_IF_ERROR(m_area.settle());
        // Done again from the start when another process changed the index meanwhile.
        return m_indexes.read([&] {
            if (out) out->clear();
            m_hit = false;
            return walkHere(key, out);
        });
    }

    Status walkHere(const Value& key, std::vector<std::uint32_t>* out) {
        if (m_tag >= m_indexes.tagCount()) return Status::fail(err::kTagNotFound);
        index::OpenTag& t = m_indexes.tag(m_tag);
        KES_RETURN_IF_ERROR(m_indexes.compileKey(t));
        Value sought = key;
        if (sought.type == ValueType::Binary) sought.type = ValueType::Character;
        if (sought.type == ValueType::Character) {
            std::size_t end = sought.text.find_last_not_of(' ');
            sought.text.resize(end == std::string::npos ? 0 : end + 1);
        }
        m_bytes.assign(static_cast<std::size_t>(t.key->keyLength()), 0);
        if (!t.key->encode(sought, m_bytes.data())) return {};
        index::TagTree& tree = t.tree();
        KES_RETURN_IF_ERROR(tree.seek(m_cursor, m_bytes, 0));
        const std::uint32_t count = m_area.table().recordCount();
        std::string k;
        while (m_cursor.valid() &&
               std::equal(m_bytes.begin(), m_bytes.end(), m_cursor.key().begin())) {
            const std::uint32_t r = m_cursor.recno();
            if (r >= 1 && r <= count) {
                k.clear();
                Result<bool> has = keyOf(r, k);
                if (!has) return has.status();
                if (*has && k == m_probe) {
                    if (!out) {
                        m_hit = true;
                        return {};
                    }
                    out->push_back(r);
                }
            }
            KES_RETURN_IF_ERROR(tree.next(m_cursor));
        }
        if (out) std::sort(out->begin(), out->end());
        return {};
    }

    index::AreaIndexes& m_indexes;
    int m_tag;
    std::string m_probe;
    std::vector<std::uint8_t> m_bytes;
    index::Cursor m_cursor;
    bool m_hit = false;
};

// A tag that holds every record under exactly KEY_TEXT, with keys this engine can build.
int usableTag(index::AreaIndexes& indexes, std::string_view keyText, ValueType keyType,
              const std::string& alias) {
    for (int i = 0; i < indexes.tagCount(); ++i) {
        index::OpenTag& t = indexes.tag(i);
        if (!t.forText.empty() || t.unique() || !t.machine()) continue;
        if (!sameKey(t.keyText, keyText, alias)) continue;
        if (!indexes.compileKey(t).ok() || !t.key) continue;
        if (t.key->type() != index::keyTypeOf(keyType)) continue;
        return i;
    }
    return -1;
}

}  // namespace

Result<std::unique_ptr<KeyLookup>> KeyLookup::make(WorkArea& area, std::string_view keyText,
                                                   bind::CompiledExpr key) {
    if (index::AreaIndexes* indexes = index::AreaIndexes::find(area)) {
        const ValueType type = key.type();
        int tag = usableTag(*indexes, keyText, type, area.alias());
        if (tag >= 0)
            return std::unique_ptr<KeyLookup>(
                std::make_unique<IndexLookup>(area, std::move(key), *indexes, tag));
    }
    auto hash = std::make_unique<HashLookup>(area, std::move(key));
    KES_RETURN_IF_ERROR(hash->build());
    return std::unique_ptr<KeyLookup>(std::move(hash));
}

}  // namespace engine::query
