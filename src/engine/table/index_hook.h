// The seam through which open indexes follow changes of their table.
//
// A change of a record runs in two phases, so that a failure changes nothing: every key is
// computed and checked before anything is written, then record and keys are written, and what
// was written is taken back when a later step fails. The table calls every attached maintainer,
// in attach order, with the record buffer holding the image the call names, so key expressions
// can be evaluated on Table::record():
//   beforeChange   old image, before a record is changed: the keys it has now
//   prepareChange  new image, before it is written: the keys it will have (APPENDED: a new
//                  record, which had none). Writes nothing.
//   applyChange    after the record is written: the prepared keys go into the tags. On failure
//                  the maintainer's files are as they were before the call.
//   keysMove       between prepareChange and applyChange: whether applyChange writes anything.
//   finishChange   once for every applyChange that succeeded, after the whole change: KEEP
//                  when it stands, else what applyChange wrote is taken back.
//   preparePack    (pack and zap) the new table is in place under temporary names (the table reads
//   from
//                  them): each index file is written rebuilt beside its own, and (temporary,
//                  target) is added to RENAMES, which the pack commits with table and memo
//   afterPack      the pack is committed: the renamed index files are opened
// A failing call stops the operation and its error is returned to the caller of the table.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/error.h"

namespace engine {

class Table;

class IndexMaintainer {
public:
    virtual ~IndexMaintainer() = default;
    // Whether it keeps any keys now: changes are then written at once, with their keys.
    virtual bool keepsKeys() const { return true; }
    virtual Status beforeChange(Table& table, std::uint32_t recno) = 0;
    virtual Status prepareChange(Table& table, std::uint32_t recno, bool appended) = 0;
    virtual Status applyChange(Table& table, std::uint32_t recno) = 0;
    // After prepareChange: whether applyChange would write any key (a change that moves none
    // may reach the table's file later than its call).
    virtual bool keysMove() const { return true; }
    virtual void finishChange(Table& table, bool keep) = 0;
    virtual Status preparePack(Table& table,
                               std::vector<std::pair<std::string, std::string>>& renames) = 0;
    virtual Status afterPack(Table& table) = 0;
};

}  // namespace engine
