// A small sample installation in a temporary directory, with a workspace over it whose
// directory references resolve to the hard-disk layout, and the message service replaced by a
// scripted one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/session/session.h"
#include "engine/table/table.h"
#include "platform/scripted_message_service.h"
#include "utility/core/name_scope.h"
#include "utility/core/reindex_progress.h"
#include "utility/core/workspace.h"

namespace kestest {

// oAppType of a hard-disk installation.
class HardDiskType final : public utility::PropertySource {
public:
    std::optional<engine::Value> property(std::string_view name) const override;
};

// A progress window that keeps what was written to it.
class RecordingProgress final : public utility::ReindexProgress {
public:
    explicit RecordingProgress(std::vector<std::string>* log) : m_log(log) {}
    void show() override {}
    void hide() override {}
    void clear(int) override {}
    void write(int row, int column, std::string_view text) override;
    void talk(std::string_view line) override;

private:
    std::vector<std::string>* m_log;
};

class InstallationTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& rel) const { return m_home + "/" + rel; }
    bool exists(const std::string& rel) const;
    // The message boxes shown so far, as "title|text".
    std::vector<std::string> boxes() const;
    // Appends a row to a dictionary table (opened and closed again); FIELDS are name=value
    // pairs, values of logical fields "T"/"F", numeric fields digits.
    void appendRow(const std::string& table,
                   const std::vector<std::pair<std::string, std::string>>& fields);
    // Every tag of every table of the installation, checked against its table; failures listed.
    std::vector<std::string> verifyAllIndexes();

    std::string m_home;
    std::unique_ptr<engine::Session> m_session;
    HardDiskType m_type;
    utility::NameScope m_names;
    std::unique_ptr<utility::Workspace> m_ws;
    platform::ScriptedMessageService* m_messages = nullptr;
    std::unique_ptr<platform::MessageService> m_previousMessages;
};

}  // namespace kestest
