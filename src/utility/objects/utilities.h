// utilities: three stand-alone functions as methods of a plain framework object.
#pragma once

#include <QDateTime>
#include <QVariant>
#include <QVariantList>
#include <optional>

#include "framework/qelcustom.h"

namespace utility::objects {

class utilities : public framework::qelcustom {
    Q_OBJECT

public:
    explicit utilities(QObject* parent = nullptr) : qelcustom(parent) {}

    // AScanObjects: the position (from 1) of the first element of TAOBJECTS that is an object with
    // property TCPROPERTYNAME whose value matches TXVALUE: null matches null; otherwise the same
    // type and equal (texts under the current workspace's exact-comparison setting). Rows of a
    // two-dimensional array (elements that are lists) are walked element by element. 0 when
    // nothing matches, when TXVALUE was not given or when TCPROPERTYNAME is not a text.
    // See scanObjects() below.
    Q_INVOKABLE int AScanObjects(const QVariantList& taObjects, const QVariant& tcPropertyName,
                                 const QVariant& txValue) const;
    Q_INVOKABLE int AScanObjects(const QVariantList& taObjects,
                                 const QVariant& tcPropertyName) const;

    // See date_format.h. TDDATE is a date or a date-time; anything else gives an empty text.
    Q_INVOKABLE QString DateFormat(const QVariant& tdDate, const QString& tcFormatString) const;
    Q_INVOKABLE bool ValidateDate(const QString& tcYear, const QString& tcMonth,
                                  const QString& tcDay) const;
};

// AScanObjects with the sought value optional (a call with two arguments).
int scanObjects(const QVariantList& taObjects, const QVariant& tcPropertyName,
                const std::optional<QVariant>& txValue);

// Text equality as the platform's "=" has it: with EXACT off the right side need only be a
// prefix of the left; with it on, trailing blanks are ignored on both.
bool textEquals(const QString& left, const QString& right, bool exact);

}  // namespace utility::objects
