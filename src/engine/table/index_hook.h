// The seam through which open indexes follow changes of their table.
//
// The table calls every attached maintainer, in attach order, with the record buffer holding the
// image the call names, so key expressions can be evaluated on Table::record():
//   beforeChange  old image, before the first change of a record is written
//   afterChange   new image, after the changed record is written
//   afterAppend   new image of a record just appended (blank or with its first values)
//   afterZap      all records are gone
//   afterPack     the table was rewritten and renumbered; rebuild from scratch
// A failing call stops the operation and its error is returned to the caller of the table.
#pragma once

#include <cstdint>

#include "engine/base/error.h"

namespace engine {

class Table;

class IndexMaintainer {
public:
    virtual ~IndexMaintainer() = default;
    virtual Status beforeChange(Table& table, std::uint32_t recno) = 0;
    virtual Status afterChange(Table& table, std::uint32_t recno) = 0;
    virtual Status afterAppend(Table& table, std::uint32_t recno) = 0;
    virtual Status afterZap(Table& table) = 0;
    virtual Status afterPack(Table& table) = 0;
};

}  // namespace engine
