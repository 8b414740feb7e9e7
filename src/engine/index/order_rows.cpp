#include "engine/index/order_rows.h"

#include "engine/index/area_indexes.h"
#include "engine/session/work_area.h"

namespace engine::index {

bool orderHoldsEveryRecord(WorkArea& area) {
    if (!area.order()) return true;
    AreaIndexes* indexes = AreaIndexes::find(area);
    if (!indexes || indexes->controlling() < 0) return false;
    const OpenTag& tag = indexes->tag(indexes->controlling());
    const IndexHeader& header = tag.tree().header();
    return header.forExpression.empty() && !tag.unique();
}

}  // namespace engine::index
