// A navigation order other than record order (an index tag). The work area asks its controlling
// order for the first, last, next and previous record; it applies SET DELETED and SET FILTER on
// top of what the order answers.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/error.h"

namespace engine {

class Order {
public:
    virtual ~Order() = default;

    // The tag or index name as ORDER() shows it (upper case).
    virtual std::string name() const = 0;

    // Record numbers in order; 0 means "none" (past either end). Each call moves the order's own
    // position, so next()/prev() continue from the record the previous call answered.
    virtual Result<std::uint32_t> first() = 0;
    virtual Result<std::uint32_t> last() = 0;
    virtual Result<std::uint32_t> next() = 0;
    virtual Result<std::uint32_t> prev() = 0;

    // Puts the order's position on RECNO, whose record the table's buffer holds now (after a
    // GO n or a change of the key of the current record). A record the order does not contain
    // (FOR clause) leaves the position where it would sort.
    virtual Status syncTo(std::uint32_t recno) = 0;
};

}  // namespace engine
