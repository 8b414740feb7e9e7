// Forms of the legacy set: vyform (tool tips, caption "Form", the program's icon, centred, scheme
// colours from its member objFormColor), vydialog (modal, fixed dialog border) and vyeditor (a
// sizable window of its own name that stands in the screening program's Window menu while open).
//
// A form is shown inside the main window when there is one. The legacy set has no value protocol
// and no error routing of its own.
#pragma once

#include <QVariant>
#include <QWidget>

#include "framework/framework_object.h"

class QEventLoop;

namespace ui::legacy {

class formcolor;

// The form WIDGET sits on: the nearest enclosing form (a framework or legacy form, or the widget
// inside a frame of the main window), else its top-level window.
QWidget* owningForm(QWidget* widget);

class vyform : public QWidget, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ windowTitle WRITE setWindowTitle)
    Q_PROPERTY(QString Icon READ icon WRITE setIcon)
    Q_PROPERTY(bool ShowTips READ showTips WRITE setShowTips)
    Q_PROPERTY(bool AutoCenter MEMBER m_autoCenter)
    Q_PROPERTY(int WindowType MEMBER m_windowType)
    Q_PROPERTY(int BorderStyle READ borderStyle WRITE setBorderStyle)
    Q_PROPERTY(bool MaxButton MEMBER m_maxButton)
    Q_PROPERTY(bool MinButton MEMBER m_minButton)
    Q_PROPERTY(bool ZoomBox MEMBER m_zoomBox)
    Q_PROPERTY(QObject* objFormColor READ formColorObject)

public:
    static constexpr int kModeless = 0;
    static constexpr int kModal = 1;
    static constexpr int kFixedDialog = 2;
    static constexpr int kSizable = 3;

    explicit vyform(QWidget* parent = nullptr);
    ~vyform() override;

    // Centres the form (when it is first shown).
    bool Init(const QVariantList& args) override;

    // Shows the form inside the main window when there is one; a modal form returns once it is
    // hidden (unless waiting is turned off for a program without a display).
    Q_INVOKABLE void Show();
    // The program's own: not reached by name from a text.
    void Hide();
    // Hides the form and destroys it once control returns to the event loop.
    Q_INVOKABLE void Release();
    // Refreshes every control of the form that can refresh.
    Q_INVOKABLE void Refresh();
    QObject* asObject() override { return this; }

    QString icon() const { return m_icon; }
    void setIcon(const QString& path);
    bool showTips() const { return testAttribute(Qt::WA_AlwaysShowToolTips); }
    void setShowTips(bool shown) { setAttribute(Qt::WA_AlwaysShowToolTips, shown); }
    int borderStyle() const { return m_borderStyle; }
    void setBorderStyle(int style);
    QObject* formColorObject() const;
    // The widget that carries the form's frame: its frame inside the main window, or itself.
    QWidget* frameWidget() const;

protected:
    void hideEvent(QHideEvent* event) override;

    int m_windowType = kModeless;
    bool m_maxButton = true;
    bool m_minButton = true;
    bool m_zoomBox = true;

private:
    void applyBorder();

    QString m_icon;
    bool m_autoCenter = false;
    bool m_centred = false;
    int m_borderStyle = kSizable;
    formcolor* m_formColor = nullptr;
    QEventLoop* m_modalLoop = nullptr;
};

class vydialog : public vyform {
    Q_OBJECT

public:
    explicit vydialog(QWidget* parent = nullptr);
    // The border becomes a fixed dialog border, then the form's own initialisation (centred).
    bool Init(const QVariantList& args) override;
};

class vyeditor : public vyform {
    Q_OBJECT
    Q_PROPERTY(QString cSaveCaption MEMBER m_cSaveCaption)

public:
    explicit vyeditor(QWidget* parent = nullptr);
    // A name unique in the program and a sizable border; not centred.
    bool Init(const QVariantList& args) override;

    // Adds the window to the Window menu through oApp, then shows it. An editor that is already
    // open is only brought forward, so it never stands in the menu twice.
    Q_INVOKABLE void open();
    // Takes the window's entry out of the Window menu; releases the window when glFinalSave is
    // true, else hides it so that the next open shows it as it was.
    Q_INVOKABLE void close();

protected:
    // Closing the window from its title bar is a close().
    void closeEvent(QCloseEvent* event) override;

private:
    QString m_cSaveCaption;
    bool m_inMenu = false;
};

}  // namespace ui::legacy
