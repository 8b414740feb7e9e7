/*
 * Builds the dialog and keeps its result in the dialog's own fields rather than in the widgets.
 * Each text box hands its new value to the dialog, which also switches the OK button by whether
 * the name is empty. Init must follow construction, since it fills the boxes the constructor made
 * and stores whom OK will ask. Closing through either button only hides the dialog, so the caller
 * can still read the outcome afterwards.
 */
#include "utility/objects/get_name.h"

#include "framework/factory.h"
#include "framework/meta_access.h"
#include "ui/buttons.h"
#include "ui/qeltextbox.h"
#include "ui/simple_controls.h"

namespace utility::objects {

KES_REGISTER_CLASS(getname, "utility");

namespace {

// A text box that reports every change of its value to the dialog.
class BoundBox : public ui::qeltextbox {
public:
    BoundBox(getname* dialog, bool isName)
        : ui::qeltextbox(dialog), m_dialog(dialog), m_isName(isName) {}
    void AnyChange() override {
        const QString text = GetValue().toString();
        if (m_isName) {
            m_dialog->nameChanged(text);
        } else {
            m_dialog->descriptionChanged(text);
        }
    }

private:
    getname* m_dialog;
    // One class serves both boxes; this flag, fixed at construction, picks which field of the
    // dialog is written.
    bool m_isName;
};

class OkButton : public ui::qelcommandbutton {
public:
    explicit OkButton(getname* dialog) : ui::qelcommandbutton(dialog), m_dialog(dialog) {}
    void Click() override { m_dialog->OkClick(); }

private:
    getname* m_dialog;
};

// Esc and the button cancel; the dialog stays for the caller to read and release.
class CancelButton : public ui::qelcancelbutton {
public:
    explicit CancelButton(getname* dialog) : ui::qelcancelbutton(dialog), m_dialog(dialog) {}
    void Click() override { m_dialog->CancelClick(); }

private:
    getname* m_dialog;
};

}  // namespace

getname::getname(QWidget* parent) : ui::qelform(parent) {
    setWindowTitle(QStringLiteral("Save"));
    m_windowType = kModal;
    auto* lblName = new ui::qellabel(this);
    lblName->setObjectName(QStringLiteral("lblName"));
    lblName->setText(QStringLiteral("Name:"));
    lblName->setGeometry(10, 12, 80, 20);
    auto* txtName = new BoundBox(this, true);
    txtName->setObjectName(QStringLiteral("txtName"));
    txtName->setMaxLength(kNameLength);
    txtName->setGeometry(95, 10, 240, 22);
    auto* lblDescription = new ui::qellabel(this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setText(QStringLiteral("Description:"));
    lblDescription->setGeometry(10, 42, 80, 20);
    auto* txtDescription = new BoundBox(this, false);
    txtDescription->setObjectName(QStringLiteral("txtDescription"));
    txtDescription->setGeometry(95, 40, 240, 22);
    auto* ok = new OkButton(this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setText(QStringLiteral("OK"));
    ok->setGeometry(95, 75, 75, 25);
    // Starts disabled because the name is still empty; nameChanged enables it once a text arrives.
    ok->setEnabled(false);
    auto* cancel = new CancelButton(this);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    cancel->setGeometry(180, 75, 75, 25);
    resize(345, 110);
}

bool getname::Init(const QVariantList& args) {
    auto* txtName = findChild<ui::qeltextbox*>(QStringLiteral("txtName"));
    auto* txtDescription = findChild<ui::qeltextbox*>(QStringLiteral("txtDescription"));
    // Setting the value runs AnyChange, so this line also fills m_cName and enables OK: "  My
    // screen  " arrives as "My screen". Arguments left out give empty texts, as
    // QVariantList::value returns an invalid QVariant for them.
    txtName->SetValue(args.value(0).toString().trimmed().left(kNameLength));
    txtDescription->SetValue(args.value(1).toString());
    m_oCallingObject = framework::toObject(args.value(3));
    const QVariant verify = args.value(4);
    // A value of another type, such as the number 5, or a null text keeps the default method name.
    if (verify.typeId() == QMetaType::QString && !verify.isNull()) {
        m_cVerifyMethod = verify.toString();
    }
    if (auto* caller = qobject_cast<QWidget*>(m_oCallingObject.data())) {
        setWindowIcon(caller->windowIcon());
    }
    setWindowTitle(QStringLiteral("Save ") + args.value(2).toString());
    return ui::qelform::Init(args);
}

void getname::nameChanged(const QString& name) {
    m_cName = name;
    // The button is looked up by its object name and may not exist yet, because the constructor
    // makes the name box first.
    if (auto* ok = findChild<QWidget*>(QStringLiteral("cmdOK"))) ok->setEnabled(!name.isEmpty());
}

void getname::OkClick() {
    // Cleared first, so that a calling object that is gone, a failed call or a false answer all
    // leave it false and the dialog open.
    m_lSuccess = false;
    if (m_oCallingObject) {
        auto answer = framework::callMethod(m_oCallingObject.data(), m_cVerifyMethod,
                                            {QVariant::fromValue<QObject*>(this)});
        m_lSuccess = answer.ok() && answer->toBool();
    }
    if (m_lSuccess) Hide();
}

// Empties the fields directly and leaves the texts in the boxes alone, since callers read the
// fields.
void getname::CancelClick() {
    m_cName.clear();
    m_cDescription.clear();
    m_lSuccess = false;
    Hide();
}

}  // namespace utility::objects
