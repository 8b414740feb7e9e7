#include "engine/session/work_area.h"

#include "engine/session/session.h"
#include "engine/table/order.h"

namespace engine {

WorkArea::WorkArea(Session& session, int number) : m_session(session), m_number(number) {}

// A destructor cannot report a failed close, so the status is dropped; call close() first where it
// matters.
WorkArea::~WorkArea() { (void)close(); }

// Takes ownership of the table, which must not be null. Filter, order and hooks are not reset
// here, as close() does that. Both flags start false even for an empty table, until a move such as
// goTop() sets them.
void WorkArea::attach(std::unique_ptr<Table> table, std::string alias) {
    m_table = std::move(table);
    m_alias = std::move(alias);
    m_table->setWorkArea(m_number);
    m_eof = m_bof = m_found = false;
    m_hasLocate = false;
    m_orderSynced = false;
}

Status WorkArea::close() {
    if (!m_table) return {};
    // Children of this area's relations that wait for their move still need this record.
    (void)settle();
    clearExtensions();
    m_deferred = nullptr;
    m_deferListener = nullptr;
    m_settleError = {};
    m_order = nullptr;
    m_filter = nullptr;
    m_filterText.clear();
    m_locateCond = nullptr;
    m_hasLocate = false;
    m_moveHooks.clear();
    m_hookDeferrable.clear();
    m_eagerHooks = 0;
    Status st = m_table->close();
    m_table.reset();
    m_alias.clear();
    m_eof = m_bof = m_found = false;
    return st;
}

// The order is borrowed, not owned, and null returns to record order. The pointer stays where it
// is; the next SKIP syncs the order to it.
void WorkArea::setOrder(Order* order) {
    m_order = order;
    m_orderSynced = false;
}

void WorkArea::setFilter(RecordPredicate filter, std::string text) {
    settleQuietly();
    m_filter = std::move(filter);
    m_filterText = std::move(text);
}

void WorkArea::clearFilter() {
    settleQuietly();
    m_filter = nullptr;
    m_filterText.clear();
}

std::uint32_t WorkArea::recno() const {
    if (!m_table) return 0;
    settleQuietly();
    return m_table->recno();
}

Status WorkArea::needTable() const {
    if (!m_table) return makeError(err::kNoTableOpen);
    return const_cast<WorkArea*>(this)->settle();
}

Status WorkArea::defer(DeferredMove& move) {
    const bool waiting = m_deferred != nullptr;
    m_deferred = &move;
    if (m_eagerHooks > 0) return settleDeferred();
    if (!waiting && m_deferListener) m_deferListener->deferred(*this);
    return {};
}

Status WorkArea::settleDeferred() {
    Status st;
    // A move may be deferred again while one is carried out (its parent settled first).
    while (m_deferred && st.ok()) {
        DeferredMove* move = m_deferred;
        m_deferred = nullptr;
        const bool outer = m_settling;
        m_settling = true;
        st = move->place(*this);
        m_settling = outer;
    }
    if (!st.ok()) m_settleError = {};
    return st;
}

void WorkArea::keepSettleError() {
    Status st = settleDeferred();
    if (!st.ok()) m_settleError = st;
}

Status WorkArea::takeSettleError() {
    Status st = m_settleError;
    m_settleError = {};
    return st;
}

Result<bool> WorkArea::isVisible() {
    if (!m_table) return false;
    KES_RETURN_IF_ERROR(settle());
    if (m_session.settings().deleted && m_table->isDeleted()) return false;
    if (!m_filter) return true;
    // A filter may read related areas: position them on this record first.
    if (!m_moveHooks.empty()) KES_RETURN_IF_ERROR(runHooks());
    return m_filter(*this);
}

// The first failing hook ends the run and its error goes to the caller of the move. A hook must
// not remove itself here, since the loop still uses its entry.
Status WorkArea::runHooks() {
    for (auto& [id, hook] : m_moveHooks) KES_RETURN_IF_ERROR(hook(*this));
    return {};
}

Status WorkArea::afterMove() { return runHooks(); }

// With 3 records this loads number 4 and sets EOF. BOF is left to the caller, because only some
// moves set it too.
Status WorkArea::loadPhantom() {
    KES_RETURN_IF_ERROR(m_table->goTo(m_table->recordCount() + 1));
    m_eof = true;
    return {};
}

// Loads candidate N (0 = none) and answers whether it is visible.
Result<bool> WorkArea::loadCandidate(std::uint32_t n) {
    // An order may name a record beyond the end of the table; it counts as not visible instead of
    // failing the move.
    if (n == 0 || n > m_table->recordCount()) return false;
    KES_RETURN_IF_ERROR(m_table->goTo(n));
    return isVisible();
}

// Returns the first visible record from one end, or 0 if there is none. The table is left on the
// last candidate tried, so on 0 the caller has to position it.
Result<std::uint32_t> WorkArea::firstVisible(bool fromTop) {
    if (m_order) {
        Result<std::uint32_t> n = fromTop ? m_order->first() : m_order->last();
        // The order now stands on the same record as the table, so a following SKIP need not sync
        // it.
        m_orderSynced = true;
        while (n && *n != 0) {
            Result<bool> vis = loadCandidate(*n);
            if (!vis) return vis.status();
            if (*vis) return *n;
            n = fromTop ? m_order->next() : m_order->prev();
        }
        if (!n) return n.status();
        return 0u;
    }
    std::uint32_t count = m_table->recordCount();
    if (fromTop) {
        for (std::uint32_t n = 1; n <= count; ++n) {
            Result<bool> vis = loadCandidate(n);
            if (!vis) return vis.status();
            if (*vis) return n;
        }
    } else {
        // The counter is unsigned but stops at 0, below the first record, so it does not wrap.
        for (std::uint32_t n = count; n >= 1; --n) {
            Result<bool> vis = loadCandidate(n);
            if (!vis) return vis.status();
            if (*vis) return n;
        }
    }
    return 0u;
}

// Finds the next visible record in the given direction, or 0 at the end. Rejected candidates stay
// loaded, so on 0 the pointer may have left its starting record.
Result<std::uint32_t> WorkArea::stepVisible(bool forward) {
    std::uint32_t from = m_table->recno();
    if (m_order) {
        // Syncing costs a search in the order, so it is done only after a move that bypassed it.
        if (!m_orderSynced) {
            KES_RETURN_IF_ERROR(m_order->syncTo(from));
            m_orderSynced = true;
        }
        while (true) {
            Result<std::uint32_t> n = forward ? m_order->next() : m_order->prev();
            if (!n) return n.status();
            if (*n == 0) return 0u;
            Result<bool> vis = loadCandidate(*n);
            if (!vis) return vis.status();
            if (*vis) return *n;
        }
    }
    std::uint32_t count = m_table->recordCount();
    if (forward) {
        for (std::uint32_t n = from + 1; n <= count; ++n) {
            Result<bool> vis = loadCandidate(n);
            if (!vis) return vis.status();
            if (*vis) return n;
        }
    } else {
        // The test lowers n after comparing it, so the starting record itself is left out: from 4
        // it tries 3, 2 and 1, and from 1 nothing. The cap keeps a position beyond the phantom
        // from starting outside the table.
        for (std::uint32_t n = std::min(from, count + 1); n-- > 1;) {
            Result<bool> vis = loadCandidate(n);
            if (!vis) return vis.status();
            if (*vis) return n;
        }
    }
    return 0u;
}

// Goes to a record by number whether or not it is visible. On an error in range the pointer and
// flags stay as they were.
Status WorkArea::go(std::uint32_t n) {
    KES_RETURN_IF_ERROR(needTable());
    // Another user may have appended records, so the count is read again before the number is
    // refused.
    if (n > m_table->recordCount()) KES_RETURN_IF_ERROR(m_table->refresh());
    if (n < 1 || n > m_table->recordCount()) return makeError(err::kRecordOutOfRange, {}, m_number);
    KES_RETURN_IF_ERROR(m_table->goTo(n));
    m_eof = m_bof = false;
    m_orderSynced = false;
    return afterMove();
}

Status WorkArea::goTop() { return goEnd(true); }

Status WorkArea::goBottom() { return goEnd(false); }

// GO TOP and GO BOTTOM: the first visible record from that end, or the phantom record (with
// BOF and EOF both set) when none is visible.
Status WorkArea::goEnd(bool top) {
    KES_RETURN_IF_ERROR(needTable());
    KES_RETURN_IF_ERROR(m_table->refresh());
    Result<std::uint32_t> n = firstVisible(top);
    if (!n) return n.status();
    m_bof = false;
    m_eof = false;
    if (*n == 0) {
        KES_RETURN_IF_ERROR(loadPhantom());
        m_bof = true;
        m_orderSynced = false;
    } else {
        // The search already loaded this record, but a filter may have moved the pointer since.
        KES_RETURN_IF_ERROR(m_table->goTo(*n));
    }
    return afterMove();
}

// Moves by n visible records. Running off either end is no error: the skip stops there and sets
// the flag. Only a skip that starts with the flag for its direction set fails.
Status WorkArea::skip(std::int64_t n) {
    KES_RETURN_IF_ERROR(needTable());
    if (n == 0) {
        // SKIP 0 stays in place but reads the record again and runs the hooks.
        KES_RETURN_IF_ERROR(m_table->goTo(m_table->recno()));
        return afterMove();
    }
    if (n > 0) {
        if (m_eof) return makeError(err::kEndOfFile, {}, m_number);
        m_bof = false;
        for (std::int64_t i = 0; i < n; ++i) {
            Result<std::uint32_t> next = stepVisible(true);
            if (!next) return next.status();
            if (*next == 0) {
                KES_RETURN_IF_ERROR(m_table->refresh());
                KES_RETURN_IF_ERROR(loadPhantom());
                m_orderSynced = false;
                break;
            }
        }
        return afterMove();
    }
    if (m_bof) return makeError(err::kBeginningOfFile, {}, m_number);
    for (std::int64_t i = 0; i < -n; ++i) {
        Result<std::uint32_t> prev = 0u;
        if (m_eof) {
            // The phantom has no place in an order, so the first step back from it takes the last
            // visible record.
            prev = firstVisible(false);
        } else {
            prev = stepVisible(false);
        }
        if (!prev) return prev.status();
        if (*prev == 0) {
            // Before the first visible record: stay on it with BOF set.
            Result<std::uint32_t> top = firstVisible(true);
            if (!top) return top.status();
            if (*top == 0) {
                KES_RETURN_IF_ERROR(loadPhantom());
                m_orderSynced = false;
            } else {
                KES_RETURN_IF_ERROR(m_table->goTo(*top));
                m_eof = false;
            }
            m_bof = true;
            break;
        }
        m_eof = false;
    }
    return afterMove();
}

// Unlike go(), a number outside the table is no error here but leads to the phantom record.
Status WorkArea::moveTo(std::uint32_t n, bool eofState) {
    KES_RETURN_IF_ERROR(needTable());
    m_bof = false;
    if (eofState || n == 0 || n > m_table->recordCount()) {
        KES_RETURN_IF_ERROR(loadPhantom());
    } else {
        KES_RETURN_IF_ERROR(m_table->goTo(n));
        m_eof = false;
    }
    m_orderSynced = false;
    return afterMove();
}

Status WorkArea::moveToCurrent() {
    KES_RETURN_IF_ERROR(needTable());
    m_bof = false;
    m_eof = false;
    m_orderSynced = false;
    return afterMove();
}

// The loop behind LOCATE, COUNT and SCAN. It visits the visible records of the scope, tests WHILE
// before the condition, and either stops at the first match or passes each match to the body. An
// empty condition matches everything.
Status WorkArea::runScoped(const RecordPredicate& cond, const Scope& scope, bool stopAtFirst,
                           const std::function<Result<bool>(WorkArea&)>& body,
                           std::uint32_t* matches) {
    KES_RETURN_IF_ERROR(needTable());
    if (matches) *matches = 0;
    std::uint64_t limit = UINT64_MAX;
    switch (scope.kind) {
        case Scope::Kind::All:
            KES_RETURN_IF_ERROR(goTop());
            break;
        case Scope::Kind::Rest:
            break;
        case Scope::Kind::Next:
            limit = scope.count;
            break;
        case Scope::Kind::Record:
            KES_RETURN_IF_ERROR(go(scope.count));
            // RECORD goes to its record directly and does not test visibility, so a deleted record
            // can still match.
            limit = 1;
            break;
    }
    if (stopAtFirst) m_found = false;
    std::uint64_t seen = 0;
    while (!m_eof && seen < limit) {
        if (scope.kind != Scope::Kind::Record && scope.kind != Scope::Kind::All && seen == 0) {
            // REST and NEXT start on the current record, which must itself be visible.
            Result<bool> vis = isVisible();
            if (!vis) return vis.status();
            // Hidden records at the start are passed over without counting towards the limit.
            if (!*vis) {
                KES_RETURN_IF_ERROR(skip(1));
                continue;
            }
        }
        if (scope.whileCond) {
            Result<bool> w = scope.whileCond(*this);
            if (!w) return w.status();
            // The pointer stays on the record that ended the WHILE.
            if (!*w) return {};
        }
        ++seen;
        bool ok = true;
        if (cond) {
            Result<bool> c = cond(*this);
            if (!c) return c.status();
            ok = *c;
        }
        if (ok) {
            if (matches) ++*matches;
            if (stopAtFirst) {
                m_found = true;
                return {};
            }
            if (body) {
                Result<bool> go = body(*this);
                if (!go) return go.status();
                if (!*go) return {};
            }
        }
        // Leaving before the skip keeps the pointer on the last record of the scope: NEXT 2 from
        // record 2 ends on 3 if both are visible.
        if (seen >= limit) break;
        KES_RETURN_IF_ERROR(skip(1));
    }
    return {};
}

Status WorkArea::locate(RecordPredicate cond, Scope scope) {
    // The condition and scope are kept for continueLocate() even if this search fails.
    m_locateCond = cond;
    m_locateScope = scope;
    m_hasLocate = true;
    Status st = runScoped(cond, scope, true, nullptr, nullptr);
    if (!st.ok()) return st;
    // A WHILE can end the search in the middle of the table; a failed search over ALL or REST must
    // still end at EOF. After NEXT or RECORD the pointer stays.
    if (!m_found && (scope.kind == Scope::Kind::All || scope.kind == Scope::Kind::Rest) && !m_eof)
        KES_RETURN_IF_ERROR(loadPhantom());
    return {};
}

Status WorkArea::continueLocate() {
    if (!m_hasLocate) return makeError(err::kLocateFirst);
    KES_RETURN_IF_ERROR(needTable());
    if (m_eof) {
        m_found = false;
        return {};
    }
    // Without this step the record found last would match again.
    KES_RETURN_IF_ERROR(skip(1));
    Scope rest;
    rest.kind = Scope::Kind::Rest;
    // The WHILE condition goes on limiting the continued search.
    rest.whileCond = m_locateScope.whileCond;
    Status st = runScoped(m_locateCond, rest, true, nullptr, nullptr);
    if (!st.ok()) return st;
    if (!m_found && !m_eof) KES_RETURN_IF_ERROR(loadPhantom());
    return {};
}

// Moves the pointer like any scoped loop and does not restore it. The result of found() is
// untouched.
Result<std::uint32_t> WorkArea::count(RecordPredicate cond, Scope scope) {
    std::uint32_t n = 0;
    Status st = runScoped(cond, scope, false, nullptr, &n);
    if (!st.ok()) return st;
    return n;
}

Status WorkArea::scan(RecordPredicate cond, const std::function<Result<bool>(WorkArea&)>& body,
                      Scope scope) {
    return runScoped(cond, scope, false, body, nullptr);
}

Status WorkArea::setBuffering(Buffering mode) {
    KES_RETURN_IF_ERROR(needTable());
    // Table buffering can hold several changed records at once, so it needs multiple locks; the
    // other modes pass without them.
    if ((mode == Buffering::PessimisticTable || mode == Buffering::OptimisticTable) &&
        !m_session.settings().multiLocks)
        return makeError(err::kNeedsMultilocks, {}, m_number);
    return m_table->setBuffering(mode);
}

// Packing renumbers records, so it is refused while another area of this session has the same
// table open. Afterwards the old position means nothing, hence the GO TOP.
Status WorkArea::pack() {
    KES_RETURN_IF_ERROR(needTable());
    for (WorkArea* other : m_session.usedAreas())
        if (other != this && other->table().path() == m_table->path())
            return makeError(err::kOpenInAnotherArea, {}, m_number);
    KES_RETURN_IF_ERROR(m_table->pack());
    m_session.talk(std::to_string(m_table->recordCount()) + " records copied");
    return goTop();
}

Status WorkArea::zap() {
    KES_RETURN_IF_ERROR(needTable());
    for (WorkArea* other : m_session.usedAreas())
        if (other != this && other->table().path() == m_table->path())
            return makeError(err::kOpenInAnotherArea, {}, m_number);
    KES_RETURN_IF_ERROR(m_table->zap());
    // No records remain, so this ends on the phantom record with both flags set.
    return goTop();
}

int WorkArea::addMoveHook(MoveHook hook, bool deferrable) {
    settleQuietly();
    int id = m_nextHookId++;
    m_moveHooks.emplace(id, std::move(hook));
    m_hookDeferrable[id] = deferrable;
    if (!deferrable) ++m_eagerHooks;
    return id;
}

void WorkArea::removeMoveHook(int id) {
    auto it = m_hookDeferrable.find(id);
    if (it != m_hookDeferrable.end()) {
        if (!it->second) --m_eagerHooks;
        m_hookDeferrable.erase(it);
    }
    m_moveHooks.erase(id);
}

void WorkArea::setExtension(std::string_view key, std::unique_ptr<AreaExtension> ext) {
    for (auto it = m_extensions.begin(); it != m_extensions.end(); ++it) {
        if (it->first != key) continue;
        if (ext) {
            std::swap(it->second, ext);
        } else {
            ext = std::move(it->second);
            m_extensions.erase(it);
        }
        return;  // the one replaced goes last, when the area no longer names it
    }
    if (ext) m_extensions.emplace_back(std::string(key), std::move(ext));
}

void WorkArea::clearExtensions() {
    while (!m_extensions.empty()) {
        // Out of the list before it goes: its destructor may look the others up.
        std::unique_ptr<AreaExtension> last = std::move(m_extensions.back().second);
        m_extensions.pop_back();
        last.reset();
    }
}

}  // namespace engine
