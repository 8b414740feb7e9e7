#include "utility/windows/mainform.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <filesystem>
#include <memory>

#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/meta_access.h"
#include "framework/run_status.h"
#include "framework/test_application.h"
#include "installation_fixture.h"
#include "platform/print_system.h"
#include "ui/list_controls.h"
#include "utility/core/set_application_type.h"
#include "utility/core/workspace.h"
#include "utility/windows/utility_items.h"

namespace kestest {
namespace {

namespace fs = std::filesystem;

class MainformTest : public InstallationTest {
protected:
    void SetUp() override {
        framework::testing::ensureApplication();
        InstallationTest::SetUp();
        // oAppType as the program has it: the directories as properties.
        m_appType = std::make_unique<QObject>();
        m_appType->setProperty("cStaticDataPath", QStringLiteral("static"));
        m_appType->setProperty("cDynamicDataPath", QStringLiteral("dbfs"));
        m_appType->setProperty("cUserDataPath", QStringLiteral("user"));
        m_appType->setProperty("cDictionaryDataPath", QStringLiteral("datadict"));
        framework::setGlobalObject(framework::kOAppType, m_appType.get());
        utility::setProgramSearchPath({"static", "dbfs", "user", "datadict"});

        m_form.reset(
            qobject_cast<utility::mainform*>(framework::createObject(QStringLiteral("mainform"))));
        ASSERT_TRUE(m_form);
        m_form->operationsWorkspace().home = m_home;
        m_list = m_form->findChild<ui::qellistbox*>(QStringLiteral("lstUtilities"));
        m_description = m_form->findChild<ui::qeleditbox*>(QStringLiteral("edtDescription"));
        m_ok = m_form->findChild<QPushButton*>(QStringLiteral("cmdOk"));
        ASSERT_TRUE(m_list && m_description && m_ok);
    }
    void TearDown() override {
        m_form.reset();
        framework::releaseGlobal(framework::kOAppType);
        m_appType.reset();
        InstallationTest::TearDown();
    }

    std::unique_ptr<QObject> m_appType;
    std::unique_ptr<utility::mainform> m_form;
    ui::qellistbox* m_list = nullptr;
    ui::qeleditbox* m_description = nullptr;
    QPushButton* m_ok = nullptr;
};

TEST_F(MainformTest, OpensOnTheFirstRowWithItsDescriptionAndButton) {
    ASSERT_EQ(m_list->count(), 7);
    EXPECT_EQ(m_list->item(0)->text(), "Backup user files");
    EXPECT_EQ(m_list->item(6)->text(), "Reindex all files");
    EXPECT_EQ(m_list->listIndex(), 1);
    EXPECT_EQ(m_description->GetValue().toString(),
              "Copies current user files to a specified location, creating a new directory if "
              "needed.");
    EXPECT_EQ(m_ok->text(), "Backup");
    auto* cancel = qobject_cast<QPushButton*>(m_form->cancelButton());
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), "Done");
    EXPECT_EQ(m_form->windowTitle(), "Kestrine Utilities");
}

TEST_F(MainformTest, TheSelectionNamesTheButtonAndShowsTheDescription) {
    // The seven rows as the window is to show them, written out here rather than read from the
    // table the window is built from.
    struct Row {
        const char* text;
        const char* description;
        const char* method;
        const char* button;
    };
    const Row rows[] = {
        {"Backup user files",
         "Copies current user files to a specified location, creating a new directory if needed.",
         "BackupUserFiles", "Backup"},
        {"Restore user files", "Restores a previously backed up set of user files to Kestrine.",
         "RestoreUserFiles", "Restore"},
        {"Pack user files",
         "Removes deleted record from user files. This reduces file size and improves access. ",
         "Pack", "Pack"},
        {"Calculate all custom fields",
         "Calculates all custom fields. This should be done after restoring user files and after "
         "reinstalling Kestrine.",
         "CalculateCustomFields", "Calculate"},
        {"Check portfolios",
         "Removes company entries that are no longer tracked by Kestrine from user portfolios. "
         "Should be done after installing each new edition.",
         "CheckPortfolios", "Check"},
        {"Load predefined data",
         "Loads a set of predefined set of user data (provided by Quorvel) into Kestrine's user "
         "files.",
         "LoadPredefinedData", "Load"},
        {"Reindex all files",
         "Rebuilds index files that may be damaged or out of sync with their respective tables.",
         "Reindex", "Reindex"},
    };
    ASSERT_EQ(m_list->count(), 7);
    for (int row = 0; row < 7; ++row) {
        const Row& want = rows[row];
        SCOPED_TRACE(want.text);
        ASSERT_TRUE(m_list->SetValue(row + 1));
        EXPECT_EQ(m_list->item(row)->text(), want.text);
        EXPECT_EQ(m_description->GetValue().toString(), want.description);
        EXPECT_EQ(m_ok->text(), want.button);
        // The row's method, the one its button runs, is the window's.
        const utility::UtilityItem& item = utility::kUtilityItems[static_cast<std::size_t>(row)];
        EXPECT_STREQ(item.method, want.method);
        EXPECT_TRUE(framework::hasMethod(m_form.get(), want.method));
    }
}

TEST_F(MainformTest, ReindexAllFilesRunsFromTheButtonAndTheWindowStays) {
    fs::remove(path("static/VY_CI.CDX"));
    fs::remove(path("user/PRTFLIO.CDX"));
    ASSERT_TRUE(m_list->SetValue(7));
    EXPECT_EQ(m_ok->text(), "Reindex");
    EXPECT_EQ(m_description->GetValue().toString(),
              "Rebuilds index files that may be damaged or out of sync with their respective "
              "tables.");
    m_ok->click();
    EXPECT_TRUE(boxes().empty()) << boxes().front();
    EXPECT_TRUE(exists("static/VY_CI.CDX"));
    EXPECT_TRUE(exists("user/PRTFLIO.CDX"));
    EXPECT_EQ(verifyAllIndexes(), std::vector<std::string>{});
    EXPECT_EQ(m_form->cReindexExact(), "ON");  // the window's workspace compares exactly
    EXPECT_EQ(m_form->cReindexDeleted(), "ON");
    EXPECT_EQ(m_form->cReindexUnique(), "OFF");
    EXPECT_EQ(m_list->listIndex(), 7);
}

TEST_F(MainformTest, CheckPortfoliosRunsFromItsRowInTheWindowsWorkspace) {
    // The sample's portfolios hold seven entries of companies the edition no longer tracks.
    ASSERT_TRUE(m_list->SetValue(5));
    EXPECT_EQ(m_ok->text(), "Check");
    m_messages->answer(platform::Answer::Ok);
    m_messages->answer(platform::Answer::Yes);
    auto printers = std::make_unique<platform::ScriptedPrintSystem>();  // no printer installed
    auto previous = platform::setPrintSystem(std::move(printers));
    m_ok->click();
    platform::setPrintSystem(std::move(previous));
    EXPECT_EQ(boxes().size(), 3u);
    for (const std::string& box : boxes()) {
        EXPECT_EQ(box.rfind("Kestrine Utilities|", 0), 0u) << box;
    }
    EXPECT_EQ(boxes().back(),
              "Kestrine Utilities|Untracked issues in your porfolios have been removed.");
    // The result and the tables it came from stay open in the window's private workspace.
    engine::Session& ws = m_form->workspace();
    ASSERT_NE(ws.findAlias("COMPANY"), nullptr);
    EXPECT_EQ(ws.findAlias("COMPANY")->table().recordCount(), 7u);
    EXPECT_EQ(m_session->findAlias("COMPANY"), nullptr);
    EXPECT_EQ(m_list->listIndex(), 5);
}

TEST_F(MainformTest, ReindexMessagesCarryTheWindowsCaption) {
    // A table another program holds: the one message of the run.
    engine::OpenMode shared;
    shared.exclusive = false;
    auto held = engine::Table::open(path("static/VY_DOW.DBF"), shared);
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE(framework::callMethod(m_form.get(), QStringLiteral("Reindex")).ok());
    EXPECT_EQ(boxes(), std::vector<std::string>{
                           "Kestrine Utilities|Dow index codes could not be opened exclusively, "
                           "so it cannot be reindexed."});
    (void)(*held)->close();
}

TEST_F(MainformTest, UserFileRowsRunTheirOperationsWithTheWindowsCaption) {
    // "Pack user files"
    ASSERT_TRUE(m_list->SetValue(3));
    EXPECT_EQ(m_ok->text(), "Pack");
    m_ok->click();
    EXPECT_EQ(boxes(),
              std::vector<std::string>{"Kestrine Utilities|User files successfully packed."});
    EXPECT_EQ(verifyAllIndexes(), std::vector<std::string>{});

    // "Restore user files", the directory dialog cancelled.
    m_messages->clear();
    m_messages->answerFile(QString());
    ASSERT_TRUE(m_list->SetValue(2));
    m_ok->click();
    EXPECT_EQ(boxes(),
              std::vector<std::string>{"Kestrine Utilities|No user file location was specified.\r\r"
                                       "Restoration not completed."});
    EXPECT_TRUE(framework::hasMethod(m_form.get(), QStringLiteral("BackupUserFiles")));
    EXPECT_TRUE(framework::hasMethod(m_form.get(), QStringLiteral("BackupUserFilesAutomated")));
}

}  // namespace
}  // namespace kestest

#include <QImage>
#include <QMainWindow>
#include <QMdiArea>
#include <QPixmap>

#include "utility/windows/reindex_window.h"

namespace kestest {
namespace {

TEST(ReindexWindow, WritesByRowAndColumnOnLightGrey) {
    framework::testing::ensureApplication();
    QWidget host;
    host.resize(600, 400);
    host.show();
    utility::ReindexWindow window(&host);
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(192, 192, 192));
    window.write(0, 1, "Reindexing Portfolios ...");
    window.write(1, 1, "Index   1 of   2");
    window.write(2, 0, "       12   records total ");
    window.talk("12 records indexed");
    EXPECT_EQ(window.rowText(0), " Reindexing Portfolios ...");
    EXPECT_EQ(window.rowText(1), " Index   1 of   2");
    window.write(1, 7, "2");
    EXPECT_EQ(window.rowText(1), " Index 2 1 of   2");
    EXPECT_EQ(window.rowText(3), "12 records indexed");
    window.write(0, 40, "0123456789");  // cut at the window's 45 columns
    EXPECT_EQ(window.rowText(0).size(), 45u);
    window.write(9, 0, "outside");  // rows past the window are ignored
    window.show();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.geometry().center(), host.rect().center());
    window.clear(1);
    EXPECT_EQ(window.rowText(1), "");
    EXPECT_FALSE(window.rowText(0).empty());
    window.hide();
    EXPECT_FALSE(window.isVisible());
}

// As the user sees it: a raised panel border, light on the top and left, dark on the bottom and
// right, around the light grey inside.
TEST(ReindexWindow, ShowsARaisedPanelBorder) {
    framework::testing::ensureApplication();
    // Where the utility shows it: over the main window's area.
    QMainWindow main;
    main.setCentralWidget(new QMdiArea);
    main.resize(600, 400);
    main.show();
    utility::ReindexWindow window(main.centralWidget());
    window.write(0, 1, "Reindexing Portfolios ...");
    window.show();
    const QImage shot = window.grab().toImage();
    const int w = shot.width(), h = shot.height();
    const QColor inside = shot.pixelColor(w / 2, h - 4);
    EXPECT_EQ(inside, QColor(192, 192, 192));
    for (int edge : {0, 1}) {
        const QColor top = shot.pixelColor(w / 2, edge), left = shot.pixelColor(edge, h / 2);
        const QColor bottom = shot.pixelColor(w / 2, h - 1 - edge);
        const QColor right = shot.pixelColor(w - 1 - edge, h / 2);
        EXPECT_GT(top.lightness(), inside.lightness()) << edge << top.name().toStdString();
        EXPECT_GT(left.lightness(), inside.lightness()) << edge << left.name().toStdString();
        EXPECT_LT(bottom.lightness(), inside.lightness()) << edge << bottom.name().toStdString();
        EXPECT_LT(right.lightness(), inside.lightness()) << edge << right.name().toStdString();
    }
}

}  // namespace
}  // namespace kestest
