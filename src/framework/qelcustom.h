// qelcustom: the framework's plain base object (no window). Value protocol, explicit release and
// the member error method.
#pragma once

#include <QObject>
#include <QVariant>

#include "framework/framework_object.h"

namespace framework {

class qelcustom : public QObject, public FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QVariant Value READ GetValue WRITE setValue)

public:
    explicit qelcustom(QObject* parent = nullptr);

    Q_INVOKABLE virtual QVariant GetValue() const { return m_value; }
    // Stores TXVALUE without any check, whatever its type (null included).
    Q_INVOKABLE virtual bool SetValue(const QVariant& txValue);
    // Destroys the object; guarded references to it read as null afterwards.
    // REQUIRES: the object is not owned by a smart pointer or held by value.
    Q_INVOKABLE void Release();
    Q_INVOKABLE QString Error(int tnError, const QString& tcMethod, int tnLine) override;

    QObject* asObject() override { return this; }

private:
    void setValue(const QVariant& value) { SetValue(value); }

    QVariant m_value = QString();
};

}  // namespace framework
