// kestrine-screening: a small shell of the screening program over a product installation, so
// that its application core can be seen and tried. It finds the data as the utility does, shows
// the splash window, creates oApp with its menu and toolbar, and opens a notebook.
//
//   kestrine-screening [--no-notebook] [--notebooks N] [--editors] [--arrange cascade|tile]
//                      [--splash-shot FILE.png] [--screenshot FILE.png]
//
// Without a display it builds everything, prints what it opened and ends; --screenshot saves the
// main window once it is up and ends too. --notebooks opens N notebooks, --editors the portfolio
// and screen editors, --arrange chooses Cascade or Tile from the Window menu; --splash-shot saves
// the screen while the splash window is up. Exit status 0, or 1 when start-up was refused.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "engine/session/session.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/meta_access.h"
#include "framework/procedures.h"
#include "framework/workspace_access.h"
#include "platform/console_message_service.h"
#include "platform/message_service.h"
#include "platform/qt_message_service.h"
#include "platform/registry.h"
#include "screening/app/app.h"
#include "screening/app/program_windows.h"
#include "screening/app/splash_about.h"
#include "screening/app/window_menu.h"
#include "statements/runtime.h"
#include "ui/main_window.h"
#include "ui/qelform.h"
#include "utility/core/set_application_type.h"

namespace {

const QString kCaption = QStringLiteral("Kestrine Professional");
const QString kRegistryKey = QStringLiteral("Software\\Quorvel\\Kestrine Professional\\3.5");
const QString kOApp = QStringLiteral("oApp");

void stop(const QString& text) {
    platform::MessageBoxRequest request;
    request.text = text;
    request.title = kCaption;
    request.icon = platform::Icon::Exclamation;
    platform::messageService().messageBox(request);
}

void choosePlatform() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
#ifndef Q_OS_WIN
    if (!platform::displayAvailable()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "wayland;xcb;offscreen");
    } else {
        qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
    }
#endif
}

// The whole screen as the user sees it, windows of other programs and the window manager's
// frames included.
void screenShot(const QString& file) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) screen->grabWindow(0).save(file);
}

// Chooses the entry of the Window menu whose prompt, without its accelerator, is PROMPT.
void chooseWindowEntry(const QString& prompt) {
    if (QMenu* popup = screening::windowPopup()) {
        for (QAction* entry : popup->actions()) {
            if (entry->text().remove(u'&').compare(prompt, Qt::CaseInsensitive) == 0) {
                entry->trigger();
            }
        }
    }
}

int run(const QStringList& words) {
    const bool interactive = platform::displayAvailable();
    const bool openNotebook = !words.contains(QStringLiteral("--no-notebook"));
    const qsizetype shotAt = words.indexOf(QStringLiteral("--screenshot"));
    const QString screenshot = shotAt >= 0 ? words.value(shotAt + 1) : QString();
    const qsizetype splashShotAt = words.indexOf(QStringLiteral("--splash-shot"));
    const QString splashShot = splashShotAt >= 0 ? words.value(splashShotAt + 1) : QString();
    const qsizetype notebooksAt = words.indexOf(QStringLiteral("--notebooks"));
    const int notebooks =
        notebooksAt >= 0 ? std::clamp(words.value(notebooksAt + 1).toInt(), 0, 20) : 1;
    const bool editors = words.contains(QStringLiteral("--editors"));
    const qsizetype arrangeAt = words.indexOf(QStringLiteral("--arrange"));
    const QString arrange = arrangeAt >= 0 ? words.value(arrangeAt + 1) : QString();

    QEventLoop loop;
    screening::installProgramRoutines([&loop](bool) { loop.quit(); });
    framework::setShutdownHook(framework::kExitApplication, {true});

    ui::MainWindow main;
    main.setWindowTitle(kCaption);
    main.resize(1100, 720);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->availableGeometry();
        main.move(desk.center() - QPoint(main.width() / 2, main.height() / 2));
    }

    // The splash window while the rest loads: shown on the screen before loading starts.
    QPointer<QObject> splash = framework::createObject(QStringLiteral("KestrineBaseClass,splash"));
    if (splash) (void)framework::callMethod(splash, QStringLiteral("Show"));
    if (!splashShot.isEmpty()) screenShot(splashShot);

    // The error manager, and the data found as the utility finds it.
    std::unique_ptr<QObject> errorManager(framework::createObject(
        QStringLiteral("qelErrorManager"), {kCaption, true, framework::kGoError}));
    if (errorManager) framework::setGlobalObject(framework::kGoError, errorManager.get());
    platform::Registry registry;
    registry.setCAppPathKey(kRegistryKey);
    std::unique_ptr<QObject> appType(framework::createObject(
        QStringLiteral("SetApplicationType"), {QVariant::fromValue<QObject*>(&registry)}));
    if (!appType) {
        stop(QStringLiteral("Application Type object not created - Call Technical Support"));
        return 1;
    }
    framework::setGlobalObject(framework::kOAppType, appType.get());
    (void)framework::callMethod(appType.get(), QStringLiteral("SetPath"));
    // The program's workspace finds the tables through that path; the windows' own workspaces
    // take it from there.
    engine::Session& session = framework::currentWorkspace();
    std::string path;
    for (const std::string& directory : utility::programSearchPath()) {
        path += (path.empty() ? "\"" : ",\"") + directory + "\"";
    }
    session.settings().path = path;
    engine::UseOptions options;
    options.area = -1;
    options.again = true;
    options.exclusive = 0;
    (void)session.use("SETUP", options);

    std::unique_ptr<QObject> environment(
        framework::createObject(QStringLiteral("KestrineBaseClass,environment")));
    main.show();
    std::unique_ptr<QObject> application(
        framework::createObject(QStringLiteral("KestrineBaseClass,app")));
    auto* oApp = qobject_cast<screening::app*>(application.get());
    if (!oApp) return 1;
    framework::setGlobalObject(kOApp, oApp);
    oApp->ShowMenu();
    oApp->ShowToolbar();
    oApp->LoadFieldArray();
    for (int i = 0; openNotebook && i < notebooks; ++i) oApp->OpenNewNotebook();
    if (editors) {
        oApp->OpenPortfolioEditor();
        oApp->OpenScreenEditor();
    }
    if (!arrange.isEmpty()) chooseWindowEntry(arrange);
    // It stays until the main window, with its menu, toolbar and notebook, is on the screen.
    (void)screening::paintWhenShown(main);
    if (splash) (void)framework::callMethod(splash, QStringLiteral("Release"));

    std::printf("Data: %s\nFields offered to the editors: %lld\nNotebooks open: %d\n",
                qPrintable(QDir::toNativeSeparators(QDir::currentPath())),
                static_cast<long long>(oApp->aFieldList().size()), oApp->lNotebooksOpen() ? 1 : 0);
    if (QObject* notebook = oApp->oCurrentForm()) {
        std::printf("Current notebook: %s, %d companies\n",
                    qPrintable(notebook->property("Caption").toString()),
                    notebook->property("nCompanies").toInt());
    }
    std::fflush(stdout);

    if (!screenshot.isEmpty()) {
        QTimer::singleShot(800, &loop, [&] {
            if (interactive) {
                screenShot(screenshot);
            } else {
                main.grab().save(screenshot);
            }
            loop.quit();
        });
        loop.exec();
    } else if (interactive) {
        loop.exec();
    }

    framework::releaseGlobal(kOApp);
    application.reset();
    environment.reset();
    (void)session.closeAll();
    framework::releaseGlobal(framework::kOAppType);
    appType.reset();
    framework::releaseGlobal(framework::kGoError);
    errorManager.reset();
    framework::clearShutdownHook();
    screening::removeProgramRoutines();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    choosePlatform();
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    QStringList words;
    for (int i = 1; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);
    const bool interactive = platform::displayAvailable();
    if (interactive) {
        platform::setMessageService(std::make_unique<platform::QtMessageService>());
    } else {
        platform::setMessageService(std::make_unique<platform::ConsoleMessageService>());
    }
    ui::setModalWaitEnabled(interactive);
    errors::runtime().setUnattended(!interactive);
    const int status = run(words);
    platform::setMessageService(nullptr);
    return status;
}
