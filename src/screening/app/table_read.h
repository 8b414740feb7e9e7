// Reading whole tables for the lists of the application core: a table found in a session (open
// already under its alias, or opened here through the session's search path and closed again),
// and its records in order, deleted ones always left out.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <string>

#include "engine/base/error.h"

namespace engine {
class Session;
class Table;
class WorkArea;
}  // namespace engine

namespace engine::query {
struct Select;
}

namespace screening {

class TableUse {
public:
    // Opens NAME in SESSION unless it is open there under that alias; KEEP leaves it open when
    // this object goes.
    TableUse(engine::Session& session, const std::string& name, bool keep = false);
    ~TableUse();
    TableUse(const TableUse&) = delete;
    TableUse& operator=(const TableUse&) = delete;

    const engine::Status& status() const { return m_status; }
    engine::WorkArea* area() const { return m_area; }

private:
    engine::Session& m_session;
    engine::WorkArea* m_area = nullptr;
    bool m_opened = false;
    bool m_keep = false;
    engine::Status m_status;
};

// While it lives, SET DELETED is on in SESSION (deleted rows never take part in a query); the
// setting and the selected area are restored when it goes.
class QueryScope {
public:
    explicit QueryScope(engine::Session& session);
    ~QueryScope();
    QueryScope(const QueryScope&) = delete;
    QueryScope& operator=(const QueryScope&) = delete;

private:
    engine::Session& m_session;
    int m_selected;
    bool m_deleted;
};

// Runs QUERY into a scratch cursor of SESSION and hands each of its rows to VISIT; the cursor is
// closed again whatever happens.
engine::Status readQuery(engine::Session& session, const engine::query::Select& query,
                         const std::function<void(const engine::Table&)>& visit);

// Field NAME of the current record as text with its trailing blanks cut.
QString trimmedTextField(const engine::Table& table, const char* name);

// Calls VISIT for every record of TABLE that is not deleted, in record order; VISIT answering
// false stops. The record pointer is left on the last record visited.
engine::Status forEachRecord(engine::Table& table, const std::function<bool()>& visit);

// Field NAME of the current record as text, trailing blanks kept ("" for a missing field).
QString textField(const engine::Table& table, const char* name);
// The bytes of text field NAME as stored (for comparisons in the machine's order), trailing
// blanks cut when TRIMMED.
QByteArray storedText(const engine::Table& table, const char* name, bool trimmed = false);
bool logicalField(const engine::Table& table, const char* name);
// Field NAME as a QVariant: text trimmed of trailing blanks, numbers as doubles.
QVariant fieldValue(const engine::Table& table, const char* name);

}  // namespace screening
