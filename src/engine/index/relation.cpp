/*
 * Keeps child work areas in step with a parent. The relations hang on the parent as an area
 * extension whose move hook evaluates the expressions in turn on the parent's current record and
 * positions each child, by a seek in its controlling order or, without one, by record number.
 * Moving a child sets off that area's own relations, so movement runs down the chain, and a global
 * depth counter ends cycles.
 */
#include "engine/index/relation.h"

#include <memory>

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

struct Relation {
    std::string text;
    std::unique_ptr<KeyExpression> expr;
    // An area number, looked up at each move, so a child closed in the meantime is passed over.
    int child = 0;
    Value value;
};

class AreaRelations final : public AreaExtension {
public:
    static constexpr const char* kKey = "kindex.relations";
    explicit AreaRelations(WorkArea& area) : m_area(area) {
        m_hook = area.addMoveHook([this](WorkArea&) { return moveChildren(); });
    }
    ~AreaRelations() override { m_area.removeMoveHook(m_hook); }

    static AreaRelations* find(WorkArea& a) {
        return dynamic_cast<AreaRelations*>(a.extension(kKey));
    }
    static AreaRelations& of(WorkArea& a) {
        if (AreaRelations* r = find(a)) return *r;
        auto fresh = std::make_unique<AreaRelations>(a);
        AreaRelations* p = fresh.get();
        a.setExtension(kKey, std::move(fresh));
        return *p;
    }

    std::vector<Relation> relations;

    // A failure leaves the later children where they are. The loop is left by break, not return,
    // so that g_depth comes back down.
    Status moveChildren() {
        if (g_depth >= kMaxChain) return {};
        ++g_depth;
        Status s;
        for (Relation& r : relations) {
            s = position(r);
            if (!s.ok()) break;
        }
        --g_depth;
        return s;
    }

    Status position(Relation& r) {
        WorkArea& child = m_area.session().area(r.child);
        if (!child.used()) return {};
        KES_RETURN_IF_ERROR(r.expr->eval(r.value));
        AreaIndexes* ix = AreaIndexes::find(child);
        int tag = ix ? ix->controlling() : -1;
        if (tag < 0) {
            if (!r.value.isNumeric()) return Status::fail(err::kNoIndexOrder, {}, child.number());
            double d = r.value.asDouble();
            std::uint32_t count = child.table().recordCount();
            // With 3 records, 2.7 goes to record 2, while 0 or 9 goes to position 4 at end of file
            // with found false.
            bool inRange = d >= 1 && d <= count;
            child.setFound(inRange);
            return child.moveTo(inRange ? static_cast<std::uint32_t>(d) : count + 1, !inRange);
        }
        // The seek reads the record it lands on to see whether it is visible, then moves there.
        Table::ReadStep step(child.table());
        // Near seek is off here whatever the session's setting, so a parent value without a match
        // leaves the child at end of file.
        return seekIn(child, tag, r.value, false);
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
    AreaRelations& rel = AreaRelations::of(parent);
    if (!additive) rel.relations.clear();
    Relation r;
    r.text = std::string(expression);
    r.expr = std::move(*expr);
    r.child = child.number();
    // The expression's type decides what the child needs: evaluate it on the current record.
    Status s = r.expr->eval(r.value);
    if (!s.ok()) return s;
    AreaIndexes* ix = AreaIndexes::find(child);
    if (!r.value.isNumeric() && (!ix || ix->controlling() < 0)) {
        return Status::fail(err::kNoIndexOrder, {}, child.number());
    }
    rel.relations.push_back(std::move(r));
    // Raised by hand because this call bypasses moveChildren, yet the child's move can start a
    // chain of its own.
    ++g_depth;
    s = rel.position(rel.relations.back());
    --g_depth;
    return s;
}

void clearRelations(WorkArea& parent) {
    if (AreaRelations* r = AreaRelations::find(parent)) r->relations.clear();
}

std::vector<RelationInfo> relations(WorkArea& parent) {
    std::vector<RelationInfo> out;
    if (AreaRelations* r = AreaRelations::find(parent)) {
        for (const Relation& rel : r->relations) out.push_back({rel.text, rel.child});
    }
    return out;
}

}  // namespace engine::index
