#include "utility/entry/startup.h"

#include <QApplication>
#include <QEventLoop>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <memory>

#include "engine/session/session.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/main_window.h"
#include "framework/meta_access.h"
#include "framework/procedures.h"
#include "framework/qelapplication.h"
#include "framework/workspace_access.h"
#include "platform/message_service.h"
#include "statements/routine.h"
#include "statements/runtime.h"
#include "ui/main_window.h"
#include "ui/qelform.h"
#include "utility/entry/batch.h"

namespace utility::entry {

namespace {

constexpr int kExtraHeight = 25;  // main window around the utility window, in pixels
constexpr int kExtraWidth = 15;
constexpr int kWindowTop = 12;  // the utility window inside the main window
constexpr int kWindowLeft = 7;

const QString kCaption = QStringLiteral("Kestrine Utilities");

QPointer<QEventLoop>& eventLoop() {
    static QPointer<QEventLoop> loop;
    return loop;
}

framework::ExitStatus& exitStatus() {
    static framework::ExitStatus status = framework::ExitStatus::Success;
    return status;
}

// Ending the event loop, or the program, from inside an operation (Quit in the error dialog):
// the loop start-up runs is left; batch mode sees the Quit and runs nothing more.
void quitEventLoop() {
    if (eventLoop()) eventLoop()->quit();
}

void stop(const QString& text, const QString& title) {
    platform::MessageBoxRequest request;
    request.text = text;
    request.title = title;
    request.icon = platform::Icon::Exclamation;
    platform::messageService().messageBox(request);
}

// The global objects go at the end in the reverse order of their making; the application object
// last, which frees the single-instance lock.
void releaseGlobals() {
    for (const QString& name :
         {framework::kGoVyUtil, framework::kOAppType, framework::kGoError, framework::kGoApp}) {
        delete framework::globalObject(name);
        framework::releaseGlobal(name);
    }
}

// Step 12: the main window around the utility window, centred on the desktop, visible.
void sizeMainWindow(ui::MainWindow& main, QWidget& window) {
    main.resize(window.width() + kExtraWidth, window.height() + kExtraHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->availableGeometry();
        main.move(desk.center() - QPoint(main.width() / 2, main.height() / 2));
    }
    // The layout sets the window's least size before the window exists, so that showing it
    // changes no size hint (a platform without a window manager cannot pass one on).
    if (QLayout* layout = main.layout()) layout->activate();
    main.show();
}

// The operations run in the utility window's private workspace, and so do the error manager's
// logging and reverting: while the window exists it is the current workspace.
engine::Session* utilityWorkspace() {
    auto* form = qobject_cast<ui::qelform*>(framework::globalObject(framework::kGoVyUtil));
    return form != nullptr ? &form->workspace() : nullptr;
}

StartupEnd finish(StartupEnd end) {
    framework::clearShutdownHook();  // step 15: quitting must not run it again
    const bool refused = end == StartupEnd::NoApplication || end == StartupEnd::NoErrorManager ||
                         end == StartupEnd::NoApplicationType || end == StartupEnd::NoUtilityWindow;
    exitStatus() = refused ? framework::ExitStatus::StartupRefused : framework::noted();
    errors::runtime().setEndEventLoopAction({});
    errors::runtime().setEndProgramAction({});
    framework::setCurrentWorkspace({});
    releaseGlobals();
    return end;
}

}  // namespace

void ExitApplication() {
    if (QObject* window = framework::globalObject(framework::kGoVyUtil)) {
        if (framework::hasMethod(window, QStringLiteral("Release"))) {
            (void)framework::callMethod(window, QStringLiteral("Release"));
        } else {
            window->deleteLater();
        }
    }
    if (eventLoop()) eventLoop()->quit();
}

framework::ExitStatus lastExitStatus() { return exitStatus(); }

StartupEnd vy_util(const QVariantList& words, const StartupOptions& options) {
    framework::resetRunStatus();
    errors::runtime().clearEnded();
    // 1. The shutdown hook.
    framework::registerProcedure(framework::kExitApplication, [](const QVariantList&) {
        ExitApplication();
        return QVariant(true);
    });
    framework::setShutdownHook(framework::kExitApplication);

    // 2. The class libraries register themselves when linked (see CMakeLists.txt). The main
    // window exists before the application object so that the caption reaches its title.
    auto mainWindow = std::make_unique<ui::MainWindow>();

    // 3. The application object.
    QObject* created = framework::createObject(QStringLiteral("App"));
    auto* app = qobject_cast<framework::qelapplication*>(created);
    if (!app) {
        delete created;
        stop(QStringLiteral("Application object not created - Call Technical Support"), kCaption);
        return finish(StartupEnd::NoApplication);
    }
    framework::setGlobalObject(framework::kGoApp, app);
    const QString caption = app->cCaption();

    // 4. The registry accessor's key path.
    if (platform::Registry* registry = app->registry()) registry->setCAppPathKey(kRegistryKeyPath);

    // 5. The error manager, installed as the program-wide handler under the name goError.
    QObject* errorManager = framework::createObject(QStringLiteral("qelErrorManager"),
                                                    {caption, true, framework::kGoError});
    if (!errorManager) {
        stop(QStringLiteral("Error object not created - Call Technical Support"), caption);
        return finish(StartupEnd::NoErrorManager);
    }
    framework::setGlobalObject(framework::kGoError, errorManager);
    errors::runtime().setEndEventLoopAction(quitEventLoop);
    errors::runtime().setEndProgramAction(quitEventLoop);

    // 6. The command line.
    const int items = app->ParseParameters(words);

    // 7. The application type, given the registry accessor.
    QObject* appType = framework::createObject(QStringLiteral("SetApplicationType"),
                                               {QVariant::fromValue<QObject*>(app->oRegistry())});
    if (!appType) {
        stop(QStringLiteral("Application Type object not created - Call Technical Support"),
             caption);
        return finish(StartupEnd::NoApplicationType);
    }
    framework::setGlobalObject(framework::kOAppType, appType);

    // 8. Close every open table.
    (void)framework::currentWorkspace().closeAll();
    // 9. The error dialog offers debugging only in the development layout, where statement texts
    // are also kept with each error.
    const bool develop = appType->property("lDevelop").toBool();
    (void)framework::setProperty(errorManager, QStringLiteral("lShowDebug"), develop);
    errors::runtime().setDevelopmentEnvironment(develop);
    // 10. The table search path.
    (void)framework::callMethod(appType, QStringLiteral("SetPath"));

    // 11. The utility window.
    QObject* windowObject = framework::createObject(QStringLiteral("mainform"));
    auto* window = qobject_cast<QWidget*>(windowObject);
    if (!window) {
        delete windowObject;
        return finish(StartupEnd::NoUtilityWindow);
    }
    framework::setGlobalObject(framework::kGoVyUtil, window);
    framework::setCurrentWorkspace(utilityWorkspace);

    // 12. Size the main window around it.
    sizeMainWindow(*mainWindow, *window);

    // The outermost routine: Cancel in the error dialog ends the operation and comes back here.
    errors::Routine master = errors::Routine::master(QStringLiteral("VY_UTIL"));

    if (items == 0) {
        // 13. Interactive: the window at top 12, left 7 inside the main window.
        if (framework::hasMethod(window, QStringLiteral("Show"))) {
            (void)framework::callMethod(window, QStringLiteral("Show"));
        } else {
            window->show();
        }
        (void)framework::setProperty(window, QStringLiteral("Top"), kWindowTop);
        (void)framework::setProperty(window, QStringLiteral("Left"), kWindowLeft);
        if (!options.interactive) {
            platform::messageService().notice(
                caption + QStringLiteral(": no display, the utility window is not shown."), 0);
        } else if (framework::globalObject(framework::kGoVyUtil)) {
            QEventLoop loop;
            eventLoop() = &loop;
            loop.exec();
            eventLoop() = nullptr;
        }
        return finish(StartupEnd::Interactive);
    }

    // 14. Batch: the window stays hidden and its operations run in their fixed order.
    runBatch(*app, *window);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return finish(StartupEnd::Batch);
}

}  // namespace utility::entry
