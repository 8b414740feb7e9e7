// The index commands of a work area: INDEX ON, SET INDEX, SET ORDER, SEEK, REINDEX, the
// structural compound index opened with its table, and the list of open tags.
//
//   engine::index::installIndexSupport();              // once, before tables are opened
//   IndexOnOptions o; o.key = "UPPER(name)"; o.tag = "NAME";
//   Status s = indexOn(area, o);                       // builds, becomes the controlling order
//   s = seek(area, Value::character("SMI"));           // then area.found(), area.eof()
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/value.h"

namespace engine {
class WorkArea;
}

namespace engine::index {

// Registers the hook that opens a table's structural compound index when the table's header
// says it has one (error 1707 when the file is missing). Safe to call more than once.
void installIndexSupport();

struct IndexOnOptions {
    std::string key;      // key expression
    std::string forExpr;  // FOR clause, "" for none
    std::string tag;      // TAG name (compound file)
    std::string ofFile;   // OF file.cdx; "" = the structural file
    std::string toFile;   // TO file.idx (single index); excludes TAG
    bool descending = false;
    bool unique = false;  // SET UNIQUE ON has the same effect
    // Asked before an existing file or tag is overwritten while SAFETY is ON; answering false
    // leaves everything as it was. Without it the build goes ahead.
    std::function<bool(std::string_view question)> confirm;
    std::size_t memoryBudget = std::size_t{32} << 20;  // for sorting; beyond it runs spill to disk
    std::size_t* peakSortBytes = nullptr;              // receives the sort's peak memory
};

// INDEX ON: builds the index from every record (one sort, pages packed bottom-up), makes it
// the controlling order and goes to the top. Errors: 52 no table, 110 a tag on a shared table
// (a TO file.idx of one's own is allowed there), 9 a key that fails for a record, 11 a
// collating sequence other than MACHINE.
Status indexOn(WorkArea& area, const IndexOnOptions& options);

// SET INDEX TO file ADDITIVE: opens a .cdx or .idx with the table (no order is chosen).
Status openIndex(WorkArea& area, std::string_view path);
// Closes every index file of the area except the structural one.
Status closeIndexes(WorkArea& area);

// SET ORDER TO [TAG] name [OF file] [ASCENDING|DESCENDING]: DESCENDING < 0 keeps the tag's own
// direction. An empty name selects record order. Error 1683 for an unknown tag.
Status setOrder(WorkArea& area, std::string_view tag, std::string_view ofFile = {},
                int descending = -1);
// SET ORDER TO n: 0 = record order; n counts tags as the platform numbers them.
Status setOrder(WorkArea& area, int n);
// ORDER(): the controlling tag's name, "" in record order.
std::string orderName(WorkArea& area);

struct TagInfo {
    std::string name;
    std::string file;  // path of the index file
    std::string key;
    std::string forExpr;
    bool compound = false;
    bool structural = false;
    bool descending = false;
    bool unique = false;
    bool candidate = false;
    std::string collation;  // "MACHINE" unless the file names another
    int keyLength = 0;
    char keyType = 'C';
};
// The open tags in order numbering.
std::vector<TagInfo> tagList(WorkArea& area);

// SEEK value [ORDER tag [OF file]]: honours SET EXACT, SET NEAR and SET DELETED / the filter;
// sets FOUND(), EOF() and moves (running relations). Error 26 without an order, 9 when the
// value's type does not fit the key.
Status seek(WorkArea& area, const Value& value, std::string_view tag = {},
            std::string_view ofFile = {});

// REINDEX: every open index file rebuilt from the table (the files are rewritten compactly).
Status reindex(WorkArea& area);

// Walks tag N (order numbering) and checks it against the table: every record's key present
// exactly once (FOR and UNIQUE honoured), nothing else, in order. Error 114 naming the tag and
// the first difference.
Status verifyTag(WorkArea& area, int n);

}  // namespace engine::index
