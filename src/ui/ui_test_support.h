// Shared pieces of the control tests: the application, and a menu presenter that records what a
// shortcut menu offered instead of opening it.
#pragma once

#include <QAction>
#include <QMenu>
#include <QStringList>
#include <QTableView>

#include "framework/test_application.h"
#include "ui/control_base.h"

namespace ui::testing {

// What a grid's header shows in COLUMN (0-based) for ROLE.
inline QVariant headerData(const QTableView& grid, int column, int role = Qt::DisplayRole) {
    return grid.model()->headerData(column, Qt::Horizontal, role);
}

class MenuRecorder {
public:
    MenuRecorder() {
        setMenuPresenter([this](QMenu& menu, const QPoint&) -> QAction* {
            ++m_shown;
            m_items.clear();
            for (QAction* action : menu.actions()) {
                m_items << (action->isSeparator() ? QStringLiteral("-") : action->text());
            }
            const int pick = m_pick;
            m_pick = -1;
            return pick >= 0 && pick < menu.actions().size() ? menu.actions()[pick] : nullptr;
        });
    }
    ~MenuRecorder() { setMenuPresenter({}); }

    // The next menu shown chooses item INDEX (0-based).
    void choose(int index) { m_pick = index; }
    int shown() const { return m_shown; }
    const QStringList& items() const { return m_items; }

private:
    int m_shown = 0;
    int m_pick = -1;
    QStringList m_items;
};

}  // namespace ui::testing
