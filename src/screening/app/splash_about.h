// The splash window shown while the screening program loads, and its about window.
#pragma once

#include "ui/qelform.h"

class QLabel;

namespace screening {

// splash: "Loading Kestrine...", the logo and nothing else: no title bar or border, and it cannot
// be closed, moved, minimised or maximised by the user; the program releases it once its main
// window is ready.
class splash : public ui::qelform {
    Q_OBJECT

public:
    explicit splash(QWidget* parent = nullptr);
    bool Init(const QVariantList& args) override;
    bool QueryUnload() override { return false; }
    // Shows the window and returns once it has been painted on the screen (or after a second,
    // when the display never shows it), so that it is seen while the program goes on loading
    // without running its event loop.
    Q_INVOKABLE void Show();

private:
    QLabel* m_picture;
};

// about: the logo, version, location, notice and data-provider lines, and cmdOk (also Escape).
class about : public ui::qelform {
    Q_OBJECT

public:
    explicit about(QWidget* parent = nullptr);
    bool Init(const QVariantList& args) override;
};

// The file version ("3.6.0.12") in the version information of the program file PATH, or "" when
// the file has none or cannot be read.
QString fileVersion(const QString& path);

// Processes events until WINDOW is shown on the screen, then paints it at once; gives up after
// TIMEOUTMS. Answers whether it was shown.
bool paintWhenShown(QWidget& window, int timeoutMs = 1000);

}  // namespace screening
