/*
 * Switches the workspace settings, main-window icon, help file and Standard toolbar to what the
 * program needs while an environment object lives. Init first notes the state it will change and
 * only then changes it; the destructor writes the noted settings, icon and toolbar visibility
 * back. The resource file name is kept outside the object, where resourceFile reads it.
 */
#include "screening/app/environment.h"

#include <QMainWindow>
#include <QToolBar>

#include "engine/session/session.h"
#include "framework/factory.h"
#include "framework/main_window.h"
#include "framework/workspace_access.h"
#include "platform/help.h"
#include "screening/app/pictures.h"

namespace screening {

KES_REGISTER_CLASS(environment, "KestrineBaseClass");

namespace {

QString& resourceFileName() {
    static QString name;
    return name;
}

QString onOff(bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); }
// Counterpart of onOff; any word other than "ON", including an empty one, counts as off.
bool isOn(const QString& word) { return word == QLatin1String("ON"); }

}  // namespace

QString resourceFile() { return resourceFileName(); }

// Matches the object name or the window title, ignoring letter case. Null without a main window or
// such a toolbar, so callers must check.
QToolBar* standardToolbar() {
    QWidget* main = framework::mainWindow();
    if (!main) return nullptr;
    for (QToolBar* bar : main->findChildren<QToolBar*>()) {
        if (bar->objectName().compare(QStringLiteral("Standard"), Qt::CaseInsensitive) == 0 ||
            bar->windowTitle().compare(QStringLiteral("Standard"), Qt::CaseInsensitive) == 0) {
            return bar;
        }
    }
    return nullptr;
}

bool environment::Init(const QVariantList& args) {
    Q_UNUSED(args);
    ensurePictures();
    engine::Settings& settings = framework::currentWorkspace().settings();
    // 1. What is changed below.
    m_cEscape = onOff(settings.escape);
    m_cDeleted = onOff(settings.deleted);
    m_cExact = onOff(settings.exact);
    m_cSafety = onOff(settings.safety);
    m_cMultiLocks = onOff(settings.multiLocks);
    m_cConfirm = onOff(settings.confirm);
    QWidget* main = framework::mainWindow();
    if (main) {
        m_icon = main->windowIcon();
        m_cScreenIcon = main->property("cIconFile").toString();
    }
    QToolBar* standard = standardToolbar();
    // Noted before the toolbar is hidden, so one that was already hidden is not shown at the end.
    m_lStandard = standard && standard->isVisible();
    // 2. The program's state.
    if (main) {
        main->setWindowIcon(QIcon(picturePath("vy.ico")));
        main->setProperty("cIconFile", QStringLiteral("vy.ico"));
    }
    settings.escape = false;
    resourceFileName() = QStringLiteral("vy");
    settings.deleted = true;
    settings.exact = false;
    settings.safety = false;
    settings.multiLocks = true;
    settings.confirm = true;
    platform::setHelpFile(QStringLiteral("vy"));
    if (m_lStandard) standard->hide();
    m_applied = true;
    return true;
}

environment::~environment() {
    // Without a completed Init the noted words are empty, and writing them back would switch all
    // six settings off.
    if (!m_applied) return;
    if (QWidget* main = framework::mainWindow()) {
        main->setWindowIcon(m_icon);
        main->setProperty("cIconFile", m_cScreenIcon);
    }
    engine::Settings& settings = framework::currentWorkspace().settings();
    settings.confirm = isOn(m_cConfirm);
    settings.multiLocks = isOn(m_cMultiLocks);
    settings.deleted = isOn(m_cDeleted);
    settings.exact = isOn(m_cExact);
    settings.safety = isOn(m_cSafety);
    settings.escape = isOn(m_cEscape);
    if (m_lStandard) {
        if (QToolBar* standard = standardToolbar()) standard->show();
    }
}

}  // namespace screening
