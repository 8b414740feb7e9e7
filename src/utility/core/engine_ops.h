// The index, expression and relation commands that the dictionary lookups and the reindexing
// use, in one place: SET ORDER, SEEK, INDEX ON, TYPE(), SET RELATION. Each is a thin call into
// the engine's index and expression layers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/value.h"

namespace engine {
class Session;
class WorkArea;
}  // namespace engine

namespace utility::ops {

// Makes the engine's index support ready: structural indexes open with their tables. Idempotent;
// every call below makes sure of it, and anything that opens tables for these commands calls it
// first.
void installEngine();

// The controlling order of an area, enough to put it back.
struct OrderState {
    std::string tag;   // "" = record order
    std::string file;  // the index file holding the tag (native path), "" = structural
};

OrderState saveOrder(engine::WorkArea& area);
engine::Status restoreOrder(engine::WorkArea& area, const OrderState& state);

// SET ORDER TO TAG TAG [OF FILE]: FILE (a native .CDX path) is opened first when needed; empty
// FILE means the structural index. An empty TAG sets record order.
engine::Status setOrderTag(engine::WorkArea& area, std::string_view tag,
                           std::string_view file = {});
// SET INDEX TO FILE (a single-index .IDX file, native path) ADDITIVE, and make it controlling.
engine::Status setOrderSingle(engine::WorkArea& area, std::string_view file);
// ORDER(): the name of the controlling tag or single index, "" in record order.
std::string orderName(engine::WorkArea& area);
// KEY(): the key expression of the controlling order, "" in record order.
std::string orderKey(engine::WorkArea& area);

// SEEK KEY in the controlling order (error 26 without one). Answers FOUND().
engine::Result<bool> seek(engine::WorkArea& area, const engine::Value& key);

struct IndexRequest {
    enum class Target : std::uint8_t {
        StructuralTag,  // TAG tag of the table's structural .CDX
        CompoundTag,    // TAG tag OF file (.CDX)
        Single,         // TO file (.IDX, compact)
    };
    Target target = Target::StructuralTag;
    std::string tag;
    std::string file;  // native path for CompoundTag and Single
    std::string key;
    std::string forExpr;  // "" = none
    bool descending = false;
    bool unique = false;
};

// INDEX ON with the area selected in its session. Existing files and tags are replaced. While
// it runs, the session's talk sink hears the running count of records indexed. The new index
// becomes the controlling order.
engine::Status indexOn(engine::WorkArea& area, const IndexRequest& request);

// Closes the area's index files other than its structural one (SET INDEX TO).
engine::Status closeIndexes(engine::WorkArea& area);

// TYPE(EXPR) <> "U" with AREA selected: the text compiles and evaluates on the current record.
bool expressionValid(engine::WorkArea& area, std::string_view expr);

// SET RELATION TO expr INTO child [, ...] from AREA; each child is positioned through its
// controlling order. An empty list removes the relations.
struct RelationRequest {
    std::string expression;
    int childArea = 0;
};
engine::Status setRelations(engine::WorkArea& area, const std::vector<RelationRequest>& relations);

// A filter given as expression text (SET FILTER TO text), evaluated with the area selected.
engine::Status setFilterText(engine::WorkArea& area, std::string_view text);

}  // namespace utility::ops
