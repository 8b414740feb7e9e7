/*
 * Asks for files and directories through the message service and puts the answer into a control's
 * own value or into another object's Value property. In the selection controls SelectClick asks,
 * an empty answer changes nothing, and a chosen text goes through SetValue, which trims what it
 * stores. The separate file button finds its target object first and opens the dialog only when
 * there is one.
 */
#include "ui/controls/selection.h"

#include "framework/evaluator.h"
#include "framework/factory.h"
#include "framework/meta_access.h"
#include "platform/message_service.h"

namespace ui::controls {

// Some of these names are registered by the buttonselect library too; the library name before the
// comma in createObject tells them apart.
KES_REGISTER_CLASS(qelellipsisbutton, "controls");
KES_REGISTER_CLASS(qelbuttonselect, "controls");
KES_REGISTER_CLASS(qelfileselect, "controls");
KES_REGISTER_CLASS(qeldirectoryselect, "controls");
KES_REGISTER_CLASS(qelDirectorySelectForm, "controls");
KES_REGISTER_CLASS(qelgetfilebutton, "controls");
KES_REGISTER_CLASS(qelfilecreate, "controls");

namespace {

platform::FileDialogRequest openRequest(const QString& extensions, const QString& dialogText,
                                        const QString& selectCaption, int buttonType) {
    platform::FileDialogRequest request;
    request.kind = platform::FileDialogRequest::Kind::Open;
    request.title = QStringLiteral("Open");
    request.extensions = platform::FileDialogRequest::parseExtensions(extensions);
    request.labelText = dialogText;
    request.selectCaption = selectCaption;
    request.buttonType = buttonType;
    return request;
}

}  // namespace

bool qelbuttonselect::SetValue(const QVariant& tcValue) {
    if (!tcValue.isValid() || tcValue.isNull()) {
        m_value = QVariant();
        showText(QVariant());
        return true;
    }
    if (tcValue.metaType().id() != QMetaType::QString) return true;  // ignored
    m_value = tcValue.toString().trimmed();
    showText(tcValue);
    return true;
}

void qelfileselect::SelectClick() {
    const QString chosen = platform::messageService().fileDialog(
        openRequest(m_cExtensions, m_cDialogText, m_cSelectCaption, m_nButtonType));
    if (!chosen.isEmpty()) SetValue(chosen);
}

void qeldirectoryselect::SelectClick() {
    const QString chosen = platform::messageService().getDirectory(
        QStringLiteral("Select directory"), GetValue().toString());
    if (!chosen.isEmpty()) SetValue(selection::withBackslash(chosen));
}

void qeldirectoryselect::AddBackslash() {
    // Trimming first puts the backslash right behind the path instead of behind trailing spaces. A
    // path that already ends in one keeps just that one.
    SetValue(selection::withBackslash(GetValue().toString().trimmed()));
}

qelDirectorySelectForm::qelDirectorySelectForm(QWidget* parent)
    : buttonselect::DirectoryFormBase(new qeldirectoryselect, QStringLiteral("Qelcancelbutton1"),
                                      parent) {}

// ---- qelgetfilebutton

void qelgetfilebutton::RunDialog() {
    // A cancelled dialog overwrites the earlier name with an empty text, which is how Click
    // recognises that nothing was chosen.
    m_cFileName = platform::messageService().fileDialog(
        openRequest(m_cExtensions, m_cDialogText, m_cSelectCaption, m_nButtonType));
}

QObject* qelgetfilebutton::returnObject() const {
    const QString address = m_cReturnAddress.trimmed();
    if (address.isEmpty()) return nullptr;
    QStringList parts = address.split(u'.');
    // The walk starts at the owning window, so "txtFile" and "ThisForm.txtFile" reach the same
    // member.
    QObject* at = selection::owningForm(const_cast<qelgetfilebutton*>(this));
    if (parts.first().compare(QStringLiteral("ThisForm"), Qt::CaseInsensitive) == 0) {
        parts.removeFirst();
    } else if (parts.first().compare(QStringLiteral("This"), Qt::CaseInsensitive) == 0) {
        parts.removeFirst();
        at = const_cast<qelgetfilebutton*>(this);
        // Parent is understood only directly after This, and each one climbs one level.
        // "this.parent.txtFile" goes from the button to its parent and looks up txtFile there.
        while (!parts.isEmpty() &&
               parts.first().compare(QStringLiteral("Parent"), Qt::CaseInsensitive) == 0) {
            parts.removeFirst();
            at = at ? at->parent() : nullptr;
        }
    }
    for (const QString& part : parts) {
        // Once a part is not found the pointer stays null through the remaining parts, which leads
        // to the evaluation below.
        at = at ? framework::member(at, part.trimmed()) : nullptr;
    }
    if (at) return at;
    // The whole address is evaluated, including any ThisForm or This that was removed from the
    // parts. A failed evaluation gives null.
    engine::Result<QVariant> value = framework::evaluate(address);
    return value ? framework::toObject(*value) : nullptr;
}

void qelgetfilebutton::Click() {
    // The target is looked up before the dialog opens, so the user is not asked for a file that
    // has nowhere to go.
    QObject* target = returnObject();
    if (!target) return;
    RunDialog();
    if (!m_cFileName.isEmpty()) {
        (void)framework::setProperty(target, QStringLiteral("Value"), m_cFileName);
    }
}

// ---- qelfilecreate

void qelfilecreate::SelectClick() {
    platform::FileDialogRequest request;
    request.kind = platform::FileDialogRequest::Kind::Save;
    request.title = m_cSelectCaption;
    // The dialog starts from the stored value, which SetValue has trimmed, and not from the text
    // as shown in the box.
    request.start = GetValue().toString();
    request.extensions = platform::FileDialogRequest::parseExtensions(m_cExtensions);
    const QString chosen = platform::messageService().fileDialog(request);
    if (!chosen.isEmpty()) SetValue(chosen);
}

}  // namespace ui::controls
