#include "engine/index/tag_key.h"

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
    if (t.recno() == 0) KES_RETURN_IF_ERROR(t.goTo(t.recordCount() + 1));
    auto probed = probe(*k->m_key, k->m_value);
    if (!probed.ok()) return probed.status();
    k->m_type = probed->first;
    k->m_nullable = header.nullable();
    k->m_keyLength = header.keyLength;
    int body = k->m_keyLength - (k->m_nullable ? 1 : 0);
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
    if (!encode(m_value, out)) return Status::fail(err::kDataTypeMismatch);
    return true;
}

}  // namespace engine::index
