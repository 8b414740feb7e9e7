// qelErrorMessage: the modal window in which the error manager shows a run-time error and the
// user picks how to go on. Its five buttons carry the resolution words as captions; the caption
// pressed becomes the form's value.
#pragma once

#include "ui/buttons.h"
#include "ui/list_controls.h"
#include "ui/qelform.h"

namespace errors {

// A command button whose press sets its form's value to its own caption and hides the form.
class qelMessageButton : public ui::qelcommandbutton {
    Q_OBJECT

public:
    explicit qelMessageButton(QWidget* parent = nullptr);
    void Click() override;
};

// The message box of the dialog: read-only, never focused, without scroll bars; a value set by
// the program runs no change hook.
class ErrorMessageBox : public ui::qeleditbox {
    Q_OBJECT

public:
    explicit ErrorMessageBox(QWidget* parent = nullptr);
    void AnyChange() override {}
};

class qelErrorMessage : public ui::qelform {
    Q_OBJECT

public:
    explicit qelErrorMessage(QWidget* parent = nullptr);

    // ARGS: tlShowDebug. Without it the Debug button is hidden and the window ends one margin
    // after the Quit button; then the form's own initialisation runs.
    bool Init(const QVariantList& args) override;
    // Sounds the bell, then shows the form; modal, so it returns once a button hid it.
    Q_INVOKABLE void Show(int tnStyle);

    // Geometry, in pixels.
    static constexpr int kMargin = 10;
    static constexpr int kButtonWidth = 80;
    static constexpr int kButtonHeight = 25;
    static constexpr int kButtonGap = 8;
    static constexpr int kIconSize = 32;
    static constexpr int kMessageWidth = 420;
    static constexpr int kMessageHeight = 130;
};

}  // namespace errors
