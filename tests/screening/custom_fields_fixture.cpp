#include "custom_fields_fixture.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <filesystem>

#include "engine/session/session.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/meta_access.h"
#include "framework/test_application.h"
#include "sample/scratch_installation.h"
#include "statements/error_hook.h"
#include "statements/runtime.h"
#include "ui/qelform.h"

namespace screeningtest {

namespace fs = std::filesystem;

std::string trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    std::size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
}

const std::string& templateInstallation(int companies, bool cycle) {
    sample::InstallationOptions options;
    options.companies = companies;
    options.seed = 11;
    options.customFieldCycle = cycle;
    return sample::scratchInstallation(
        "kes_udf_template_" + std::to_string(companies) + (cycle ? "c" : ""), options,
        [](const engine::Status& s) {
            ADD_FAILURE() << "sample installation: " << s.error().message;
        });
}

void CustomFieldsTest::setUpInstallation(int companies, bool cycle) {
    framework::testing::ensureApplication();
    // A dialog nobody planned for must not wait for an answer.
    ui::setModalWaitEnabled(false);
    errors::runtime().resetForTest();
    m_home = sample::copyInstallation(
        templateInstallation(companies, cycle),
        std::string("kes_udf_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    m_type.setHome(m_home);
    framework::setGlobalObject(framework::kOAppType, &m_type);
    auto service = std::make_unique<platform::ScriptedMessageService>();
    m_messages = service.get();
    platform::setMessageService(std::move(service));
    errors::runtime().replaceErrorHook(errors::ErrorHook(
        "hook", errors::ErrorHook::Kind::Function, [this](const errors::ErrorHook::Call& c) {
            m_errors << QStringLiteral("%1 %2 %3").arg(c.method).arg(c.number).arg(c.message);
            return QVariant(QStringLiteral("Continue"));
        }));
}

void CustomFieldsTest::TearDown() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    framework::releaseGlobal(framework::kOAppType);
    platform::setMessageService(nullptr);
    errors::runtime().resetForTest();
    std::error_code ec;
    fs::remove_all(m_home, ec);
}

void CustomFieldsTest::eachRecord(const std::string& table,
                                  const std::function<void(engine::Table&)>& visit, bool write) {
    engine::OpenMode mode;
    mode.exclusive = write;
    mode.readOnly = !write;
    auto t = engine::Table::open(path(table), mode);
    ASSERT_TRUE(t.ok()) << table << ": " << t.error().message;
    for (std::uint32_t n = 1; n <= (*t)->recordCount(); ++n) {
        ASSERT_TRUE((*t)->goTo(n).ok());
        visit(**t);
    }
    ASSERT_TRUE((*t)->close().ok());
}

void CustomFieldsTest::setDefinition(const std::string& udfno,
                                     const std::optional<std::string>& formula,
                                     const std::optional<std::string>& name) {
    bool found = false;
    eachRecord(
        "user/UDFLDS.DBF",
        [&](engine::Table& t) {
            if (trim(t.value("UDFNO")->text) != udfno) return;
            found = true;
            if (formula) {
                ASSERT_TRUE(t.setValue("EXPFORM", engine::Value::character(*formula)).ok());
            }
            if (name) {
                ASSERT_TRUE(t.setValue("NAME", engine::Value::character(*name)).ok());
            }
        },
        true);
    ASSERT_TRUE(found) << udfno;
}

std::map<std::string, std::optional<std::string>> CustomFieldsTest::udfColumn(
    const std::string& column) {
    std::map<std::string, std::optional<std::string>> values;
    eachRecord("dbfs/VY_UDF.DBF", [&](engine::Table& t) {
        const int idx = t.fieldIndex(column);
        ASSERT_GE(idx, 0) << column;
        std::optional<std::string> v;
        if (!t.isNull(idx)) v = trim(t.value(idx)->text);
        values[t.value("COMPANY_ID")->text] = v;
    });
    return values;
}

std::string CustomFieldsTest::description(const std::string& field) {
    std::string desc = "<none>";
    eachRecord("datadict/DATADICT.DBF", [&](engine::Table& t) {
        if (trim(t.value("FILE")->text) == "VY_UDF" && trim(t.value("FIELD_NAME")->text) == field) {
            desc = trim(t.value("FIELD_DESC")->text);
        }
    });
    return desc;
}

bool CustomFieldsTest::run(const QVariantList& args) {
    QPointer<QObject> window =
        framework::createObject(QStringLiteral("CalculateCustomFields"), args);
    if (!window) return false;
    EXPECT_TRUE(framework::callMethod(window, QStringLiteral("Show")).ok());
    EXPECT_TRUE(framework::callMethod(window, QStringLiteral("Release")).ok());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    return true;
}

}  // namespace screeningtest
