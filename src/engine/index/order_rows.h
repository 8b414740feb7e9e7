// What a view of a work area can tell about its rows from the controlling order alone.
#pragma once

namespace engine {
class WorkArea;
}

namespace engine::index {

// Whether AREA's controlling order holds one entry for every record of the table: record order,
// or a tag without a FOR clause that is neither UNIQUE nor a candidate. Then the rows of the
// order are as many as the records it shows (before SET DELETED and SET FILTER).
bool orderHoldsEveryRecord(WorkArea& area);

}  // namespace engine::index
