// What kind of value a QVariant carries, as the framework's value protocol sees it.
#pragma once

#include <QVariant>

namespace framework {

// True for a QVariant holding a number of any integer or floating type that is not null.
inline bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return !value.isNull();
        default:
            return false;
    }
}

}  // namespace framework
