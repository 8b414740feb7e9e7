#include "utility/core/dictionary.h"

#include <QString>

#include "engine/session/session.h"
#include "framework/run_status.h"
#include "platform/message_service.h"
#include "statements/routine.h"
#include "utility/core/engine_ops.h"
#include "utility/core/text.h"

namespace utility {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

void warn(Workspace& ws, std::string_view text) {
    platform::messageService().messageBox(q(text), static_cast<int>(platform::Icon::Exclamation),
                                          q(ws.mainTitle));
}

bool isText(const std::optional<engine::Value>& v) {
    return v && !v->null && v->type == engine::ValueType::Character;
}

std::string textOf(const std::optional<engine::Value>& v) { return isText(v) ? v->text : ""; }

// The lookups are plain procedures of this module: a run-time error of theirs (a dictionary
// table missing or damaged) reaches the process-wide error hook, and so goError.
errors::Routine lookup(const char* name) {
    return errors::Routine::procedure(QString::fromLatin1(name), QStringLiteral("dictionary.cpp"));
}

// A dictionary table for the length of one lookup: selected, or opened in a free area, and put
// back as it was when released. Its statements run in the lookup's routine R.
class DictTable {
public:
    DictTable(Workspace& ws, const char* name, errors::Routine& r) : m_ws(ws), m_r(r) {
        m_area = ws.session.findAlias(name);
        if (m_area) {
            m_wasOpen = true;
            m_order = ops::saveOrder(*m_area);
            m_recno = m_area->recno();
            m_eof = m_area->eof();
        } else {
            engine::Result<engine::WorkArea*> opened =
                engine::Status::fail(engine::err::kFileNotFound, name);
            KES_RUN(r, opened = ws.open(name));
            m_area = opened ? *opened : nullptr;
        }
        if (m_area) (void)ws.session.select(m_area->number());
    }
    ~DictTable() { release(); }
    DictTable(const DictTable&) = delete;
    DictTable& operator=(const DictTable&) = delete;

    bool ok() const { return m_area != nullptr; }
    bool wasOpen() const { return m_wasOpen; }
    engine::WorkArea& area() { return *m_area; }

    // Seeks KEY (upper-cased and padded to FIELD's width) in tag TAG.
    bool seek(const char* tag, const char* field, std::string_view key) {
        if (!m_area) return false;
        engine::Status ordered;
        if (!KES_RUN(m_r, ordered = ops::setOrderTag(*m_area, tag)) || !ordered.ok()) return false;
        engine::Result<int> idx = engine::Status::fail(engine::err::kFieldNotFound, field);
        if (!KES_RUN(m_r, idx = m_area->table().requireField(field)) || !idx) return false;
        std::size_t width = m_area->table().fields()[static_cast<std::size_t>(*idx)].length;
        engine::Result<bool> found = false;
        KES_RUN(m_r, found = ops::seek(*m_area, engine::Value::character(paddedKey(key, width))));
        return found.ok() && *found;
    }
    std::string text(const char* field) const {
        engine::Result<engine::Value> v = m_area->table().value(field);
        return v && v->type == engine::ValueType::Character ? std::string(trimmed(v->text)) : "";
    }
    // Closes the table, even one that was open before (GetAlias's exception).
    void close() {
        if (m_area) (void)m_ws.session.closeArea(m_area->number());
        m_area = nullptr;
    }
    void release() {
        if (!m_area) return;
        if (m_wasOpen) {
            (void)ops::restoreOrder(*m_area, m_order);
            Reposn(m_ws, m_eof ? 0 : static_cast<std::int64_t>(m_recno), m_area->alias());
        } else {
            (void)m_ws.session.closeArea(m_area->number());
        }
        m_area = nullptr;
    }

private:
    Workspace& m_ws;
    errors::Routine& m_r;
    engine::WorkArea* m_area = nullptr;
    bool m_wasOpen = false;
    ops::OrderState m_order;
    std::uint32_t m_recno = 0;
    bool m_eof = false;
};

void prefixComparisonHideDeleted(engine::Session& s) {
    s.settings().exact = false;
    s.settings().deleted = true;
}

}  // namespace

std::optional<std::string> resolveRunDir(const NameScope& names, std::string_view runDir) {
    std::string_view dir = trimmed(runDir);
    if (dir.empty() || dir.front() != '~') return std::string(dir);
    std::optional<engine::Value> value = names.resolve(trimmed(dir.substr(1)));
    if (!value || value->null || value->type != engine::ValueType::Character) return std::nullopt;
    return std::string(trimmed(value->text));
}

std::string GetDirec(Workspace& ws, std::string_view lcFile, bool llDev) {
    errors::Routine r = lookup("GetDirec");
    SessionStateGuard state(ws.session);
    prefixComparisonHideDeleted(ws.session);
    DictTable filemast(ws, "FILEMAST", r);
    if (!filemast.ok() || !filemast.seek("FILE", "FILE", lcFile)) return "";

    std::string result;
    if (llDev) {
        result = filemast.text("DIRECTORY");
    } else {
        std::string runDir = filemast.text("RUN_DIR");
        if (!runDir.empty() && runDir.front() == '~') {
            std::string name(trimmed(std::string_view(runDir).substr(1)));
            std::optional<engine::Value> value = ws.names.resolve(name);
            if (value && !value->null && value->type == engine::ValueType::Character) {
                result = value->text;
            } else {
                filemast.release();
                // The table is not available to the operation that asked: a failure of the run.
                framework::noteOperationFailed();
                error("The directory variable " + name + " was not found.");
                return kDirectoryError;
            }
        } else {
            result = runDir;
        }
    }
    if (!result.empty() && result.back() != '\\') result += '\\';
    return result;
}

std::string GetFName(std::string_view lcName) {
    std::string_view s = lcName;
    std::size_t colon = s.find(':');
    if (colon != std::string_view::npos) s.remove_prefix(colon + 1);
    // Both separators: paths of this system's own files are written with slashes.
    std::size_t slash = s.find_last_of("\\/");
    if (slash != std::string_view::npos) s.remove_prefix(slash + 1);
    std::size_t dot = s.find('.');
    if (dot != std::string_view::npos) s = s.substr(0, dot);
    return std::string(s);
}

std::string GetFName(const std::optional<engine::Value>& lcName) {
    return isText(lcName) ? GetFName(std::string_view(lcName->text)) : std::string();
}

namespace {
// The upper-case base name of the file of the table open in AREA.
std::string tableBaseName(engine::WorkArea& area) {
    return area.used() ? upper(GetFName(std::string_view(area.table().dbfName()))) : "";
}
}  // namespace

std::string GetAlias(Workspace& ws, const std::optional<engine::Value>& lcFile, bool llAlias) {
    std::string name = textOf(lcFile);
    if (name.empty()) {
        engine::WorkArea& current = ws.session.current();
        if (llAlias) return tableBaseName(current);
        return current.used() ? current.alias() : "";
    }
    if (llAlias) {
        if (engine::WorkArea* open = ws.session.findAlias(trimmed(name))) {
            return tableBaseName(*open);
        }
    }

    errors::Routine r = lookup("GetAlias");
    SessionStateGuard state(ws.session);
    prefixComparisonHideDeleted(ws.session);
    DictTable alsmast(ws, "ALSMAST", r);
    const bool keepBoth = alsmast.wasOpen();
    if (alsmast.ok()) KES_RUN(r, ops::setOrderTag(alsmast.area(), "ALIAS"));
    DictTable filemast(ws, "FILEMAST", r);

    std::string answer;
    if (filemast.ok()) {
        if (llAlias) {
            if (filemast.seek("ALIAS", "ALIAS", name)) {
                answer = filemast.text("FILE");
            } else if (alsmast.ok() && alsmast.seek("ALIAS", "ALIAS", name)) {
                answer = alsmast.text("FILE");
            }
        } else if (filemast.seek("FILE", "FILE", name)) {
            answer = filemast.text("ALIAS");
        }
    }
    if (!keepBoth) {
        filemast.close();
        alsmast.close();
    }
    return answer;
}

bool PutFDesc(Workspace& ws, const std::optional<engine::Value>& txValue,
              const std::optional<engine::Value>& tcField,
              const std::optional<engine::Value>& tcAlias,
              const std::optional<engine::Value>& tcValue, std::string_view activeField) {
    if (!txValue) {
        warn(ws, "No value was provided to store");
        return false;
    }
    std::string field = upper(trimmed(textOf(tcField)));
    if (field.empty()) field = upper(trimmed(activeField));
    if (field.empty()) {
        warn(ws, "No field was provided to store");
        return false;
    }
    std::string alias = std::string(trimmed(textOf(tcAlias)));
    if (alias.empty() && ws.session.current().used()) alias = ws.session.current().alias();
    if (alias.empty()) {
        warn(ws, "No file was provided to look up");
        return false;
    }
    std::string column = upper(trimmed(textOf(tcValue)));
    if (column.empty()) column = "FIELD_DESC";
    std::string table = GetAlias(ws, engine::Value::character(alias), true);
    if (table.empty()) {
        warn(ws, "No file was provided to look up");
        return false;
    }

    errors::Routine r = lookup("PutFDesc");
    SessionStateGuard state(ws.session);
    prefixComparisonHideDeleted(ws.session);
    engine::WorkArea* dict = ws.session.findAlias("DATADICT");
    if (!dict) return false;
    (void)ws.session.select(dict->number());
    ops::OrderState order = ops::saveOrder(*dict);
    bool stored = false;
    engine::Table& t = dict->table();
    int col = t.fieldIndex(column);
    int fileIdx = t.fieldIndex("FILE");
    int nameIdx = t.fieldIndex("FIELD_NAME");
    engine::Status ordered = engine::Status::fail(engine::err::kNoIndexOrder);
    if (col >= 0 && fileIdx >= 0 && nameIdx >= 0 && txValue->type == engine::ValueType::Character &&
        !txValue->null && KES_RUN(r, ordered = ops::setOrderTag(*dict, "FIELD")) && ordered.ok()) {
        std::string key = paddedKey(table, t.fields()[static_cast<std::size_t>(fileIdx)].length) +
                          paddedKey(field, t.fields()[static_cast<std::size_t>(nameIdx)].length);
        engine::Result<bool> found = false;
        engine::Status written = engine::Status::fail(engine::err::kNoTableOpen);
        if (KES_RUN(r, found = ops::seek(*dict, engine::Value::character(key))) && found.ok() &&
            *found && KES_RUN(r, written = t.setValue(col, *txValue))) {
            stored = written.ok();
        }
    }
    (void)ops::restoreOrder(*dict, order);
    return stored;
}

void Reposn(Workspace& ws, std::int64_t tnRecno, const std::optional<std::string>& tcAlias) {
    errors::Routine r = lookup("Reposn");
    engine::WorkArea* area = nullptr;
    std::string alias = tcAlias ? std::string(trimmed(*tcAlias)) : std::string();
    if (!alias.empty()) {
        area = ws.session.findAlias(alias);
        if (!area || !area->used()) {
            platform::messageService().notice(q("Alias " + *tcAlias + " not found."), 0);
            return;
        }
    } else {
        area = &ws.session.current();
        if (!area->used()) return;
    }
    const std::uint32_t count = area->table().recordCount();
    if (tnRecno >= 1 && tnRecno <= static_cast<std::int64_t>(count)) {
        KES_RUN(r, area->go(static_cast<std::uint32_t>(tnRecno)));
        return;
    }
    // Record 0, a number past the end, or a new record the table no longer holds: at its end.
    KES_RUN(r, area->moveTo(count + 1, true));
}

void error(std::string_view lcMessage) {
    platform::messageService().messageBox(
        q(lcMessage), static_cast<int>(platform::Icon::Information), q(kProductTitle));
}

}  // namespace utility
