// A tag as a work area's controlling order: first/last/next/prev in key order (backwards for
// a descending tag), with a position that survives changes of the tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/index/tag_tree.h"
#include "engine/table/order.h"

namespace engine::index {

class AreaIndexes;

class TagOrder final : public Order {
public:
    TagOrder(AreaIndexes& owner, int tag, bool descending);

    std::string name() const override;
    Result<std::uint32_t> first() override;
    Result<std::uint32_t> last() override;
    Result<std::uint32_t> next() override;
    Result<std::uint32_t> prev() override;
    Status syncTo(std::uint32_t recno) override;

    int tag() const { return m_tag; }
    // The tag's number changed (index files reopened); the position is kept.
    void retarget(int tag) { m_tag = tag; }
    bool descending() const { return m_descending; }
    // Places the position on the entry C points at (after a seek).
    void placeAt(const Cursor& c);

private:
    enum class State { Before, At, Between, After };
    // Ascending moves; descending orders swap them.
    Result<std::uint32_t> edge(bool lowest);
    Result<std::uint32_t> step(bool up);
    Result<std::uint32_t> stepHere(bool up);
    Status syncHere(std::uint32_t recno);
    template <class Body>
    auto read(Body&& body) -> decltype(body());
    Status revalidate(TagTree& tree);
    std::uint32_t answer();

    AreaIndexes& m_owner;
    int m_tag;
    bool m_descending;
    Cursor m_cursor;
    State m_state = State::Before;
    std::vector<std::uint8_t> m_key;  // key of the position
    std::uint32_t m_recno = 0;
    std::uint64_t m_generation = 0;
    // No tree's generation: the position is found again by its key.
    static constexpr std::uint64_t kUnknownGeneration = ~std::uint64_t{0};
};

}  // namespace engine::index
