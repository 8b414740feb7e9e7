#include "engine/query/key_lookup.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/index/area_indexes.h"
#include "engine/index/key_encoding.h"
#include "engine/index/tag_tree.h"
#include "engine/query/key_table.h"
#include "engine/query/value_key.h"
#include "engine/session/session.h"
#include "engine/session/work_area.h"
#include "engine/table/table.h"

namespace engine::query {

namespace {

// An expression text as tags are matched on: upper case, blanks outside quotes dropped.
std::string normalised(std::string_view text) {
    std::string out;
    // Holds the character that ends the current quoted part, or 0 outside one. Square brackets
    // quote too, so [a b] keeps its blank and its case, while upper( r.name ) becomes
    // UPPER(R.NAME).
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
    // The text is already in upper case at this point, so the prefix is found only if ALIAS is in
    // upper case as well.
    for (const std::string& prefix : {alias + ".", alias + "->"}) {
        std::size_t at = 0;
        while ((at = text.find(prefix, at)) != std::string::npos) {
            // The prefix counts only at the start of a name: with alias R, the "R." inside PR.ID
            // follows a P and must stay.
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

// A comparison of texts, not of meaning: r.id and ID match, but A+B and B+A do not. A missed match
// merely costs the use of the tag.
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
        // The expression reads its fields from the current record, so the move comes first.
        // Deleted records are dropped before evaluation, so an expression that fails on a hidden
        // record does no harm.
        KES_RETURN_IF_ERROR(t.goTo(r));
        if (skipDeleted() && t.isDeleted()) return false;
        KES_RETURN_IF_ERROR(m_key.evalInto(m_value));
        return appendKey(m_value, out);
    }

    // Every visible record under its key, in one pass over the table in record order.
    Status fill(KeyTable& keys) {
        const std::uint32_t n = m_area.table().recordCount();
        keys.reserve(n);
        std::string k;
        for (std::uint32_t r = 1; r <= n; ++r) {
            k.clear();
            Result<bool> has = keyOf(r, k);
            if (!has) return has.status();
            if (*has) keys.add(k, r);
        }
        return {};
    }

    WorkArea& m_area;
    bind::CompiledExpr m_key;
    Value m_value;
    std::string m_probe;
};

// One pass over the table, every key into a hash.
class HashLookup final : public LookupBase {
public:
    using LookupBase::LookupBase;

    Status build() { return fill(m_keys); }

    Status find(const Value& key, std::vector<std::uint32_t>& out) override {
        out.clear();
        m_probe.clear();
        if (!appendKey(key, m_probe)) return {};
        m_keys.records(m_keys.find(m_probe), out);
        return {};
    }
    Result<bool> contains(const Value& key) override {
        m_probe.clear();
        if (!appendKey(key, m_probe)) return false;
        return m_keys.contains(m_probe);
    }
    bool indexed() const override { return false; }

private:
    KeyTable m_keys;
};

// Seeks in an open tag whose key is the lookup's expression. Where the tag's entries hold the
// whole key (a text field that fits the key length, nulls kept apart), an entry equal to the
// value sought is a match; otherwise entries are checked against the key evaluated on their
// record, so a key cut to the tag's length never matches wrongly.
//
// A seek costs about eight times what putting one record into a hash costs, and a probe of the
// hash far less than a seek, so once the seeks outnumber an eighth of the table's records (and
// a thousand) the lookup builds the hash in one pass and answers from it: the same records, in
// the same order, at no more than about twice the cost of the better way.
class IndexLookup final : public LookupBase {
public:
    IndexLookup(WorkArea& area, bind::CompiledExpr key, index::AreaIndexes& indexes, int tag,
                int wholeKeyLength)
        : LookupBase(area, std::move(key)),
          m_indexes(indexes),
          m_tag(tag),
          m_wholeKeyLength(wholeKeyLength) {}

    Status find(const Value& key, std::vector<std::uint32_t>& out) override {
        out.clear();
        KES_RETURN_IF_ERROR(countSeek());
        if (m_hashed) {
            m_probe.clear();
            if (appendKey(key, m_probe)) m_keys.records(m_keys.find(m_probe), out);
            return {};
        }
        return walk(key, &out);
    }
    Result<bool> contains(const Value& key) override {
        KES_RETURN_IF_ERROR(countSeek());
        if (m_hashed) {
            m_probe.clear();
            return appendKey(key, m_probe) && m_keys.contains(m_probe);
        }
        m_hit = false;
        KES_RETURN_IF_ERROR(walk(key, nullptr));
        return m_hit;
    }
    bool indexed() const override { return true; }

private:
    static constexpr std::uint32_t kSeeksBeforeHash = 1000;

    Status countSeek() {
        if (m_hashed || ++m_seeks <= kSeeksBeforeHash ||
            m_seeks <= m_area.table().recordCount() / 8) {
            return {};
        }
        KES_RETURN_IF_ERROR(m_area.settle());
        KES_RETURN_IF_ERROR(fill(m_keys));
        m_hashed = true;
        return {};
    }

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
        const bool whole = m_wholeKeyLength > 0 && sought.type == ValueType::Character;
        // No record's key is longer than the tag keeps: a longer text matches none.
        if (whole && sought.text.size() > static_cast<std::size_t>(m_wholeKeyLength)) return {};
        m_bytes.assign(static_cast<std::size_t>(t.key->keyLength()), 0);
        if (!t.key->encode(sought, m_bytes.data())) return {};
        index::TagTree& tree = t.tree();
        KES_RETURN_IF_ERROR(tree.seek(m_cursor, m_bytes, 0));
        Table& table = m_area.table();
        const std::uint32_t count = table.recordCount();
        const bool hideDeleted = skipDeleted();
        std::string k;
        while (m_cursor.valid() &&
               std::equal(m_bytes.begin(), m_bytes.end(), m_cursor.key().begin())) {
            const std::uint32_t r = m_cursor.recno();
            if (r >= 1 && r <= count) {
                bool match = true;
                if (whole) {
                    if (hideDeleted) {
                        KES_RETURN_IF_ERROR(table.goTo(r));
                        match = !table.isDeleted();
                    }
                } else {
                    k.clear();
                    Result<bool> has = keyOf(r, k);
                    if (!has) return has.status();
                    match = *has && k == m_probe;
                }
                if (match) {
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
    // The length of text the tag's entries hold whole, 0 when entries need checking.
    int m_wholeKeyLength;
    std::vector<std::uint8_t> m_bytes;
    index::Cursor m_cursor;
    bool m_hit = false;
    std::uint32_t m_seeks = 0;
    bool m_hashed = false;
    KeyTable m_keys;
};

// How much text the entries of tag T hold whole when its key is the text field the key text
// names (with or without the alias), and that field's nulls have keys of their own: 0 when the
// entries need checking against their records.
int wholeKeyLength(index::OpenTag& t, const Table& table, std::string_view keyText,
                   const std::string& alias) {
    if (!t.key || t.key->type() != index::KeyType::Character) return 0;
    const int at = table.fieldIndex(withoutAlias(normalised(keyText), alias));
    if (at < 0) return 0;
    const Field& f = table.fields()[static_cast<std::size_t>(at)];
    if (f.type != 'C') return 0;
    if (f.nullable() && !t.key->nullable()) return 0;  // null keyed as blank
    const int body = t.key->keyLength() - (t.key->nullable() ? 1 : 0);
    return f.length <= body ? body : 0;
}

// A tag that holds every record under exactly KEY_TEXT, with keys this engine can build.
int usableTag(index::AreaIndexes& indexes, std::string_view keyText, ValueType keyType,
              const std::string& alias) {
    for (int i = 0; i < indexes.tagCount(); ++i) {
        index::OpenTag& t = indexes.tag(i);
        // A tag with a FOR condition or a unique one can leave records out, and a lookup through
        // it would miss rows.
        if (!t.forText.empty() || t.unique() || !t.machine()) continue;
        if (!sameKey(t.keyText, keyText, alias)) continue;
        // A tag whose key does not compile is skipped, so it cannot make the lookup fail while
        // another tag or the hash would do.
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
        if (tag >= 0) {
            const int whole =
                wholeKeyLength(indexes->tag(tag), area.table(), keyText, area.alias());
            return std::unique_ptr<KeyLookup>(
                std::make_unique<IndexLookup>(area, std::move(key), *indexes, tag, whole));
        }
    }
    auto hash = std::make_unique<HashLookup>(area, std::move(key));
    KES_RETURN_IF_ERROR(hash->build());
    return std::unique_ptr<KeyLookup>(std::move(hash));
}

}  // namespace engine::query
