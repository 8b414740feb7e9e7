#include "utility/core/app_type.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace utility {
namespace {

namespace fs = std::filesystem;

class FakeHost : public AppTypeHost {
public:
    int registryCode = kErrorSuccess;
    std::string registryValue;
    std::string program = "vy_util";
    std::deque<bool> answers;          // Retry (true) or Cancel; Cancel when empty
    std::function<void()> onQuestion;  // runs before each answer
    std::vector<std::string> questions;
    std::map<std::string, SetupDate> setups;  // by file name as found on disk
    std::vector<std::string> searchPath;

    int readStaticDataLocation(std::string& value) override {
        value = registryValue;
        return registryCode;
    }
    std::string programFile() override { return program; }
    bool askRetry(const std::string& message) override {
        questions.push_back(message);
        if (onQuestion) onQuestion();
        if (answers.empty()) return false;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }
    SetupDate readSetupDate(const std::string& nativePath) override {
        auto it = setups.find(fs::path(nativePath).filename().string() + "@" +
                              fs::path(nativePath).parent_path().filename().string());
        return it == setups.end() ? SetupDate{} : it->second;
    }
    std::string shortDate(std::int32_t julian) override { return "D" + std::to_string(julian); }
    void setSearchPath(const std::vector<std::string>& dirs) override { searchPath = dirs; }
};

class AppTypeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("kes_apptype_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "home" / "dbfs");
        std::ofstream(m_root / "home" / "dbfs" / "SETUP.DBF") << "x";
        m_host.setups["SETUP.DBF@dbfs"] = {SetupDate::Kind::Date, 2451000};
        m_drives =
            DriveMap::parse("D=" + (m_root / "cd").string() + ";E=" + (m_root / "nodisc").string());
    }
    void TearDown() override { fs::remove_all(m_root); }

    void insertCd(const char* name, SetupDate date) {
        fs::create_directories(m_root / "cd" / "Program");
        std::ofstream(m_root / "cd" / "Program" / name) << "x";
        m_host.setups[std::string(name) + "@Program"] = date;
    }
    std::unique_ptr<AppType> create() {
        return AppType::create(m_host, (m_root / "home").string(), m_drives);
    }

    fs::path m_root;
    FakeHost m_host;
    DriveMap m_drives;
};

TEST_F(AppTypeTest, ChoosesTheLayoutFromTheRegistryValue) {
    struct Case {
        int code;
        const char* value;
        const char* program;
        bool created, develop;
        const char* staticDir;
        const char* path;
    };
    const Case cases[] = {
        {2, "", "vy_util", true, true, "data files\\static",
         "'data files\\static, data files\\dynamic, data files\\user, data files\\dictionary, "
         "forms, program files, reports'"},
        {2, "C", "C:\\KESTRINE\\VY_UTIL.EXE", true, false, "data files\\static", nullptr},
        {kErrorSuccess, "C", "vy_util", true, false, "static", "'static, dbfs, user, datadict'"},
        {kErrorSuccess, "CDROM", "vy_util", true, false, "static", nullptr},
        {kErrorSuccess, "5", "vy_util", false, false, nullptr, nullptr},
        {kErrorSuccess, "", "vy_util", false, false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " code " + std::to_string(c.code));
        m_host.registryCode = c.code;
        m_host.registryValue = c.value;
        m_host.program = c.program;
        m_host.questions.clear();
        auto type = create();
        ASSERT_EQ(type != nullptr, c.created);
        EXPECT_TRUE(m_host.questions.empty());
        if (!type) continue;
        EXPECT_EQ(type->lDevelop(), c.develop);
        EXPECT_FALSE(type->lUsingCD());
        EXPECT_EQ(type->cStaticDataPath(), c.staticDir);
        if (c.path) {
            EXPECT_EQ(type->cPath(), c.path);
        }
    }
}

TEST_F(AppTypeTest, SetPathSplitsTheQuotedList) {
    m_host.registryValue = "C";
    auto type = create();
    ASSERT_TRUE(type);
    type->SetPath();
    EXPECT_EQ(m_host.searchPath, (std::vector<std::string>{"static", "dbfs", "user", "datadict"}));
    type->SetPath("'a dir, b'");
    EXPECT_EQ(m_host.searchPath, (std::vector<std::string>{"a dir", "b"}));
}

TEST_F(AppTypeTest, MatchingCdGivesTheCdLayout) {
    insertCd("SETUP.DBF", {SetupDate::Kind::Date, 2451000});
    m_host.registryValue = "D";
    auto type = create();
    ASSERT_TRUE(type);
    EXPECT_TRUE(m_host.questions.empty());
    EXPECT_TRUE(type->lUsingCD());
    EXPECT_EQ(type->cStaticDataPath(), "D:\\static");
    EXPECT_EQ(type->cDynamicDataPath(), "dbfs");
    EXPECT_EQ(type->cPath(), "'D:\\static, dbfs, user, datadict'");
    EXPECT_EQ(type->property("cstaticdatapath")->text, "D:\\static");
    EXPECT_TRUE(type->property("lUsingCD")->asBool());
}

TEST_F(AppTypeTest, AsksUntilTheRightCdIsInsertedOrCancelled) {
    // An unreadable drive asks again after each Retry; the CD inserted meanwhile is accepted.
    m_host.registryValue = "D";
    m_host.answers = {true, true, true};
    int asked = 0;
    m_host.onQuestion = [&] {
        if (++asked == 2) insertCd("setup.dbf", {SetupDate::Kind::Date, 2451000});
    };
    fs::remove_all(m_root / "cd");
    auto type = create();
    ASSERT_TRUE(type);
    ASSERT_EQ(m_host.questions.size(), 2u);
    EXPECT_EQ(m_host.questions[0],
              "This version of Kestrine has been installed to run using data from the original "
              "CD,  but there does not seem to be a CD in your D:\\ drive.\r\rPlease insert the "
              "Kestrine CD for data ending D2451000 and select Retry or select Cancel to exit.");
}

TEST_F(AppTypeTest, EachWrongCdHasItsQuestionAndCancelRefuses) {
    struct Case {
        const char* registry;
        const char* idFile;  // nullptr: none on the disc
        SetupDate date;
        const char* middle;
    };
    const Case cases[] = {
        {"E", nullptr, {}, " but there does not seem to be a CD in your E:\\ drive."},
        {"D",
         nullptr,
         {},
         " but the CD in your D:\\ drive is not the matching Kestrine CD (id file "
         "not found)."},
        {"D",
         "SETUP.DBF",
         {SetupDate::Kind::NoDateField, 0},
         " but the CD in your D:\\ drive is not the matching Kestrine CD (date field not found)."},
        {"D",
         "SETUP.DBF",
         {SetupDate::Kind::Date, 2451001},
         " but the CD in your D:\\ drive is not the matching Kestrine CD (dates do not match)."},
        {"c",
         nullptr,
         {},
         " but the CD in your c:\\ drive is not the matching Kestrine CD (id "
         "file not found)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.middle);
        fs::remove_all(m_root / "cd");
        fs::create_directories(m_root / "cd");
        if (c.idFile) insertCd(c.idFile, c.date);
        m_host.registryValue = c.registry;
        m_host.questions.clear();
        m_host.answers = {true};  // one Retry, then Cancel
        if (std::string(c.registry) == "c") m_drives.set('c', (m_root / "cd").string());
        EXPECT_FALSE(create());
        ASSERT_EQ(m_host.questions.size(), 2u);
        EXPECT_EQ(m_host.questions[0], m_host.questions[1]);
        const std::string& q = m_host.questions[0];
        EXPECT_EQ(q.find("original CD, " + std::string(c.middle) + "\r\rPlease insert"),
                  std::string("This version of Kestrine has been installed to run using data "
                              "from the ")
                      .size());
    }
}

TEST_F(AppTypeTest, MatchingSetupRefusesArgumentsThatAreNoDriveLetter) {
    m_host.registryValue = "C";
    auto type = create();
    ASSERT_TRUE(type);
    for (const std::optional<std::string>& arg :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("5"), std::optional<std::string>(":")}) {
        EXPECT_FALSE(type->MatchingSetup(arg));
    }
    EXPECT_TRUE(m_host.questions.empty());
}

TEST_F(AppTypeTest, OnlyStaticTablesAreLeftOutWithTheCd) {
    insertCd("SETUP.DBF", {SetupDate::Kind::Date, 2451000});
    m_host.registryValue = "D";
    auto cd = create();
    m_host.registryValue = "C";
    auto disk = create();
    ASSERT_TRUE(cd && disk);
    struct Case {
        std::optional<std::string> runDir;
        bool withCd;
    };
    const Case cases[] = {
        {"~oAppType.cStaticDataPath", false},
        {"  ~oAppType.cStaticDataPath   ", false},
        {"~x.cStaticDataPath", false},
        {"~oAppType.cstaticdatapath", true},
        {"~oAppType.cUserDataPath", true},
        {"D:\\static", true},
        {"oAppType.cStaticDataPath", true},
        {"", true},
        {std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runDir.value_or("<none>"));
        EXPECT_EQ(cd->OKToReindex(c.runDir), c.withCd);
        EXPECT_TRUE(disk->OKToReindex(c.runDir));
    }
}

}  // namespace
}  // namespace utility
