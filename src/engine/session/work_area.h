// One numbered work area of a data session: the table open in it, its alias, its controlling
// order, its filter and the pointer state (EOF, BOF, FOUND) of the platform's navigation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A move of a work area that waits until the area is first read: a relation's positioning of
// its child after the parent moved (see index/relation.h).
class DeferredMove {
public:
    // Positions AREA as the move asked (the area's own move hooks run as for any move).
    virtual Status place(WorkArea& area) = 0;

protected:
    ~DeferredMove() = default;
};

// Told when its area is given a deferred move (the area's own relations mark their children).
class DeferListener {
public:
    virtual void deferred(WorkArea& area) = 0;

protected:
    ~DeferListener() = default;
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
    // REQUIRES: used(). The area is first put where a deferred move wants it.
    Table& table() {
        settleQuietly();
        return *m_table;
    }
    const Table& table() const {
        settleQuietly();
        return *m_table;
    }
    // The table as it stands (its identity; a deferred move is not carried out).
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

    // ---- pointer state (each first carries out a deferred move)
    // 0 when no table is open.
    std::uint32_t recno() const;
    bool eof() const {
        settleQuietly();
        return m_eof;
    }
    bool bof() const {
        settleQuietly();
        return m_bof;
    }
    bool found() const {
        settleQuietly();
        return m_found;
    }
    void setFound(bool found) {
        settleQuietly();
        m_found = found;
    }

    // ---- deferred moves. DEFER gives the area MOVE (replacing one not yet carried out); it
    // is carried out the first time anything reads or moves the area, or at once when the
    // area has move hooks that must see every move (addMoveHook without DEFERRABLE).
    // Answers the error of a move carried out at once.
    Status defer(DeferredMove& move);
    DeferredMove* deferredMove() const { return m_deferred; }
    // Carries out the deferred move, if any; answers its error (or that of one carried out
    // by an accessor, which cannot answer it, kept until now).
    Status settle() {
        if (m_deferred) return settleDeferred();
        if (!m_settleError.ok()) return takeSettleError();
        return {};
    }
    // Whether the area is being moved by its deferred move now.
    bool settling() const { return m_settling; }
    // Drops MOVE if it is the one waiting (its owner goes away).
    void forget(const DeferredMove& move) {
        if (m_deferred == &move) m_deferred = nullptr;
    }
    void setDeferListener(DeferListener* listener) { m_deferListener = listener; }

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
    // moveTo() a record the caller has just put the table on and read (a seek that looked at
    // it): the move without reading the record again.
    Status moveToCurrent();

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
    // A DEFERRABLE hook (a relation, which defers its children's moves in turn) lets moves of
    // the area wait until it is read; any other hook sees every move when it happens.
    int addMoveHook(MoveHook hook, bool deferrable = false);
    void removeMoveHook(int id);
    // Each key belongs to one class of extension, which may take the pointer as its own.
    AreaExtension* extension(std::string_view key) const {
        for (const auto& [k, ext] : m_extensions)
            if (k == key) return ext.get();
        return nullptr;
    }
    void setExtension(std::string_view key, std::unique_ptr<AreaExtension> ext);

    // ---- used by Session
    void attach(std::unique_ptr<Table> table, std::string alias);
    Status close();
    void setAlias(std::string alias) { m_alias = std::move(alias); }

private:
    void settleQuietly() const {
        if (m_deferred) const_cast<WorkArea*>(this)->keepSettleError();
    }
    void keepSettleError();
    Status settleDeferred();
    Status takeSettleError();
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
    int m_eagerHooks = 0;  // hooks that see every move when it happens
    std::map<int, bool> m_hookDeferrable;
    DeferredMove* m_deferred = nullptr;
    DeferListener* m_deferListener = nullptr;
    bool m_settling = false;
    Status m_settleError;
    // A few, looked up on every seek of the area: searched in place. Destroyed last first.
    std::vector<std::pair<std::string, std::unique_ptr<AreaExtension>>> m_extensions;
    void clearExtensions();
};

}  // namespace engine
