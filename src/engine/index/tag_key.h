// The key of one tag for the current record of its table: the compiled key and FOR
// expressions, the key's type and length, and its encoding into the tag's bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/error.h"
#include "engine/base/value.h"
#include "engine/index/index_header.h"
#include "engine/index/key_encoding.h"
#include "engine/index/key_expression.h"

namespace engine {
class WorkArea;
}

namespace engine::index {

class TagKey {
public:
    // Compiles HEADER's expressions for AREA; the key type comes from evaluating the key on the
    // table's current record (the phantom record when none is loaded), the length from HEADER.
    static Result<std::unique_ptr<TagKey>> compile(WorkArea& area, const IndexHeader& header);
    // The key type and length a new index on EXPRESSION would have, evaluated on the current
    // record (a build moves to the phantom record first, so variable results take its length).
    static Result<std::pair<KeyType, int>> probe(KeyExpression& expression, Value& scratch);

    KeyType type() const { return m_type; }
    int keyLength() const { return m_keyLength; }
    bool nullable() const { return m_nullable; }
    bool hasFor() const { return m_for != nullptr; }
    // The key or FOR expression reads another work area (ALIAS.FIELD, ALIAS->FIELD): building
    // it needs the work area itself on the record, so that its relations move the children.
    bool readsOtherAreas() const { return m_readsOtherAreas; }
    std::uint8_t pad() const { return padByte(m_type, true); }

    // The key of the current record into OUT (keyLength() bytes); false when the FOR clause
    // leaves the record out. A key that cannot be evaluated or encoded is an error.
    Result<bool> build(std::uint8_t* out);
    // The bytes of V as a full key of this tag; false when V's type does not fit the key.
    bool encode(const Value& v, std::uint8_t* out) const;
    // Whether two keys of this tag stand for the same value. Datetime keys compare at the
    // value's resolution, one second: other writers compute the days value with another
    // formula (one unit in the last place apart) or keep milliseconds.
    bool sameKey(const std::uint8_t* a, const std::uint8_t* b) const;
    // For a datetime key KEY, the keys one second below and above it (bounds of a search for
    // keys sameKey would take); REQUIRES: type() == DateTime.
    void secondBounds(const std::uint8_t* key, std::uint8_t* low, std::uint8_t* high) const;
    // Currency keys: the 8-byte sortable double other writers use instead of the scaled
    // integer (the key length cannot tell them apart; the tag's keys can).
    void useDoubleForm() { m_type = KeyType::Number; }

private:
    std::unique_ptr<KeyExpression> m_key;
    std::unique_ptr<KeyExpression> m_for;
    KeyType m_type = KeyType::Character;
    int m_keyLength = 0;
    bool m_nullable = false;
    bool m_readsOtherAreas = false;
    std::string m_text;
    Value m_value;
};

// Whether TEXT names a work area other than the one whose alias or table name is in OWN (each
// upper case): a name followed by "." or "->", outside literals, that is neither one of OWN nor
// the memory-variable prefix M. Operators such as .AND. and .T. are not names.
bool namesOtherArea(std::string_view text, std::span<const std::string> own);

// The key type of a value of TYPE (Binary and Character both index as character).
KeyType keyTypeOf(ValueType type);

}  // namespace engine::index
