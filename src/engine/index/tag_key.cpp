#include "engine/index/tag_key.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "engine/base/ascii.h"
#include "engine/io/fs.h"
#include "engine/io/path_text.h"
#include "engine/session/work_area.h"
#include "engine/table/table.h"

namespace engine::index {

KeyType keyTypeOf(ValueType type) {
    switch (type) {
        case ValueType::Number:
            return KeyType::Number;
        case ValueType::Integer:
            return KeyType::Integer;
        case ValueType::Currency:
            return KeyType::Currency;
        case ValueType::Date:
            return KeyType::Date;
        case ValueType::DateTime:
            return KeyType::DateTime;
        case ValueType::Logical:
            return KeyType::Logical;
        default:
            return KeyType::Character;
    }
}

namespace {

bool nameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool nameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// At TEXT[AT] (just after a dot) one of the dotted operators or logical constants.
bool dottedWord(std::string_view text, std::size_t at) {
    static constexpr std::string_view kWords[] = {"AND.", "OR.", "NOT.", "T.", "F.", "Y.", "N."};
    std::string rest = upperAscii(text.substr(at, 4));
    for (std::string_view w : kWords) {
        if (std::string_view(rest).starts_with(w)) return true;
    }
    return false;
}

}  // namespace

bool namesOtherArea(std::string_view text, std::span<const std::string> own) {
    std::size_t i = 0;
    auto skipName = [&](std::size_t at) {
        while (at < text.size() && nameChar(text[at])) ++at;
        return at;
    };
    while (i < text.size()) {
        char c = text[i];
        if (c == '"' || c == '\'' || c == '[') {
            char close = c == '[' ? ']' : c;
            std::size_t end = text.find(close, i + 1);
            if (end == std::string_view::npos) return false;
            i = end + 1;
            continue;
        }
        if (c == '.' && dottedWord(text, i + 1)) {
            i = text.find('.', i + 1) + 1;  // dottedWord saw the closing dot
            continue;
        }
        if (!nameStart(c)) {
            i = nameChar(c) ? skipName(i) : i + 1;  // digits run on: 1E5 is no name
            continue;
        }
        std::size_t end = skipName(i);
        std::string name = upperAscii(text.substr(i, end - i));
        std::size_t after = end;
        while (after < text.size() && text[after] == ' ') ++after;
        std::size_t field = 0;
        if (after < text.size() && text[after] == '.' && !dottedWord(text, after + 1)) {
            field = after + 1;
        } else if (text.substr(after, 2) == "->") {
            field = after + 2;
        }
        if (field == 0) {
            i = end;
            continue;
        }
        if (name != "M") {
            bool mine = false;
            for (const std::string& o : own) mine = mine || o == name;
            if (!mine) return true;
        }
        while (field < text.size() && text[field] == ' ') ++field;
        i = skipName(field);
    }
    return false;
}

Result<std::pair<KeyType, int>> TagKey::probe(KeyExpression& expression, Value& v) {
    KES_RETURN_IF_ERROR(expression.eval(v));
    KeyType type = keyTypeOf(v.type);
    int length =
        type == KeyType::Character ? static_cast<int>(v.text.size()) : fixedKeyLength(type);
    return std::pair{type, length};
}

Result<std::unique_ptr<TagKey>> TagKey::compile(WorkArea& area, const IndexHeader& header) {
    std::unique_ptr<TagKey> k(new TagKey());
    auto key = compileKeyExpression(header.keyExpression, area);
    if (!key.ok()) return key.status();
    k->m_key = std::move(*key);
    if (!header.forExpression.empty()) {
        auto f = compileKeyExpression(header.forExpression, area);
        if (!f.ok()) return f.status();
        k->m_for = std::move(*f);
    }
    Table& t = area.table();
    const std::string own[] = {area.alias(), upperAscii(io::stemOf(t.path()))};
    k->m_readsOtherAreas =
        namesOtherArea(header.keyExpression, own) || namesOtherArea(header.forExpression, own);
    if (t.recno() == 0) KES_RETURN_IF_ERROR(t.goTo(t.recordCount() + 1));
    auto probed = probe(*k->m_key, k->m_value);
    if (!probed.ok()) return probed.status();
    k->m_type = probed->first;
    k->m_nullable = header.nullable();
    k->m_keyLength = header.keyLength;
    int body = k->m_keyLength - (k->m_nullable ? 1 : 0);
    // Other writers store integer keys as 8-byte sortable doubles; the key length says which.
    if (k->m_type == KeyType::Integer && body == fixedKeyLength(KeyType::Number))
        k->m_type = KeyType::Number;
    int fixed = fixedKeyLength(k->m_type);
    if (body < 1 || (fixed != 0 && body != fixed)) {
        return makeErrorDetail(err::kIndexMismatch, header.keyExpression,
                               "key length " + std::to_string(header.keyLength) +
                                   " does not fit the expression's type");
    }
    return k;
}

bool TagKey::encode(const Value& v, std::uint8_t* out) const {
    return encodeValue(v, m_type, m_nullable, {out, static_cast<std::size_t>(m_keyLength)});
}

Result<bool> TagKey::build(std::uint8_t* out) {
    if (m_for) {
        auto in = m_for->evalBool();
        if (!in.ok()) return in.status();
        if (!*in) return false;
    }
    KES_RETURN_IF_ERROR(m_key->eval(m_value));
    if (m_type == KeyType::Character && m_value.type == ValueType::Binary) {
        m_value.type = ValueType::Character;
    }
    if (m_value.null && !m_nullable) {
        // A tag without null keys (made by a writer that has none): null goes in as blank.
        std::memset(out, m_type == KeyType::Character ? ' ' : 0, m_keyLength);
        Value blank;
        switch (m_type) {
            case KeyType::Character:
                return true;
            case KeyType::Logical:
                blank = Value::logical(false);
                break;
            case KeyType::Date:
                blank = Value::date(0);
                break;
            case KeyType::DateTime:
                blank = Value::dateTime(0);
                break;
            case KeyType::Integer:
                blank = Value::int32(0);
                break;
            case KeyType::Currency:
                blank = Value::currency(0);
                break;
            case KeyType::Number:
                blank = Value::num(0, 0);
                break;
        }
        if (!encode(blank, out)) return Status::fail(err::kDataTypeMismatch);
        return true;
    }
    if (!encode(m_value, out)) return Status::fail(err::kDataTypeMismatch);
    return true;
}

namespace {

// The whole seconds of a datetime key's days value.
std::int64_t keySeconds(const std::uint8_t* body) {
    double d = decodeDouble(body);
    return std::isfinite(d) ? std::llround(d * 86400.0) : 0;
}

}  // namespace

bool TagKey::sameKey(const std::uint8_t* a, const std::uint8_t* b) const {
    if (std::memcmp(a, b, static_cast<std::size_t>(m_keyLength)) == 0) return true;
    if (m_type != KeyType::DateTime) return false;
    int prefix = m_nullable ? 1 : 0;
    if (prefix && a[0] != b[0]) return false;
    return keySeconds(a + prefix) == keySeconds(b + prefix);
}

void TagKey::secondBounds(const std::uint8_t* key, std::uint8_t* low, std::uint8_t* high) const {
    int prefix = m_nullable ? 1 : 0;
    std::memcpy(low, key, static_cast<std::size_t>(m_keyLength));
    std::memcpy(high, key, static_cast<std::size_t>(m_keyLength));
    double d = decodeDouble(key + prefix);
    encodeDouble(d - 1.0 / 86400.0, low + prefix);
    encodeDouble(d + 1.0 / 86400.0, high + prefix);
}

}  // namespace engine::index
