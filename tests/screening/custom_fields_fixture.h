// A sample installation for the custom field calculation: oAppType naming its four
// directories, the message service scripted, the process-wide error hook recording what reaches
// it, and the tables read and edited directly from disk.
#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/table/table.h"
#include "platform/scripted_message_service.h"
#include "sample/directories.h"

namespace screeningtest {

class AppTypeStub : public sample::AppDirectories {
    Q_OBJECT
    Q_PROPERTY(bool lUsingCD MEMBER lUsingCD)
public:
    bool lUsingCD = false;
};

// The installation written once per test program for OPTIONS' variant (COMPANIES companies).
const std::string& templateInstallation(int companies, bool cycle);

class CustomFieldsTest : public ::testing::Test {
protected:
    void SetUp() override { setUpInstallation(60, false); }
    void TearDown() override;
    void setUpInstallation(int companies, bool cycle);

    std::string path(const std::string& rel) const { return m_home + "/" + rel; }
    // Changes the definition UDFNO of UDFLDS (a formula and, when given, a name).
    void setDefinition(const std::string& udfno, const std::optional<std::string>& formula,
                       const std::optional<std::string>& name = std::nullopt);
    // Every record of TABLE (a path under the home directory), given to VISIT.
    void eachRecord(const std::string& table, const std::function<void(engine::Table&)>& visit,
                    bool write = false);
    // The values of COLUMN of VY_UDF by company id (nullopt for null), trimmed.
    std::map<std::string, std::optional<std::string>> udfColumn(const std::string& column);
    // FIELD_DESC of the DATADICT row of VY_UDF's field FIELD.
    std::string description(const std::string& field);
    // Creates the window by class name, shows it and releases it; false when not created.
    bool run(const QVariantList& args);

    QStringList m_errors;  // "number message" of each error that reached the process-wide hook
    std::string m_home;
    AppTypeStub m_type;
    platform::ScriptedMessageService* m_messages = nullptr;
};

std::string trim(std::string s);

}  // namespace screeningtest
