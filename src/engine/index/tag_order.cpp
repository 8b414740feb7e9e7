#include "engine/index/tag_order.h"

#include <cstring>

#include "engine/index/area_indexes.h"
#include "engine/table/table.h"

namespace engine::index {

TagOrder::TagOrder(AreaIndexes& owner, int tag, bool descending)
    : m_owner(owner), m_tag(tag), m_descending(descending) {}

std::string TagOrder::name() const { return m_owner.tag(m_tag).name; }

std::uint32_t TagOrder::answer() {
    if (!m_cursor.valid()) {
        return 0;
    }
    auto k = m_cursor.key();
    m_key.assign(k.begin(), k.end());
    m_recno = m_cursor.recno();
    m_state = State::At;
    return m_recno;
}

void TagOrder::placeAt(const Cursor& c) {
    m_cursor = c;
    m_generation = m_owner.tag(m_tag).tree().generation();
    if (answer() == 0) m_state = State::After;
}

Result<std::uint32_t> TagOrder::edge(bool lowest) {
    TagTree& tree = m_owner.tag(m_tag).tree();
    KES_RETURN_IF_ERROR(lowest ? tree.first(m_cursor) : tree.last(m_cursor));
    m_generation = tree.generation();
    std::uint32_t r = answer();
    if (r == 0) m_state = lowest ? State::After : State::Before;
    return r;
}

Status TagOrder::revalidate(TagTree& tree) {
    if (m_generation == tree.generation() || m_state == State::Before || m_state == State::After) {
        m_generation = tree.generation();
        return {};
    }
    KES_RETURN_IF_ERROR(tree.seek(m_cursor, m_key, m_recno));
    m_generation = tree.generation();
    if (m_state == State::At &&
        !(m_cursor.valid() && m_cursor.recno() == m_recno &&
          std::memcmp(m_cursor.key().data(), m_key.data(), m_key.size()) == 0)) {
        m_state = State::Between;  // the entry went away; the cursor is on the one after it
    }
    return {};
}

// A read done again under the locks finds its place by its key (the cursor may stand
// half-way through the step that stopped).
template <class Body>
auto TagOrder::read(Body&& body) -> decltype(body()) {
    bool again = false;
    return m_owner.read([&] {
        if (again) m_generation = kUnknownGeneration;
        again = true;
        return body();
    });
}

Result<std::uint32_t> TagOrder::step(bool up) {
    return read([&] { return stepHere(up); });
}

Result<std::uint32_t> TagOrder::stepHere(bool up) {
    TagTree& tree = m_owner.tag(m_tag).tree();
    KES_RETURN_IF_ERROR(revalidate(tree));
    switch (m_state) {
        case State::Before:
            if (!up) return std::uint32_t{0};
            return edge(true);
        case State::After:
            if (up) return std::uint32_t{0};
            return edge(false);
        case State::Between:
            if (up) {
                std::uint32_t r = answer();
                if (r == 0) m_state = State::After;
                return r;
            }
            if (!m_cursor.valid()) return edge(false);
            break;
        case State::At:
            break;
    }
    KES_RETURN_IF_ERROR(up ? tree.next(m_cursor) : tree.prev(m_cursor));
    std::uint32_t r = answer();
    if (r == 0) m_state = up ? State::After : State::Before;
    return r;
}

Result<std::uint32_t> TagOrder::first() {
    return read([&] { return edge(!m_descending); });
}

Result<std::uint32_t> TagOrder::last() {
    return read([&] { return edge(m_descending); });
}

Result<std::uint32_t> TagOrder::next() { return step(!m_descending); }
Result<std::uint32_t> TagOrder::prev() { return step(m_descending); }

Status TagOrder::syncTo(std::uint32_t recno) {
    return read([&] { return syncHere(recno); });
}

Status TagOrder::syncHere(std::uint32_t recno) {
    OpenTag& t = m_owner.tag(m_tag);
    TagTree& tree = t.tree();
    Table& table = m_owner.area().table();
    if (recno == 0 || recno > table.recordCount()) {
        m_state = m_descending ? State::Before : State::After;
        return {};
    }
    // Finding a record's place needs its key, which only MACHINE tags can build.
    if (!t.machine()) return collationError(t);
    m_key.resize(t.key->keyLength());
    auto in = t.key->build(m_key.data());
    if (!in.ok()) return in.status();
    m_recno = recno;
    KES_RETURN_IF_ERROR(tree.seek(m_cursor, m_key, recno));
    m_generation = tree.generation();
    bool exact = m_cursor.valid() && m_cursor.recno() == recno &&
                 std::memcmp(m_cursor.key().data(), m_key.data(), m_key.size()) == 0;
    m_state = exact ? State::At : State::Between;
    return {};
}

}  // namespace engine::index
