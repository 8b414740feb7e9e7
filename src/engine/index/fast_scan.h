// The bulk build's fast path for the commonest keys, a field or UPPER() of a character field:
// records are read from the file in large blocks and the key is taken from the field's bytes,
// instead of loading each record and evaluating the expression. Records whose bytes need more
// than that (non-ASCII text under UPPER, unusual numbers) go through the expression as usual.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/base/error.h"

namespace engine {
class Table;
}

namespace engine::index {

class TagKey;

class FastScan {
public:
    // Answers null when EXPRESSION is not a plain field (or UPPER of one) of TABLE, when TABLE
    // has changes the file does not hold yet, or when KEY has a FOR clause or null support.
    // AREAALIAS is the alias the table is open under.
    static std::unique_ptr<FastScan> make(Table& table, std::string_view areaAlias,
                                          std::string_view expression, const TagKey& key);

    // Calls SINK(keys, first, count) for each block of records read: the keys of records FIRST
    // to FIRST + COUNT - 1, one after another; SLOW(recno, out) builds a key the long way.
    using Sink =
        std::function<Status(const std::uint8_t* keys, std::uint32_t first, std::uint32_t count)>;
    using Slow = std::function<Status(std::uint32_t recno, std::uint8_t* out)>;
    Status run(const Sink& sink, const Slow& slow);

private:
    FastScan() = default;
    Table* m_table = nullptr;
    int m_field = 0;
    char m_type = 'C';
    bool m_upper = false;
    std::uint32_t m_offset = 0;
    std::uint32_t m_length = 0;
    int m_keyLength = 0;
};

}  // namespace engine::index
