// SEEK on one tag of an area, shared by SEEK and relations.
#pragma once

#include "engine/base/error.h"
#include "engine/base/value.h"

namespace engine {
class WorkArea;
}

namespace engine::index {

class AreaIndexes;

// Positions AREA on the first visible record of tag TAGNUMBER whose key matches V (see seek()).
Status seekIn(WorkArea& area, int tagNumber, const Value& v, bool nearSeek);
// The same for an area that owes no move, with its indexes IX.
Status seekIn(WorkArea& area, AreaIndexes& ix, int tagNumber, const Value& v, bool nearSeek);

}  // namespace engine::index
