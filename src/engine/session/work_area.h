// One numbered work area of a data session: the table open in it, its alias, its controlling
// order, its filter and the pointer state (EOF, BOF, FOUND) of the platform's navigation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/base/error.h"
#include "engine/table/table.h"

namespace engine {

class Order;
class Session;
class WorkArea;

// A condition on the current record of a work area (filters, LOCATE FOR, COUNT FOR ...).
using RecordPredicate = std::function<Result<bool>(WorkArea&)>;
// Runs after every move of a work area (relations reposition their children here).
using MoveHook = std::function<Status(WorkArea&)>;

// State another module keeps per work area (open index files, relations). Destroyed when the
// area is closed, before its table.
class AreaExtension {
public:
    virtual ~AreaExtension() = default;
};

// Scope of LOCATE/COUNT/SCAN.
struct Scope {
    enum class Kind : std::uint8_t { All, Rest, Next, Record };
    Kind kind = Kind::All;
    std::uint32_t count = 0;    // Next n / Record n
    RecordPredicate whileCond;  // WHILE: stops at the first record failing it (empty = none)
};

class WorkArea {
public:
    WorkArea(Session& session, int number);
    ~WorkArea();
    WorkArea(const WorkArea&) = delete;
    WorkArea& operator=(const WorkArea&) = delete;

    int number() const { return m_number; }
    Session& session() { return m_session; }
    bool used() const { return m_table != nullptr; }
    // Upper case; "" when the area is free.
    const std::string& alias() const { return m_alias; }
    // REQUIRES: used()
    Table& table() { return *m_table; }
    const Table& table() const { return *m_table; }
    Table* tablePtr() { return m_table.get(); }

    // ---- controlling order (not owned; the index half keeps it live while it is set)
    Order* order() const { return m_order; }
    // Sets the order without moving the pointer.
    void setOrder(Order* order);

    // ---- filter (SET FILTER): applied on the next move, not to the current record
    void setFilter(RecordPredicate filter, std::string text = {});
    void clearFilter();
    bool hasFilter() const { return static_cast<bool>(m_filter); }
    const std::string& filterText() const { return m_filterText; }

    // ---- pointer state
    // 0 when no table is open.
    std::uint32_t recno() const;
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    bool found() const { return m_found; }
    void setFound(bool found) { m_found = found; }

    // Visible = passes the filter and, with SET DELETED ON, is not deleted.
    Result<bool> isVisible();

    // GO n (physical record, even if not visible; error 5 outside 1..RECCOUNT()).
    Status go(std::uint32_t recno);
    Status goTop();
    Status goBottom();
    // SKIP n in the controlling order (errors 4 and 38 as the platform has them).
    Status skip(std::int64_t n = 1);
    // Moves to record RECNO without checks and runs the move hooks; the index half calls it
    // after SEEK with the found flag already set. RECNO 0 or count+1 = EOF.
    Status moveTo(std::uint32_t recno, bool eofState);

    // ---- scoped commands
    // LOCATE FOR cond [scope]: FOUND()/EOF() as the platform sets them.
    Status locate(RecordPredicate cond, Scope scope = {});
    // CONTINUE: error 42 without a prior LOCATE.
    Status continueLocate();
    // COUNT [FOR cond] [scope]: visible records for which COND holds.
    Result<std::uint32_t> count(RecordPredicate cond = {}, Scope scope = {});
    // SCAN [FOR cond] [scope]: calls BODY on every matching record; BODY answers false to EXIT.
    Status scan(RecordPredicate cond, const std::function<Result<bool>(WorkArea&)>& body,
                Scope scope = {});

    // ---- table operations with the session's rules
    // CURSORSETPROP("Buffering"): table buffering needs SET MULTILOCKS ON (error 2183).
    Status setBuffering(Buffering mode);
    // PACK / ZAP: exclusive use (110), not open AGAIN in another area (1708); TALK reports.
    Status pack();
    Status zap();

    // ---- hooks and extensions
    int addMoveHook(MoveHook hook);
    void removeMoveHook(int id);
    AreaExtension* extension(const std::string& key) const;
    void setExtension(const std::string& key, std::unique_ptr<AreaExtension> ext);

    // ---- used by Session
    void attach(std::unique_ptr<Table> table, std::string alias);
    Status close();
    void setAlias(std::string alias) { m_alias = std::move(alias); }

private:
    Status needTable() const;
    Status runHooks();
    Status afterMove();
    Result<bool> loadCandidate(std::uint32_t n);
    Result<std::uint32_t> firstVisible(bool fromTop);
    Status goEnd(bool top);
    Result<std::uint32_t> stepVisible(bool forward);
    Status loadPhantom();
    Status runScoped(const RecordPredicate& cond, const Scope& scope, bool stopAtFirst,
                     const std::function<Result<bool>(WorkArea&)>& body, std::uint32_t* matches);

    Session& m_session;
    int m_number;
    std::unique_ptr<Table> m_table;
    std::string m_alias;
    Order* m_order = nullptr;
    bool m_orderSynced = false;  // the order's position is on the current record
    RecordPredicate m_filter;
    std::string m_filterText;
    bool m_eof = false;
    bool m_bof = false;
    bool m_found = false;
    RecordPredicate m_locateCond;
    Scope m_locateScope;
    bool m_hasLocate = false;
    std::map<int, MoveHook> m_moveHooks;
    int m_nextHookId = 1;
    std::map<std::string, std::unique_ptr<AreaExtension>> m_extensions;
};

}  // namespace engine
