// Forms of the framework: qelform (private workspace, data environment opened while loading,
// scheme colours, border style, the window side of error routing) and qelformtop (a top-level
// window whose close request runs the program's ExitApplication).
//
// Life of a form: construct, then Init (the factory calls it): loading (workspace settings, data
// environment), the members' Init in containership order (contained objects before their
// container, the colour member among them), then the form's own: the border style. Subclasses
// that override Init call qelform::Init first. A close request (the close box, Close) asks
// QueryUnload and releases the form; destruction hides it and closes its data environment's
// tables.
//
// Inside the main window the form sits in a frame of its own, sized around the form's designed
// size; the window settings (TitleBar, ControlBox, MinButton, MaxButton, Closable, Movable,
// nBorderStyle) decide that frame's decorations. While a modal form waits, the rest of the
// program takes no input.
#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <memory>

#include "ui/control_base.h"
#include "ui/window_errors.h"

class QEventLoop;

namespace engine {
class Session;
}

namespace ui {

class formcolor;
class qelcancelbutton;

// Whether Show() of a modal form waits until the form is hidden. A program without a display
// turns it off, so that nothing waits for a user who cannot answer.
void setModalWaitEnabled(bool enabled);
bool modalWaitEnabled();

class qelform;
// The nearest form that contains OBJECT (not OBJECT itself); null when none.
qelform* formOf(const QObject* object);

class qelform : public QWidget, public ControlBase {
    Q_OBJECT
    KES_MENU_PROPERTIES
    Q_PROPERTY(QVariant Value READ GetValue WRITE setValueProperty)
    Q_PROPERTY(int nBorderStyle READ nBorderStyle WRITE setNBorderStyle)
    Q_PROPERTY(QString cDataEnvironment MEMBER m_cDataEnvironment)
    Q_PROPERTY(bool lAttachDataEnvironment MEMBER m_lAttachDataEnvironment)
    Q_PROPERTY(QObject* oDataEnvironment READ oDataEnvironment)
    Q_PROPERTY(QObject* oError READ oError WRITE setOError)
    Q_PROPERTY(QVariantList aErrorInfo READ aErrorInfo)
    Q_PROPERTY(int nLastError READ nLastError)
    Q_PROPERTY(bool lErrorOccurred READ lErrorOccurred)
    Q_PROPERTY(bool lErrorInfoSaved READ lErrorInfoSaved WRITE setLErrorInfoSaved)
    Q_PROPERTY(QObject* FormColor READ formColorObject)
    Q_PROPERTY(QString Caption READ windowTitle WRITE setWindowTitle)
    Q_PROPERTY(int Top READ top WRITE setTop)
    Q_PROPERTY(int Left READ left WRITE setLeft)
    Q_PROPERTY(int Width READ width WRITE setFormWidth)
    Q_PROPERTY(int Height READ height WRITE setFormHeight)
    Q_PROPERTY(int WindowType MEMBER m_windowType)
    Q_PROPERTY(int ShowWindow MEMBER m_showWindow)
    Q_PROPERTY(bool AutoCenter MEMBER m_autoCenter)
    Q_PROPERTY(bool TitleBar MEMBER m_titleBar)
    Q_PROPERTY(bool MaxButton MEMBER m_maxButton)
    Q_PROPERTY(bool MinButton MEMBER m_minButton)
    Q_PROPERTY(bool ControlBox MEMBER m_controlBox)
    Q_PROPERTY(bool Closable MEMBER m_closable)
    Q_PROPERTY(bool Movable MEMBER m_movable)
    Q_PROPERTY(bool AlwaysOnTop MEMBER m_alwaysOnTop)

public:
    // WindowType: modeless or modal. ShowWindow: inside the main window, or a window of its own.
    static constexpr int kModeless = 0;
    static constexpr int kModal = 1;
    static constexpr int kInMainWindow = 0;
    static constexpr int kTopLevel = 2;

    explicit qelform(QWidget* parent = nullptr);
    ~qelform() override;

    bool Init(const QVariantList& args) override;

    Q_INVOKABLE QVariant GetValue() const { return m_value; }
    Q_INVOKABLE bool SetValue(const QVariant& txValue) {
        m_value = txValue;
        return true;
    }
    // Shows the form (inside the main window unless it is a window of its own); a modal form
    // returns once it is hidden.
    Q_INVOKABLE void Show();
    // Hide and Close are the program's own calls, not reached by name from a text: a condition or
    // a call text over windows hides or closes none of them (Release is the platform's way).
    void Hide() { frameWidget()->hide(); }
    // Hides the form and destroys it once control returns to the event loop.
    Q_INVOKABLE void Release();
    // The close request, as the close box makes it: QueryUnload, then Release. False when the
    // form stays.
    bool Close();
    // The close request; answering false keeps the form open.
    Q_INVOKABLE virtual bool QueryUnload() { return true; }

    // The window variant of error routing.
    Q_INVOKABLE QObject* FindErrorHandler(QObject* toObject) {
        return m_errors.findErrorHandler(toObject);
    }
    Q_INVOKABLE bool SetError(const QString& tcMethod, int tnLine, const QVariantList& taError) {
        return m_errors.setError(tcMethod, tnLine, taError);
    }
    // The resolution for the current error, from oError, else goError, else the hook, else the
    // last-resort box.
    Q_INVOKABLE QString HandleError() { return m_errors.handleError(); }
    Q_INVOKABLE bool ResetError() { return m_errors.resetError(); }

    // The form's private data session.
    engine::Session& workspace() { return *m_workspace; }

    int nBorderStyle() const { return m_nBorderStyle; }
    void setNBorderStyle(int style);
    QObject* oDataEnvironment() const { return m_dataEnvironment.data(); }
    QObject* oError() const { return m_errors.oError(); }
    void setOError(QObject* manager) { m_errors.setOError(manager); }
    QVariantList aErrorInfo() const { return m_errors.table().aErrorInfo; }
    int nLastError() const { return m_errors.table().nLastError; }
    bool lErrorOccurred() const { return m_errors.table().lErrorOccurred; }
    bool lErrorInfoSaved() const { return m_errors.table().lErrorInfoSaved; }
    void setLErrorInfoSaved(bool saved) { m_errors.setErrorInfoSaved(saved); }
    QObject* formColorObject() const;
    formcolor* colors() const { return m_formColor; }

    int top() const { return frameWidget()->y(); }
    int left() const { return frameWidget()->x(); }
    void setTop(int top);
    void setLeft(int left);
    void setFormWidth(int width);
    void setFormHeight(int height);

protected:
public:
    // The widget that carries the form's frame: its sub-window inside the main window, or itself.
    QWidget* frameWidget() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Enter that no control took presses the button that has the focus, else the form's
    // default button, inside the main window as in a window of its own.
    void keyPressEvent(QKeyEvent* event) override;

    int m_windowType = kModal;
    int m_showWindow = kInMainWindow;
    bool m_autoCenter = true;
    bool m_titleBar = true;
    bool m_maxButton = true;
    bool m_minButton = true;
    bool m_controlBox = true;
    bool m_closable = true;
    bool m_movable = true;
    bool m_alwaysOnTop = false;  // stays above the other windows
    bool m_lAttachDataEnvironment = false;
    QString m_cDataEnvironment;

private:
    void setValueProperty(const QVariant& value) { SetValue(value); }
    void load();
    void initMembers();
    void applyFixedSize();
    // What the frame inside the main window adds around the form (nothing for a window).
    QSize frameChrome() const;
    // Moves the frame by program (Top, Left, centring).
    void placeFrame(const QPoint& at);
    // The frame's decorations from the window settings.
    void applyWindowFlags();
    // Sizes the frame so that the form inside it has SIZE.
    void fitFrame(const QSize& size);
    // Modal wait: input reaches only this form (and windows opened during the wait).
    void waitModal();

protected:
    // The frame's close box, moves and state changes; subclasses that watch the frame pass on.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVariant m_value = QString();
    int m_nBorderStyle = 2;
    std::unique_ptr<engine::Session> m_workspace;
    QPointer<QObject> m_dataEnvironment;
    WindowErrors m_errors{this};
    formcolor* m_formColor = nullptr;
    QEventLoop* m_modalLoop = nullptr;
    bool m_releasing = false;
    bool m_placing = false;
    QPoint m_placedAt;
};

class qelformtop : public qelform {
    Q_OBJECT
    Q_PROPERTY(QObject* cmdCancel READ cancelButton)

public:
    explicit qelformtop(QWidget* parent = nullptr);
    // Runs the program's ExitApplication, looked up now; answers false so the form stays until
    // that procedure releases it. Without such a procedure the form closes.
    bool QueryUnload() override;
    QObject* cancelButton() const;

private:
    qelcancelbutton* m_cmdCancel = nullptr;
};

}  // namespace ui
