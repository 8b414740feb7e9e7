// SET RELATION: after every move of a parent area each child is positioned on the first record
// whose key in the child's controlling order equals the relation expression's value on the
// parent's record (or on the record of that number for a numeric expression into a child in
// record order), or at end of file when none matches. Children can be parents in turn.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"

namespace engine {
class WorkArea;
}

namespace engine::index {

// SET RELATION TO expression INTO child [ADDITIVE]. Without ADDITIVE the parent's relations are
// replaced. Error 26 when the expression is not numeric and the child has no controlling order.
// The child is positioned at once.
Status setRelation(WorkArea& parent, std::string_view expression, WorkArea& child, bool additive);
// SET RELATION TO: removes every relation of PARENT.
void clearRelations(WorkArea& parent);

struct RelationInfo {
    std::string expression;
    int childArea = 0;
};
std::vector<RelationInfo> relations(WorkArea& parent);

}  // namespace engine::index
