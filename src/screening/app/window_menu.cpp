#include "screening/app/window_menu.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "framework/main_window.h"
#include "framework/procedures.h"

namespace screening {

QMenu* windowPopup() {
    auto* main = qobject_cast<QMainWindow*>(framework::mainWindow());
    if (!main || !main->menuWidget()) return nullptr;
    auto* bar = qobject_cast<QMenuBar*>(main->menuWidget());
    if (!bar) return nullptr;
    for (QAction* action : bar->actions()) {
        QMenu* menu = action->menu();
        if (menu && menu->objectName().compare(QStringLiteral("Window"), Qt::CaseInsensitive) == 0)
            return menu;
    }
    return nullptr;
}

int barNumber(const QAction* entry) { return entry ? entry->property(kBarNumber).toInt() : 0; }

QAction* addWindowEntry(QMenu& popup, const QString& tcName, const QString& tcCaption) {
    const QList<QAction*> entries = popup.actions();
    const int count = static_cast<int>(entries.size());
    int number = count + 1;
    if (count > 0 && barNumber(entries.last()) >= 0) number = barNumber(entries.last()) + 1;
    QAction* entry = popup.addAction(tcCaption);
    entry->setProperty(kBarNumber, number);
    entry->setProperty(kWindowName, tcName);
    QObject::connect(entry, &QAction::triggered, entry, [tcName] {
        (void)framework::callProcedure(QStringLiteral("RaiseWindow"), {tcName});
    });
    return entry;
}

bool removeWindowEntry(QMenu& popup, const QString& tcCaption, bool exact) {
    const QString wanted = tcCaption.trimmed().toUpper();
    const QList<QAction*> entries = popup.actions();
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const QString prompt = entries[i]->text().trimmed().toUpper();
        const bool same = exact ? prompt == wanted : prompt.startsWith(wanted);
        if (!same) continue;
        QAction* entry = entries[i];
        popup.removeAction(entry);
        if (entry->parent() == &popup) delete entry;
        return true;
    }
    return false;
}

}  // namespace screening
