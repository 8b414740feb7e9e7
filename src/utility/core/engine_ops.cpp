#include "utility/core/engine_ops.h"

#include <filesystem>
#include <memory>
#include <mutex>

#include "engine/bind/compiled_expr.h"
#include "engine/index/area_indexes.h"
#include "engine/index/index.h"
#include "engine/index/relation.h"
#include "engine/session/session.h"

namespace utility::ops {

namespace fs = std::filesystem;
namespace ix = engine::index;

void installEngine() {
    static std::once_flag once;
    std::call_once(once, [] { ix::installIndexSupport(); });
}

namespace {

void ensureEngine() { installEngine(); }

std::string upperStem(const std::string& path) {
    std::string stem = fs::path(path).stem().string();
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return stem;
}

// The open tag controlling AREA, if any.
std::optional<ix::TagInfo> controllingTag(engine::WorkArea& area) {
    if (!area.used()) return std::nullopt;
    std::string name = ix::orderName(area);
    if (name.empty()) return std::nullopt;
    ix::AreaIndexes* indexes = ix::AreaIndexes::find(area);
    std::vector<ix::TagInfo> tags = ix::tagList(area);
    if (indexes && indexes->controlling() >= 0 &&
        indexes->controlling() < static_cast<int>(tags.size())) {
        return tags[static_cast<std::size_t>(indexes->controlling())];
    }
    for (const ix::TagInfo& t : tags) {
        if (t.name == name) return t;
    }
    return std::nullopt;
}

// Whether PATH, by any of its names, is an index file open in AREA.
bool isOpenFile(engine::WorkArea& area, const std::string& path) {
    if (!area.used()) return false;
    ix::AreaIndexes* indexes = ix::AreaIndexes::find(area);
    return indexes && indexes->findFile(path) != nullptr;
}

}  // namespace

OrderState saveOrder(engine::WorkArea& area) {
    ensureEngine();
    OrderState state;
    std::optional<ix::TagInfo> tag = controllingTag(area);
    if (!tag) return state;
    state.tag = tag->name;
    if (!tag->structural) state.file = tag->file;
    return state;
}

engine::Status restoreOrder(engine::WorkArea& area, const OrderState& state) {
    ensureEngine();
    if (!area.used()) return {};
    if (state.tag.empty()) return ix::setOrder(area, std::string_view{});
    if (!state.file.empty() && !isOpenFile(area, state.file)) {
        KES_RETURN_IF_ERROR(ix::openIndex(area, state.file));
    }
    return ix::setOrder(area, state.tag, state.file);
}

engine::Status setOrderTag(engine::WorkArea& area, std::string_view tag, std::string_view file) {
    ensureEngine();
    if (tag.empty()) return ix::setOrder(area, std::string_view{});
    if (!file.empty() && !isOpenFile(area, std::string(file))) {
        KES_RETURN_IF_ERROR(ix::openIndex(area, file));
    }
    return ix::setOrder(area, tag, file);
}

engine::Status setOrderSingle(engine::WorkArea& area, std::string_view file) {
    ensureEngine();
    std::string path(file);
    if (!isOpenFile(area, path)) KES_RETURN_IF_ERROR(ix::openIndex(area, path));
    return ix::setOrder(area, upperStem(path), path);
}

std::string orderName(engine::WorkArea& area) {
    ensureEngine();
    return area.used() ? ix::orderName(area) : std::string();
}

std::string orderKey(engine::WorkArea& area) {
    ensureEngine();
    std::optional<ix::TagInfo> tag = controllingTag(area);
    return tag ? tag->key : std::string();
}

engine::Result<bool> seek(engine::WorkArea& area, const engine::Value& key) {
    ensureEngine();
    KES_RETURN_IF_ERROR(ix::seek(area, key));
    return area.found();
}

engine::Status indexOn(engine::WorkArea& area, const IndexRequest& request) {
    ensureEngine();
    engine::Session& session = area.session();
    int selected = session.selected();
    KES_RETURN_IF_ERROR(session.select(area.number()));
    ix::IndexOnOptions o;
    o.key = request.key;
    o.forExpr = request.forExpr;
    o.descending = request.descending;
    o.unique = request.unique;
    switch (request.target) {
        case IndexRequest::Target::StructuralTag:
            o.tag = request.tag;
            break;
        case IndexRequest::Target::CompoundTag:
            o.tag = request.tag;
            o.ofFile = request.file;
            break;
        case IndexRequest::Target::Single:
            o.toFile = request.file;
            break;
    }
    engine::Status s = ix::indexOn(area, o);
    (void)session.select(selected);
    return s;
}

engine::Status closeIndexes(engine::WorkArea& area) {
    ensureEngine();
    return area.used() ? ix::closeIndexes(area) : engine::Status();
}

bool expressionValid(engine::WorkArea& area, std::string_view expr) {
    ensureEngine();
    auto compiled = engine::bind::compileFor(area.session(), area.number(), expr);
    if (!compiled) return false;
    engine::Value v;
    return compiled->evalInto(v).ok();
}

engine::Status setRelations(engine::WorkArea& area, const std::vector<RelationRequest>& relations) {
    ensureEngine();
    ix::clearRelations(area);
    for (const RelationRequest& r : relations) {
        KES_RETURN_IF_ERROR(
            ix::setRelation(area, r.expression, area.session().area(r.childArea), true));
    }
    return {};
}

engine::Status setFilterText(engine::WorkArea& area, std::string_view text) {
    ensureEngine();
    return engine::bind::setFilter(area, text);
}

}  // namespace utility::ops
