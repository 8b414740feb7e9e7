#include "screening/app/table_read.h"

#include <QVariant>

#include "engine/query/query.h"
#include "engine/session/session.h"
#include "engine/session/work_area.h"
#include "engine/table/table.h"
#include "framework/expr_resolver.h"
#include "framework/table_text.h"

namespace screening {

TableUse::TableUse(engine::Session& session, const std::string& name, bool keep)
    : m_session(session), m_keep(keep) {
    // A table that was already open is borrowed: m_opened stays false, so the destructor leaves it
    // open whatever KEEP says.
    if (engine::WorkArea* open = session.findAlias(name); open && open->used()) {
        m_area = open;
        return;
    }
    engine::UseOptions options;
    options.again = true;
    options.area = -1;
    options.exclusive = 0;
    // Opening a table may change the selected area, so the caller's selection is put back, also
    // when opening fails.
    const int selected = session.selected();
    engine::Result<engine::WorkArea*> used = session.use(name, options);
    (void)session.select(selected);
    if (!used) {
        m_status = used.status();
        return;
    }
    m_area = used.value();
    m_opened = true;
}

TableUse::~TableUse() {
    if (m_opened && !m_keep && m_area) (void)m_session.closeArea(m_area->number());
}

QueryScope::QueryScope(engine::Session& session)
    : m_session(session), m_selected(session.selected()), m_deleted(session.settings().deleted) {
    // The old setting was saved by the initializers above, so it can be overwritten now.
    session.settings().deleted = true;
}

QueryScope::~QueryScope() {
    m_session.settings().deleted = m_deleted;
    (void)m_session.select(m_selected);
}

engine::Status readQuery(engine::Session& session, const engine::query::Select& query,
                         const std::function<void(const engine::Table&)>& visit) {
    engine::Result<engine::WorkArea*> cursor =
        engine::query::selectInto(session, query, "VY_QUERY");
    if (!cursor) return cursor.status();
    engine::Table& rows = cursor.value()->table();
    engine::Status status = forEachRecord(rows, [&] {
        visit(rows);
        return true;
    });
    // Closed before the read status is looked at, so a failed read does not leave the cursor open.
    // When both fail, the read error is the one reported.
    const engine::Status closed = session.closeArea(cursor.value()->number());
    if (!status.ok()) return status;
    return closed;
}

QString trimmedTextField(const engine::Table& table, const char* name) {
    QString text = textField(table, name);
    while (text.endsWith(u' ')) text.chop(1);
    return text;
}

engine::Status forEachRecord(engine::Table& table, const std::function<bool()>& visit) {
    // Counted once at the start, so records VISIT appends to the same table are not visited.
    const std::uint32_t count = table.recordCount();
    for (std::uint32_t recno = 1; recno <= count; ++recno) {
        KES_RETURN_IF_ERROR(table.goTo(recno));
        if (table.isDeleted()) continue;
        if (!visit()) break;
    }
    return {};
}

QString textField(const engine::Table& table, const char* name) {
    const int index = table.fieldIndex(name);
    if (index < 0) return {};
    engine::Result<engine::Value> value = table.value(index);
    if (!value || value.value().type != engine::ValueType::Character) return {};
    return framework::fromTableText(value.value().text, table.fieldCodepage(index));
}

QByteArray storedText(const engine::Table& table, const char* name, bool trimmed) {
    const int index = table.fieldIndex(name);
    if (index < 0) return {};
    engine::Result<engine::Value> value = table.value(index);
    if (!value || value.value().type != engine::ValueType::Character) return {};
    QByteArray bytes = QByteArray::fromStdString(value.value().text);
    while (trimmed && bytes.endsWith(' ')) bytes.chop(1);
    return bytes;
}

bool logicalField(const engine::Table& table, const char* name) {
    const int index = table.fieldIndex(name);
    if (index < 0) return false;
    engine::Result<engine::Value> value = table.value(index);
    // A null logical counts as false.
    return value && value.value().type == engine::ValueType::Logical && !value.value().null &&
           value.value().asBool();
}

QVariant fieldValue(const engine::Table& table, const char* name) {
    const int index = table.fieldIndex(name);
    if (index < 0) return {};
    engine::Result<engine::Value> value = table.value(index);
    if (!value) return {};
    QVariant result = framework::fromValue(value.value(), table.fieldCodepage(index));
    if (result.metaType().id() == QMetaType::QString) {
        QString text = result.toString();
        while (text.endsWith(u' ')) text.chop(1);
        return text;
    }
    return result;
}

}  // namespace screening
