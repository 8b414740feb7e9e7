// MainToolBar: the screening program's toolbar, docked at the top of the main window. Buttons for
// a new notebook, the company finder, the four editors and the report list; three lists showing
// and changing the current notebook's portfolio, screen and view. Everything goes through oApp
// and its current notebook (oApp.oCurrentForm).
//
// The lists read PRTFLIO, SCRNHD and USRPTS in the toolbar's own workspace, opened there on the
// first read through the program's search path and kept open for the lookups.
#pragma once

#include <QVariant>

#include "ui/list_controls.h"
#include "ui/qeltoolbar.h"

class QToolButton;

namespace screening {

class MainToolBar;

// One of the three lists. Items are {text, number, upper-cased text}; the first is "None" (or
// "Standard") with number 0.
class ToolbarList : public ui::qelcombobox {
    Q_OBJECT

public:
    enum class Kind { Portfolio, Screen, View };
    ToolbarList(MainToolBar* toolbar, Kind kind);

    // Refills the items from the table; the screen list with TLADDTEMPORARYSCREEN also gets the
    // current notebook's unsaved screen, disabled, at the end.
    Q_INVOKABLE void Requery(const QVariant& tlAddTemporaryScreen = false);
    // Shows the current notebook's choice ("" without a notebook).
    Q_INVOKABLE void Refresh();
    // The user chose row INDEX (0-based).
    void choose(int index);
    // Whether row INDEX (0-based) can be chosen.
    bool itemEnabled(int index) const;
    // The width of column 1 in pixels; columns 2 and 3 are 0 wide.
    int columnWidth() const { return m_columnWidth; }
    void showPopup() override;

private:
    void updateTip();
    void showText(const QString& text);

    MainToolBar* m_toolbar;
    Kind m_kind;
    int m_columnWidth = 0;
    bool m_temporaryScreen = false;  // the list holds a notebook's unsaved screen
};

class MainToolBar : public ui::qeltoolbar {
    Q_OBJECT

public:
    explicit MainToolBar(QWidget* parent = nullptr);
    bool Init(const QVariantList& args) override;
    Q_INVOKABLE void Show();
    Q_INVOKABLE void Refresh();

    ToolbarList* list(ToolbarList::Kind kind) const;
    QToolButton* button(const QString& name) const;

private:
    ToolbarList* m_portfolio = nullptr;
    ToolbarList* m_screen = nullptr;
    ToolbarList* m_view = nullptr;
};

}  // namespace screening
