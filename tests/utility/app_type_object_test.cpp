/*
 * Checks the SetApplicationType object for a usable, an absent and an unusable StaticDataLocation.
 * Each test writes the registry file first and then creates the object by class name, since the
 * value decides both the directories and whether creation succeeds at all. Results are read back
 * through property and method names, and the scripted message service shows whether the user was
 * asked anything.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "framework/factory.h"
#include "framework/meta_access.h"
#include "framework/test_application.h"
#include "platform/registry.h"
#include "platform/scripted_message_service.h"
#include "utility/core/set_application_type.h"

namespace kestest {
namespace {

namespace fs = std::filesystem;

// SetApplicationType as the entry creates it: by name, with the registry accessor, its settings
// read from the registry file.
class AppTypeObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        framework::testing::ensureApplication();
        // The process id keeps test programs running at the same time from sharing a registry
        // file.
        m_file =
            fs::temp_directory_path() / ("kes_registry_" + std::to_string(::getpid()) + ".ini");
        ::setenv("KESTRINE_REGISTRY", m_file.c_str(), 1);
        // This must stay the same path as the section header written by registryValue, or the
        // value would not be found.
        m_registry.setCAppPathKey(QStringLiteral("Software\\Quorvel\\Kestrine Professional\\3.5"));
        m_messages = new platform::ScriptedMessageService;
        // The platform owns the new service from here on and hands back the one it replaces, which
        // TearDown reinstates; m_messages is not valid after that.
        m_previous =
            platform::setMessageService(std::unique_ptr<platform::MessageService>(m_messages));
    }
    void TearDown() override {
        platform::setMessageService(std::move(m_previous));
        ::unsetenv("KESTRINE_REGISTRY");
        fs::remove(m_file);
    }
    void registryValue(const char* value) {
        // Truncating drops the value of an earlier call, so a test can call this repeatedly. A
        // null VALUE leaves the section without the entry. The stream closes on return, so the
        // text is on disk before create runs.
        std::ofstream out(m_file, std::ios::trunc);
        out << "[HKEY_LOCAL_MACHINE\\Software\\Quorvel\\Kestrine Professional\\3.5]\n";
        if (value) out << "StaticDataLocation=" << value << "\n";
    }
    // Null means that creation was refused. The object receives a pointer to m_registry, so it
    // must not outlive the fixture.
    std::unique_ptr<QObject> create() {
        return std::unique_ptr<QObject>(framework::createObject(
            QStringLiteral("SetApplicationType"), {QVariant::fromValue<QObject*>(&m_registry)}));
    }
    QVariant get(QObject* o, const char* name) {
        auto v = framework::getProperty(o, QString::fromLatin1(name));
        // A failed lookup gives an invalid QVariant, which reads as an empty string or as false.
        return v ? *v : QVariant();
    }

    fs::path m_file;
    platform::Registry m_registry;
    platform::ScriptedMessageService* m_messages = nullptr;
    std::unique_ptr<platform::MessageService> m_previous;
};

TEST_F(AppTypeObjectTest, TheHardDiskValueGivesItsDirectoriesAndSearchPath) {
    registryValue("C");
    auto type = create();
    ASSERT_TRUE(type);
    EXPECT_EQ(get(type.get(), "cStaticDataPath").toString(), "static");
    // The lower-case spelling is deliberate input: property names are found whatever their case.
    EXPECT_EQ(get(type.get(), "cdynamicdatapath").toString(), "dbfs");
    EXPECT_EQ(get(type.get(), "cUserDataPath").toString(), "user");
    EXPECT_EQ(get(type.get(), "cDictionaryDataPath").toString(), "datadict");
    EXPECT_EQ(get(type.get(), "cPath").toString(), "'static, dbfs, user, datadict'");
    EXPECT_FALSE(get(type.get(), "lDevelop").toBool());
    EXPECT_FALSE(get(type.get(), "lUsingCD").toBool());
    // cPath holds the directories as one quoted string; SetPath has to turn it into four separate
    // search path entries.
    ASSERT_TRUE(framework::callMethod(type.get(), QStringLiteral("SetPath")).ok());
    EXPECT_EQ(utility::programSearchPath(),
              (std::vector<std::string>{"static", "dbfs", "user", "datadict"}));
    auto ok = framework::callMethod(type.get(), QStringLiteral("OKToReindex"),
                                    {QStringLiteral("~oAppType.cStaticDataPath")});
    ASSERT_TRUE(ok.ok());
    EXPECT_TRUE(ok->toBool());
    EXPECT_TRUE(m_messages->shown().isEmpty());
}

TEST_F(AppTypeObjectTest, WithoutTheValueTheDevelopmentTreeIsUsed) {
    registryValue(nullptr);
    auto type = create();
    ASSERT_TRUE(type);
    EXPECT_EQ(get(type.get(), "cStaticDataPath").toString(), "data files\\static");
    EXPECT_TRUE(get(type.get(), "lDevelop").toBool());  // this program's name has no ".EXE"
}

TEST_F(AppTypeObjectTest, UnusableValuesRefuseCreation) {
    // "5" is refused without a message box, unlike the drive letter below, which leads to a
    // question.
    registryValue("5");
    EXPECT_FALSE(create());
    EXPECT_TRUE(m_messages->shown().isEmpty());
    // A drive without a disc: the question, answered Cancel.
    registryValue("Q");
    // The answer has to be queued before create, because the box appears during creation.
    m_messages->answer(platform::Answer::Cancel);
    EXPECT_FALSE(create());
    // One box only: Cancel ends the attempt, with no second question.
    ASSERT_EQ(m_messages->boxes().size(), 1);
    const platform::MessageBoxRequest box = m_messages->boxes()[0];
    EXPECT_EQ(box.buttons, platform::Buttons::RetryCancel);
    EXPECT_EQ(box.icon, platform::Icon::Exclamation);
    EXPECT_TRUE(
        box.text.contains(QStringLiteral("there does not seem to be a CD in your Q:\\ drive.")));
    EXPECT_EQ(m_messages->unexpected(), 0);
}

}  // namespace
}  // namespace kestest
