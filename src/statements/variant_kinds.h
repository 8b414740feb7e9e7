// What kind of value a QVariant carries, as the value protocol of every layer sees it: the one
// reading of "a number" and "a text" for arguments and properties.
#pragma once

#include <QVariant>

namespace errors {

// True for a QVariant of any integer or floating type, null ones included.
inline bool hasNumberType(const QVariant& value) {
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
            return true;
        default:
            return false;
    }
}

// True for a QVariant holding a number of any integer or floating type that is not null.
inline bool isNumber(const QVariant& value) { return hasNumberType(value) && !value.isNull(); }

// True for a QVariant of type QString (a null QString included).
inline bool isText(const QVariant& value) { return value.typeId() == QMetaType::QString; }

// True when VALUE is invalid, null, or an empty text.
inline bool isNullOrEmpty(const QVariant& value) {
    return !value.isValid() || value.isNull() || (isText(value) && value.toString().isEmpty());
}

}  // namespace errors
