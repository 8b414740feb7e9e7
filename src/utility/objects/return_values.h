// returnvalues: a growable holder of values, for routines that hand back several results.
#pragma once

#include <QObject>
#include <QVariant>
#include <QVariantList>

#include "framework/framework_object.h"

namespace utility::objects {

class returnvalues : public QObject, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList aReturnValue READ aReturnValue)

public:
    static constexpr int kMaxPosition = 65000;

    explicit returnvalues(QObject* parent = nullptr) : QObject(parent) {}
    QObject* asObject() override { return this; }

    // Stores TAVALUE at TAPOSITION (from 1), growing the array to exactly that many elements
    // (new ones hold false). False for a position that is not a number, below 1 or above 65000.
    Q_INVOKABLE bool SetValue(const QVariant& taValue, const QVariant& taPosition);
    // The element at TAPOSITION, or false for a position that is not a number or is outside.
    Q_INVOKABLE QVariant GetValue(const QVariant& taPosition) const;

    QVariantList aReturnValue() const { return m_aReturnValue; }

private:
    QVariantList m_aReturnValue{QVariant(false)};
};

}  // namespace utility::objects
