// The list of fields the editors' field pickers offer (aFieldList of the application object),
// read from the data dictionary's DATADICT and FILEMAST.
//
// Row columns: table name, field name, full name ("TABLE.FIELD"), type (DATADICT's vy_type),
// description, sort key, group. Group 1 is the sector medians VY_MGAVG, group 2 the industry
// group medians VY_MGAV2 (both without their INDCODE), group 3 every company table (FILEMAST's
// vy_com, without COMPANY_ID). Each table has a heading row (empty field name and type) before
// its fields; fields without a description are left out. When there is any row, six fixed rows
// for the averages and medians come first, their sort key and group false.
#pragma once

#include <QVariantList>

#include "engine/base/error.h"

namespace engine {
class Session;
}

namespace screening {

inline constexpr int kFieldListColumns = 7;

// The rows, from the tables DATADICT and FILEMAST as SESSION finds them (open under those aliases,
// or through its search path; what it opens it closes again).
engine::Result<QVariantList> loadFieldList(engine::Session& session);

}  // namespace screening
