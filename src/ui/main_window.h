// The main application window: the program's child windows are shown inside it, its title
// follows the application object's caption, and closing it runs the shutdown hook.
#pragma once

#include <QMainWindow>

class QMdiArea;
class QMdiSubWindow;

namespace ui {

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Becomes the framework's main window.
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Shows FORM inside the window (once); without TITLEBAR its frame has no title bar.
    QMdiSubWindow* addForm(QWidget* form, bool titleBar);
    QMdiArea* area() const { return m_area; }
    // Grows the window (never beyond the screen) until FRAME lies wholly inside its area.
    void fitForm(QMdiSubWindow* frame);

protected:
    // Runs the shutdown hook when one is installed (it ends the program); closes otherwise.
    void closeEvent(QCloseEvent* event) override;

private:
    QMdiArea* m_area;
};

}  // namespace ui
