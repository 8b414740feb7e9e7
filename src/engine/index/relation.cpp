#include "engine/index/relation.h"

#include <memory>

#include "engine/bind/session_resolver.h"
#include "engine/index/area_indexes.h"
#include "engine/index/key_expression.h"
#include "engine/index/seek_internal.h"
#include "engine/session/session.h"
#include "engine/table/table.h"

namespace engine::index {

namespace {

constexpr int kMaxChain = 64;  // relation cycles stop here instead of recursing for ever
// Counts nested moves across all areas, so a cycle through several parents is seen as one chain.
int g_depth = 0;

// One relation of a parent. After the parent moves it evaluates its expression on the new
// record and hands the child the move (fresh); the child is positioned when it is first read.
// A child of a child that has not moved yet is handed the move too, not fresh: its value is
// taken once its parent has been positioned.
struct Relation final : DeferredMove {
    WorkArea* parent = nullptr;
    std::string text;
    std::unique_ptr<KeyExpression> expr;
    int child = 0;
    WorkArea* childArea = nullptr;  // areas of a session stay where they are
    Value value;
    bool fresh = false;
    // An expression that is one field of the parent's table is read from its record directly,
    // as the expression would read it.
    int field = -1;
    const Table* fieldTable = nullptr;
    std::uint64_t fieldSerial = 0;
    // The settings the positioning obeys, as they were when the parent moved.
    bool exact = false;
    bool deleted = false;

    Status evaluate() {
        if (field >= 0) {
            KES_RETURN_IF_ERROR(parent->settle());
            const Table* table = parent->tablePtr();
            if (table && table == fieldTable && table->serial() == fieldSerial) {
                KES_RETURN_IF_ERROR(bind::readField(*table, field, value));
                fresh = true;
                return {};
            }
        }
        KES_RETURN_IF_ERROR(expr->eval(value));
        fresh = true;
        return {};
    }
    void keepSettings() {
        const Settings& s = parent->session().settings();
        exact = s.exact;
        deleted = s.deleted;
    }

    Status place(WorkArea& area) override {
        if (g_depth >= kMaxChain) return {};
        ++g_depth;
        Status s;
        if (!fresh) {
            // The parent first goes where its own move put it; when that did not give this
            // child its value (the child was read first), it is taken from the parent now.
            s = parent->settle();
            if (s.ok() && !fresh && area.deferredMove() == nullptr) s = evaluate();
        }
        if (s.ok() && fresh && area.deferredMove() == nullptr) s = position(area);
        --g_depth;
        return s;
    }

    Status position(WorkArea& area) {
        fresh = false;
        if (!area.used()) return {};
        AreaIndexes* ix = AreaIndexes::find(area);
        int tag = ix ? ix->controlling() : -1;
        if (tag < 0) {
            if (!value.isNumeric()) return Status::fail(err::kNoIndexOrder, {}, area.number());
            double d = value.asDouble();
            std::uint32_t count = area.table().recordCount();
            bool inRange = d >= 1 && d <= count;
            area.setFound(inRange);
            return area.moveTo(inRange ? static_cast<std::uint32_t>(d) : count + 1, !inRange);
        }
        Settings& settings = area.session().settings();
        const bool exactNow = settings.exact;
        const bool deletedNow = settings.deleted;
        settings.exact = exact;
        settings.deleted = deleted;
        // The seek reads the record it lands on to see whether it is visible, then moves there.
        Status s;
        {
            Table::ReadStep step(area.table());
            s = area.deferredMove() ? seekIn(area, tag, value, false)
                                    : seekIn(area, *ix, tag, value, false);
        }
        settings.exact = exactNow;
        settings.deleted = deletedNow;
        return s;
    }
};

class AreaRelations final : public AreaExtension, public DeferListener {
public:
    static constexpr const char* kKey = "kindex.relations";
    explicit AreaRelations(WorkArea& area) : m_area(area) {
        m_hook = area.addMoveHook([this](WorkArea&) { return moveChildren(); }, true);
        area.setDeferListener(this);
    }
    ~AreaRelations() override {
        settleChildren();
        m_area.setDeferListener(nullptr);
        m_area.removeMoveHook(m_hook);
    }

    static AreaRelations* find(WorkArea& a) {
        return static_cast<AreaRelations*>(a.extension(kKey));
    }
    static AreaRelations& of(WorkArea& a) {
        if (AreaRelations* r = find(a)) return *r;
        auto fresh = std::make_unique<AreaRelations>(a);
        AreaRelations* p = fresh.get();
        a.setExtension(kKey, std::move(fresh));
        return *p;
    }

    std::vector<std::unique_ptr<Relation>> relations;

    static WorkArea& childOf(const Relation& r) { return *r.childArea; }

    // After a move of the parent: every child is handed its move. While the parent is itself
    // being positioned by a deferred move, a child that another move reached meanwhile keeps
    // that one, and a child whose own positioning asked for the parent's takes its value then
    // (Relation::place).
    Status moveChildren() {
        const bool settling = m_area.settling();
        for (auto& r : relations) {
            WorkArea& child = childOf(*r);
            if (!child.used()) continue;
            if (settling) {
                if (child.settling()) continue;
                if (child.deferredMove() && child.deferredMove() != r.get()) continue;
            } else {
                r->keepSettings();
            }
            KES_RETURN_IF_ERROR(r->evaluate());
            if (g_depth >= kMaxChain) continue;
            ++g_depth;
            Status s = child.defer(*r);
            --g_depth;
            KES_RETURN_IF_ERROR(s);
        }
        return {};
    }

    // This area will move when read: so will its children, after it.
    void deferred(WorkArea&) override {
        if (g_depth >= kMaxChain) return;
        ++g_depth;
        for (auto& r : relations) {
            WorkArea& child = childOf(*r);
            if (!child.used() || &child == &m_area) continue;
            r->fresh = false;
            r->keepSettings();
            (void)child.defer(*r);
        }
        --g_depth;
    }

    // Children still waiting on these relations are positioned before the relations go.
    void settleChildren() {
        for (auto& r : relations) {
            WorkArea& child = childOf(*r);
            if (child.deferredMove() == r.get()) (void)child.settle();
            child.forget(*r);
        }
    }

private:
    WorkArea& m_area;
    int m_hook = 0;
};

}  // namespace

Status setRelation(WorkArea& parent, std::string_view expression, WorkArea& child, bool additive) {
    if (!parent.used() || !child.used()) return Status::fail(err::kNoTableOpen);
    auto expr = compileKeyExpression(expression, parent);
    if (!expr.ok()) return expr.status();
    KES_RETURN_IF_ERROR(parent.settle());
    KES_RETURN_IF_ERROR(child.settle());
    AreaRelations& rel = AreaRelations::of(parent);
    if (!additive) {
        rel.settleChildren();
        rel.relations.clear();
    }
    auto r = std::make_unique<Relation>();
    r->parent = &parent;
    r->text = std::string(expression);
    r->expr = std::move(*expr);
    WorkArea* fieldArea = nullptr;
    int fieldIndex = -1;
    if (r->expr->oneField(fieldArea, fieldIndex) && fieldArea == &parent && parent.tablePtr()) {
        r->field = fieldIndex;
        r->fieldTable = parent.tablePtr();
        r->fieldSerial = parent.tablePtr()->serial();
    }
    r->child = child.number();
    r->childArea = &child;
    // The expression's type decides what the child needs: evaluate it on the current record.
    r->keepSettings();
    Status s = r->evaluate();
    if (!s.ok()) return s;
    AreaIndexes* ix = AreaIndexes::find(child);
    if (!r->value.isNumeric() && (!ix || ix->controlling() < 0)) {
        return Status::fail(err::kNoIndexOrder, {}, child.number());
    }
    rel.relations.push_back(std::move(r));
    // The child is positioned at once.
    ++g_depth;
    s = rel.relations.back()->position(child);
    --g_depth;
    return s;
}

void clearRelations(WorkArea& parent) {
    if (AreaRelations* r = AreaRelations::find(parent)) {
        r->settleChildren();
        r->relations.clear();
    }
}

std::vector<RelationInfo> relations(WorkArea& parent) {
    std::vector<RelationInfo> out;
    if (AreaRelations* r = AreaRelations::find(parent)) {
        for (const auto& rel : r->relations) out.push_back({rel->text, rel->child});
    }
    return out;
}

}  // namespace engine::index
