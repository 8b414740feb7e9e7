// A dictionary row's fields read for the operations: a field that is missing or of another type
// reads as empty, false or zero, as the dictionary lookups treat it.
#pragma once

#include <string>

#include "engine/session/session.h"
#include "engine/table/table.h"

namespace utility {

inline std::string fieldText(engine::WorkArea& area, const char* field) {
    engine::Result<engine::Value> v = area.table().value(field);
    return v && v->type == engine::ValueType::Character ? v->text : std::string();
}

inline bool fieldBool(engine::WorkArea& area, const char* field) {
    engine::Result<engine::Value> v = area.table().value(field);
    return v && v->type == engine::ValueType::Logical && v->asBool();
}

inline double fieldNumber(engine::WorkArea& area, const char* field) {
    engine::Result<engine::Value> v = area.table().value(field);
    return v && v->isNumeric() ? v->asDouble() : 0.0;
}

}  // namespace utility
