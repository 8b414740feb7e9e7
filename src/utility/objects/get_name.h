// getname: the modal "Save" dialog that asks for a name and a description. The calling object's
// verify method decides whether the name is accepted.
//
//   auto* dialog = createObject("utility,getname", {name, description, "Screen", caller});
//   dialog->Show();   // modal
//   if (dialog->lSuccess()) ... dialog->cName() ... dialog->cDescription();
//   dialog->Release();
#pragma once

#include <QPointer>

#include "ui/qelform.h"

namespace utility::objects {

class getname : public ui::qelform {
    Q_OBJECT
    Q_PROPERTY(QString cName READ cName)
    Q_PROPERTY(QString cDescription READ cDescription)
    Q_PROPERTY(QObject* oCallingObject READ oCallingObject)
    Q_PROPERTY(QString cVerifyMethod MEMBER m_cVerifyMethod)
    Q_PROPERTY(bool lSuccess READ lSuccess)

public:
    static constexpr int kNameLength = 30;

    explicit getname(QWidget* parent = nullptr);

    // ARGS: tcName (trimmed into the name box), tcDescription, tcCaption (the caption becomes
    // "Save " and it), toCallingObject, tcVerifyMethod (a text; "VerifyName" otherwise).
    bool Init(const QVariantList& args) override;

    QString cName() const { return m_cName; }
    QString cDescription() const { return m_cDescription; }
    QObject* oCallingObject() const { return m_oCallingObject.data(); }
    bool lSuccess() const { return m_lSuccess; }

    // The buttons' actions: OK asks the calling object's verify method (with this dialog as the
    // argument) and hides the dialog when it answers true; Cancel empties the texts and hides.
    Q_INVOKABLE void OkClick();
    Q_INVOKABLE void CancelClick();

    // Called by the boxes on every change of their value.
    void nameChanged(const QString& name);
    void descriptionChanged(const QString& description) { m_cDescription = description; }

private:
    QString m_cName;
    QString m_cDescription;
    QPointer<QObject> m_oCallingObject;
    QString m_cVerifyMethod = QStringLiteral("VerifyName");
    bool m_lSuccess = false;
};

}  // namespace utility::objects
