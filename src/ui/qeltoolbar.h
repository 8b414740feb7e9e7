// qeltoolbar: a toolbar with its own private workspace (four-digit years), scheme colours and the
// window side of error routing.
#pragma once

#include <QPointer>
#include <QToolBar>
#include <QVariant>
#include <memory>

#include "framework/framework_object.h"
#include "ui/control_base.h"
#include "ui/window_errors.h"

namespace engine {
class Session;
}

namespace ui {

class formcolor;

// Error state lives in m_errors: the error properties read its table, and the invokable error
// methods forward to it. QToolBar has to stay the first base, as moc expects the QObject side
// there.
class qeltoolbar : public QToolBar, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QVariant Value READ GetValue WRITE setValueProperty)
    Q_PROPERTY(QObject* oError READ oError WRITE setOError)
    Q_PROPERTY(QVariantList aErrorInfo READ aErrorInfo)
    Q_PROPERTY(int nLastError READ nLastError)
    Q_PROPERTY(bool lErrorOccurred READ lErrorOccurred)
    Q_PROPERTY(bool lErrorInfoSaved READ lErrorInfoSaved WRITE setLErrorInfoSaved)
    Q_PROPERTY(QObject* Formcolor1 READ formColorObject)
    Q_PROPERTY(QString Caption READ windowTitle WRITE setWindowTitle)

public:
    explicit qeltoolbar(QWidget* parent = nullptr);
    // Defined in the .cpp, where Session is a complete type, as the unique_ptr needs that to
    // delete it.
    ~qeltoolbar() override;  // hides the toolbar

    bool Init(const QVariantList& args) override;
    Q_INVOKABLE QVariant GetValue() const { return m_value; }
    Q_INVOKABLE bool SetValue(const QVariant& txValue) {
        m_value = txValue;
        return true;
    }
    Q_INVOKABLE void Release() { releaseWidget(this); }

    Q_INVOKABLE QObject* FindErrorHandler(QObject* toObject) {
        return m_errors.findErrorHandler(toObject);
    }
    Q_INVOKABLE bool SetError(const QString& tcMethod, int tnLine, const QVariantList& taError) {
        return m_errors.setError(tcMethod, tnLine, taError);
    }
    Q_INVOKABLE QString HandleError() { return m_errors.handleError(); }
    Q_INVOKABLE bool ResetError() { return m_errors.resetError(); }
    // Redeclared only to make the inherited handler callable through Qt's meta-object system.
    Q_INVOKABLE QString Error(int tnError, const QString& tcMethod, int tnLine) override {
        return FrameworkObject::Error(tnError, tcMethod, tnLine);
    }
    QObject* asObject() override { return this; }

    engine::Session& workspace() { return *m_workspace; }
    QObject* oError() const { return m_errors.oError(); }
    void setOError(QObject* manager) { m_errors.setOError(manager); }
    // Returned by value, so changing the list does not change the error table.
    QVariantList aErrorInfo() const { return m_errors.table().aErrorInfo; }
    int nLastError() const { return m_errors.table().nLastError; }
    bool lErrorOccurred() const { return m_errors.table().lErrorOccurred; }
    bool lErrorInfoSaved() const { return m_errors.table().lErrorInfoSaved; }
    void setLErrorInfoSaved(bool saved) { m_errors.setErrorInfoSaved(saved); }
    // Not inline, since converting to QObject* needs the full definition of formcolor.
    QObject* formColorObject() const;

private:
    // Adapts SetValue to a property writer by dropping its result.
    void setValueProperty(const QVariant& value) { SetValue(value); }

    QVariant m_value = QString();
    std::unique_ptr<engine::Session> m_workspace;
    WindowErrors m_errors{this};
    // Owned through the Qt parent, so never deleted here. Children go in the QObject base
    // destructor, after m_workspace is already destroyed, so the child's destructor must not reach
    // for the workspace.
    formcolor* m_formColor = nullptr;
};

}  // namespace ui
