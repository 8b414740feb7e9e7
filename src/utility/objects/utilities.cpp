#include "utility/objects/utilities.h"

#include "engine/session/session.h"
#include "framework/factory.h"
#include "framework/meta_access.h"
#include "framework/workspace_access.h"
#include "statements/error_info.h"
#include "utility/objects/date_format.h"

namespace utility::objects {

KES_REGISTER_CLASS(utilities, "utility");

namespace {

enum class Kind { Null, Text, Number, Logical, Date, DateTime, Object, Other };

Kind kindOf(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return Kind::Null;
    if (errors::isNumber(v)) return Kind::Number;
    switch (v.typeId()) {
        case QMetaType::QString:
            return Kind::Text;
        case QMetaType::Bool:
            return Kind::Logical;
        case QMetaType::QDate:
            return Kind::Date;
        case QMetaType::QDateTime:
            return Kind::DateTime;
        default:
            break;
    }
    if (v.metaType().flags().testFlag(QMetaType::PointerToQObject)) return Kind::Object;
    return Kind::Other;
}

QString rightTrimmed(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == u' ') --n;
    return s.left(n);
}

bool matches(const QVariant& property, const QVariant& sought, bool exact) {
    const Kind kind = kindOf(sought);
    if (kind == Kind::Null) return kindOf(property) == Kind::Null;
    if (kindOf(property) != kind) return false;
    switch (kind) {
        case Kind::Text:
            return textEquals(property.toString(), sought.toString(), exact);
        case Kind::Number:
            return property.toDouble() == sought.toDouble();
        case Kind::Object:
            return framework::toObject(property) == framework::toObject(sought);
        default:
            return property == sought;
    }
}

}  // namespace

bool textEquals(const QString& left, const QString& right, bool exact) {
    if (exact) return rightTrimmed(left) == rightTrimmed(right);
    return left.startsWith(right);
}

int utilities::AScanObjects(const QVariantList& taObjects, const QVariant& tcPropertyName,
                            const QVariant& txValue) const {
    return scanObjects(taObjects, tcPropertyName, txValue);
}

int utilities::AScanObjects(const QVariantList& taObjects, const QVariant& tcPropertyName) const {
    return scanObjects(taObjects, tcPropertyName, std::nullopt);
}

int scanObjects(const QVariantList& taObjects, const QVariant& tcPropertyName,
                const std::optional<QVariant>& txValue) {
    if (!txValue || tcPropertyName.typeId() != QMetaType::QString) return 0;
    const QString name = tcPropertyName.toString();
    const bool exact = framework::currentWorkspace().settings().exact;
    int index = 0;
    auto visit = [&](const QVariant& element) {
        ++index;
        QObject* object = framework::toObject(element);
        if (object == nullptr || !framework::hasProperty(object, name)) return false;
        auto value = framework::getProperty(object, name);
        return value.ok() && matches(*value, *txValue, exact);
    };
    for (const QVariant& element : taObjects) {
        if (element.typeId() == QMetaType::QVariantList) {
            for (const QVariant& cell : element.toList()) {
                if (visit(cell)) return index;
            }
        } else if (visit(element)) {
            return index;
        }
    }
    return 0;
}

QString utilities::DateFormat(const QVariant& tdDate, const QString& tcFormatString) const {
    if (tdDate.typeId() == QMetaType::QDateTime) {
        return utility::objects::DateFormat(tdDate.toDateTime(), tcFormatString);
    }
    if (tdDate.typeId() == QMetaType::QDate) {
        return utility::objects::DateFormat(tdDate.toDate(), tcFormatString);
    }
    return {};
}

bool utilities::ValidateDate(const QString& tcYear, const QString& tcMonth,
                             const QString& tcDay) const {
    return utility::objects::ValidateDate(tcYear, tcMonth, tcDay);
}

}  // namespace utility::objects
