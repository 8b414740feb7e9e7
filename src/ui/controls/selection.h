// The selection controls of the controls library. Beside the like-named classes of
// buttonselect they store a text trimmed (no formatting by type) and have no date controls;
// qelgetfilebutton and qelfilecreate are theirs alone.
#pragma once

#include <QPointer>

#include "ui/buttonselect/buttonselect.h"
#include "ui/buttonselect/selection_base.h"

namespace ui::controls {

using selection::qelellipsisbutton;

// SetValue takes a text or null: a text is stored trimmed and shown as given; null is stored
// and shows an empty box. Anything else is ignored.
class qelbuttonselect : public selection::SelectionBase {
    Q_OBJECT

public:
    explicit qelbuttonselect(QWidget* parent = nullptr) : selection::SelectionBase(parent) {}
    bool SetValue(const QVariant& tcValue) override;
};

class qelfileselect : public qelbuttonselect {
    Q_OBJECT
    Q_PROPERTY(QString cDialogText MEMBER m_cDialogText)
    Q_PROPERTY(QString cExtensions MEMBER m_cExtensions)
    Q_PROPERTY(QString cSelectCaption MEMBER m_cSelectCaption)
    Q_PROPERTY(int nButtonType MEMBER m_nButtonType)

public:
    explicit qelfileselect(QWidget* parent = nullptr) : qelbuttonselect(parent) {}
    void SelectClick() override;

private:
    QString m_cDialogText = QStringLiteral("Open");
    QString m_cExtensions;
    QString m_cSelectCaption = QStringLiteral("File:");
    int m_nButtonType = 0;
};

class qeldirectoryselect : public qelbuttonselect {
    Q_OBJECT

public:
    explicit qeldirectoryselect(QWidget* parent = nullptr) : qelbuttonselect(parent) {}
    void SelectClick() override;
    Q_INVOKABLE void AddBackslash();
};

class qelDirectorySelectForm : public buttonselect::DirectoryFormBase {
    Q_OBJECT

public:
    explicit qelDirectorySelectForm(QWidget* parent = nullptr);
};

// A "..." button that asks for a file and hands it to the object cReturnAddress names.
class qelgetfilebutton : public qelellipsisbutton {
    Q_OBJECT
    Q_PROPERTY(QString cExtensions MEMBER m_cExtensions)
    Q_PROPERTY(QString cDialogText MEMBER m_cDialogText)
    Q_PROPERTY(QString cSelectCaption MEMBER m_cSelectCaption)
    Q_PROPERTY(int nButtonType MEMBER m_nButtonType)
    Q_PROPERTY(QString cReturnAddress MEMBER m_cReturnAddress)
    Q_PROPERTY(QString cFileName MEMBER m_cFileName)

public:
    explicit qelgetfilebutton(QWidget* parent = nullptr) : qelellipsisbutton(parent) {}
    // Opens the file-open dialog and keeps the answer in cFileName.
    Q_INVOKABLE void RunDialog();
    // Only when cReturnAddress names an object: RunDialog, then a chosen file becomes that
    // object's Value.
    void Click() override;
    // The object cReturnAddress names: "ThisForm.member.member" from this button's window, a
    // member of the window, or an expression whose result is an object. Null otherwise.
    QObject* returnObject() const;

private:
    QString m_cExtensions;
    QString m_cDialogText;
    QString m_cSelectCaption;
    int m_nButtonType = 0;
    QString m_cReturnAddress;
    QString m_cFileName;
};

// A new file name chosen with the file-save dialog.
class qelfilecreate : public qelbuttonselect {
    Q_OBJECT
    Q_PROPERTY(QString cSelectCaption MEMBER m_cSelectCaption)
    Q_PROPERTY(QString cExtensions MEMBER m_cExtensions)

public:
    explicit qelfilecreate(QWidget* parent = nullptr) : qelbuttonselect(parent) {}
    void SelectClick() override;

private:
    QString m_cSelectCaption;
    QString m_cExtensions;
};

}  // namespace ui::controls
