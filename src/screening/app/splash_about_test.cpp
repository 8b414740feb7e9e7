// The about and splash windows and the environment object, inside a real main window.
#include "screening/app/splash_about.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QWindow>
#include <memory>

#include "engine/session/session.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/meta_access.h"
#include "framework/test_application.h"
#include "framework/workspace_access.h"
#include "platform/scripted_message_service.h"
#include "screening/app/environment.h"
#include "ui/main_window.h"

namespace screeningtest {

// oAppType as these windows read it.
class DevelopStub : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool lDevelop MEMBER lDevelop)
public:
    bool lDevelop = false;
};

}  // namespace screeningtest

namespace {

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        framework::testing::ensureApplication();
        ui::setModalWaitEnabled(false);
        m_main = std::make_unique<ui::MainWindow>();
        m_main->show();
        m_previous =
            platform::setMessageService(std::make_unique<platform::ScriptedMessageService>());
        framework::setGlobalObject(framework::kOAppType, &m_type);
        m_oldDir = QDir::currentPath();
        ASSERT_TRUE(m_dir.isValid());
        QDir::setCurrent(m_dir.path());
    }
    void TearDown() override {
        QDir::setCurrent(m_oldDir);
        framework::releaseGlobal(framework::kOAppType);
        platform::setMessageService(std::move(m_previous));
        m_main.reset();
    }

    // The text of label NAME of a new about window.
    QString aboutLabel(const char* name) {
        std::unique_ptr<QObject> window(
            framework::createObject(QStringLiteral("KestrineBaseClass,about")));
        EXPECT_NE(window, nullptr);
        if (!window) return {};
        auto* label = window->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
    }
    // A program file with (or without) a version resource giving VERSION.
    void writeProgram(const QString& name, bool mz, const quint16* version) {
        QByteArray bytes(mz ? "MZ" : "ZM");
        bytes += QByteArray(200, '\0');
        if (version) {
            bytes += QByteArray("\xBD\x04\xEF\xFE", 4);
            bytes += QByteArray("\x00\x00\x01\x00", 4);  // structure version
            for (int part : {1, 0, 3, 2}) {  // file version: minor, major, revision, build
                bytes += static_cast<char>(version[part] & 0xFF);
                bytes += static_cast<char>(version[part] >> 8);
            }
            bytes += QByteArray(40, '\0');
        }
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    std::unique_ptr<ui::MainWindow> m_main;
    std::unique_ptr<platform::MessageService> m_previous;
    screeningtest::DevelopStub m_type;
    QTemporaryDir m_dir;
    QString m_oldDir;
};

TEST_F(WindowsTest, AboutShowsTheProgramFilesVersionOutsideTheDevelopmentLayout) {
    const quint16 version[] = {3, 6, 0, 12};
    struct Case {
        bool develop;
        const char* program;  // "": no vy.exe; "plain": one without version; "versioned"
        const char* shown;
    };
    const Case cases[] = {
        {true, "versioned", "3.6 (uncompiled)"}, {false, "", "3.6 (uncompiled)"},
        {false, "plain", "3.6 (uncompiled)"},    {false, "notaprogram", "3.6 (uncompiled)"},
        {false, "versioned", "3.6.0.12"},
    };
    for (const Case& c : cases) {
        QFile::remove(m_dir.filePath(QStringLiteral("vy.exe")));
        const QString kind = QString::fromLatin1(c.program);
        if (kind == QLatin1String("plain")) writeProgram(QStringLiteral("vy.exe"), true, nullptr);
        if (kind == QLatin1String("notaprogram")) {
            writeProgram(QStringLiteral("vy.exe"), false, version);
        }
        if (kind == QLatin1String("versioned")) {
            writeProgram(QStringLiteral("vy.exe"), true, version);
        }
        m_type.lDevelop = c.develop;
        EXPECT_EQ(aboutLabel("lblVersion_Data"), QString::fromLatin1(c.shown))
            << c.program << " develop " << c.develop;
    }
}

TEST_F(WindowsTest, AboutLabelsAndItsOkButton) {
    m_type.lDevelop = true;
    struct Case {
        const char* label;
        QString text;
    };
    const Case cases[] = {
        {"lblVersion", QStringLiteral("Program Version:")},
        {"lblVersion_Data", QStringLiteral("3.6 (uncompiled)")},
        {"lblLocation", QStringLiteral("Program Location:")},
        {"lblLocation_Data", QDir::toNativeSeparators(QDir::currentPath())},
    };
    for (const Case& c : cases) EXPECT_EQ(aboutLabel(c.label), c.text) << c.label;
    for (const char* line :
         {"lblCopyright", "lblFundamentalDataProviders", "lblEarningsDataProviders"}) {
        EXPECT_FALSE(aboutLabel(line).trimmed().isEmpty()) << line;
    }

    QPointer<QObject> made = framework::createObject(QStringLiteral("KestrineBaseClass,about"));
    auto* window = qobject_cast<ui::qelform*>(made.data());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("About Kestrine Professional"));
    EXPECT_EQ(window->property("WindowType").toInt(), ui::qelform::kModal);
    EXPECT_FALSE(window->property("MinButton").toBool());
    EXPECT_FALSE(window->property("MaxButton").toBool());
    auto* image = window->findChild<QLabel*>(QStringLiteral("imgLogo"));
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->pixmap().isNull());  // the logo picture loads
    window->Show();
    auto* ok = window->findChild<QPushButton*>(QStringLiteral("cmdOk"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("Ok"));
    ok->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(made, nullptr);  // Ok closes and releases it
}

TEST_F(WindowsTest, SplashCannotBeClosedByTheUser) {
    QPointer<QObject> made = framework::createObject(QStringLiteral("KestrineBaseClass,splash"));
    auto* window = qobject_cast<ui::qelform*>(made.data());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Loading Kestrine..."));
    EXPECT_EQ(window->property("WindowType").toInt(), ui::qelform::kModeless);
    // Painted on the screen before Show returns: the program loads without an event loop.
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    window->installEventFilter(&counter);
    (void)framework::callMethod(window, QStringLiteral("Show"));
    EXPECT_GE(counter.paints, 1);
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_TRUE(window->windowHandle()->isExposed());
    window->removeEventFilter(&counter);
    EXPECT_TRUE(window->isVisible());
    EXPECT_GT(window->width(), 100);  // the size of its picture
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    window->Release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(made, nullptr);
}

TEST_F(WindowsTest, EnvironmentAppliesItsSettingsAndPutsThemBack) {
    engine::Settings& settings = framework::currentWorkspace().settings();
    const engine::Settings before = settings;
    struct Case {
        bool standardVisible;  // the platform's toolbar "Standard" before
        bool exact, deleted, safety;
    };
    const Case cases[] = {{true, true, false, true}, {false, false, true, false}};
    for (const Case& c : cases) {
        settings.exact = c.exact;
        settings.deleted = c.deleted;
        settings.safety = c.safety;
        settings.escape = true;
        settings.multiLocks = false;
        settings.confirm = false;
        auto* standard = new QToolBar(QStringLiteral("Standard"), m_main.get());
        standard->setObjectName(QStringLiteral("Standard"));
        m_main->addToolBar(standard);
        standard->setVisible(c.standardVisible);
        const QIcon icon = m_main->windowIcon();
        {
            std::unique_ptr<QObject> environment(
                framework::createObject(QStringLiteral("KestrineBaseClass,environment")));
            ASSERT_NE(environment, nullptr);
            EXPECT_EQ(environment->property("lStandard").toBool(), c.standardVisible);
            EXPECT_FALSE(standard->isVisible());
            EXPECT_FALSE(settings.exact);
            EXPECT_TRUE(settings.deleted);
            EXPECT_FALSE(settings.safety);
            EXPECT_FALSE(settings.escape);
            EXPECT_TRUE(settings.multiLocks);
            EXPECT_TRUE(settings.confirm);
            EXPECT_FALSE(m_main->windowIcon().isNull());
            EXPECT_EQ(screening::resourceFile(), QStringLiteral("vy"));
        }
        EXPECT_EQ(standard->isVisible(), c.standardVisible) << "Standard " << c.standardVisible;
        EXPECT_EQ(settings.exact, c.exact);
        EXPECT_EQ(settings.deleted, c.deleted);
        EXPECT_EQ(settings.safety, c.safety);
        EXPECT_TRUE(settings.escape);
        EXPECT_FALSE(settings.multiLocks);
        EXPECT_FALSE(settings.confirm);
        EXPECT_EQ(m_main->windowIcon().cacheKey(), icon.cacheKey());
        delete standard;
    }
    settings = before;
}

}  // namespace

#include "splash_about_test.moc"
