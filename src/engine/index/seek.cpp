// SEEK and the check of a tag against its table.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/base/date.h"
#include "engine/index/area_indexes.h"
#include "engine/index/index.h"
#include "engine/index/seek_internal.h"
#include "engine/index/tag_order.h"
#include "engine/session/session.h"
#include "engine/table/table.h"

namespace engine::index {

namespace {

// A key as a reader of the message wants it: text in quotes, numbers, dates, else hex bytes.
std::string describeKey(std::span<const std::uint8_t> key, KeyType type, bool nullable) {
    Value v = decodeKey(key, type, nullable);
    char buf[64];
    if (v.null) return ".NULL.";
    switch (v.type) {
        case ValueType::Character: {
            std::string t = v.text;
            while (!t.empty() && t.back() == ' ') t.pop_back();
            bool printable = std::all_of(
                t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
            // Text holding a control character falls through to the hex form, so the message stays
            // readable and shows the exact bytes.
            if (printable) return "'" + t + "'";
            break;
        }
        case ValueType::Number:
            std::snprintf(buf, sizeof buf, "%.15g", v.number);
            return buf;
        case ValueType::Integer:
            return std::to_string(v.integer);
        case ValueType::Date: {
            if (v.asJulian() == 0) return "blank date";
            CivilDate d = civilFromJulian(v.asJulian());
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
            return buf;
        }
        case ValueType::Logical:
            return v.asBool() ? ".T." : ".F.";
        default:
            break;
    }
    std::string hex = "0x";
    for (std::uint8_t b : key) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        hex += buf;
    }
    return hex;
}

}  // namespace

namespace {

Status seekOn(WorkArea& area, AreaIndexes& ix, int tagNumber, const Value& v, bool nearSeek);
Status seekHere(WorkArea& area, AreaIndexes& ix, int tagNumber, const Value& v, bool nearSeek);

}  // namespace

Status seekIn(WorkArea& area, int tagNumber, const Value& v, bool nearSeek) {
    // A move the area still owes goes first: the seek's own move replaces it.
    KES_RETURN_IF_ERROR(area.settle());
    return seekOn(area, AreaIndexes::of(area), tagNumber, v, nearSeek);
}

Status seekIn(WorkArea& area, AreaIndexes& ix, int tagNumber, const Value& v, bool nearSeek) {
    return seekOn(area, ix, tagNumber, v, nearSeek);
}

namespace {

Status seekOn(WorkArea& area, AreaIndexes& ix, int tagNumber, const Value& v, bool nearSeek) {
    // The guard comes first: in shared use it may reload the tags another process changed.
    // What it changes before its last step (the record read to test visibility) that last step,
    // the move to the record found, sets again.
    return ix.read([&] { return seekHere(area, ix, tagNumber, v, nearSeek); });
}

Status seekHere(WorkArea& area, AreaIndexes& ix, int tagNumber, const Value& v, bool nearSeek) {
    if (tagNumber >= ix.tagCount()) return Status::fail(err::kTagNotFound, {}, area.number());
    OpenTag& t = ix.tag(tagNumber);
    if (!t.machine()) return collationError(t);
    KES_RETURN_IF_ERROR(ix.compileKey(t));
    TagKey& k = *t.key;
    TagTree& tree = t.tree();
    const Settings& settings = area.session().settings();
    int len = k.keyLength();
    thread_local std::vector<std::uint8_t> sought;
    sought.assign(len, 0);
    std::size_t compareLen = len;
    bool possible = true;
    if (k.type() == KeyType::Character && !v.null) {
        if (v.type != ValueType::Character && v.type != ValueType::Binary) {
            return Status::fail(err::kDataTypeMismatch, {}, area.number());
        }
        int prefix = k.nullable() ? 1 : 0;
        if (prefix) sought[0] = 0x80;
        std::string_view text = v.text;
        std::size_t body = len - prefix;
        if (text.size() > body) {
            // A longer value can match only when what does not fit is blank.
            possible = text.find_first_not_of(' ', body) == std::string_view::npos;
            text = text.substr(0, body);
        }
        std::memcpy(sought.data() + prefix, text.data(), text.size());
        std::memset(sought.data() + prefix + text.size(), ' ', body - text.size());
        if (!settings.exact) compareLen = prefix + text.size();
    } else if (v.null && !k.nullable()) {
        possible = false;
    } else if (!k.encode(v, sought.data())) {
        return Status::fail(err::kDataTypeMismatch, {}, area.number());
    }
    std::span<const std::uint8_t> key(sought.data(), compareLen);
    bool desc =
        ix.controlling() == tagNumber && ix.order() ? ix.order()->descending() : t.descending();
    // Kept between seeks (nothing below uses it once the area moves and runs its relations).
    Cursor& c = t.seekCursor;
    // Datetime keys match at one second (other writers' keys differ in their last bits): the
    // search starts a second early (late, descending) and skips what lies before the second.
    const bool bySecond = k.type() == KeyType::DateTime && possible && !v.null;
    if (bySecond) {
        thread_local std::vector<std::uint8_t> low, high;
        low.resize(len);
        high.resize(len);
        k.secondBounds(sought.data(), low.data(), high.data());
        if (desc) {
            KES_RETURN_IF_ERROR(tree.seekLast(c, high));
            while (c.valid() && std::memcmp(c.key().data(), sought.data(), len) > 0 &&
                   !k.sameKey(c.key().data(), sought.data()))
                KES_RETURN_IF_ERROR(tree.prev(c));
        } else {
            KES_RETURN_IF_ERROR(tree.seek(c, low, 0));
            while (c.valid() && std::memcmp(c.key().data(), sought.data(), len) < 0 &&
                   !k.sameKey(c.key().data(), sought.data()))
                KES_RETURN_IF_ERROR(tree.next(c));
        }
    } else if (desc) {
        KES_RETURN_IF_ERROR(tree.seekLast(c, key));
    } else {
        KES_RETURN_IF_ERROR(tree.seek(c, key, 0));
    }
    // The first visible record at or after the sought position, in the order's direction.
    Table& table = area.table();
    std::uint32_t landed = 0;
    bool found = false;
    // Visibility needs the record only with SET DELETED ON or a filter.
    bool everyVisible = !settings.deleted && !area.hasFilter();
    while (c.valid()) {
        if (c.recno() > table.recordCount()) {
            // Another process may have appended the record; otherwise the index is wrong.
            KES_RETURN_IF_ERROR(table.refresh());
            if (c.recno() > table.recordCount()) {
                return makeErrorDetail(err::kIndexMismatch, t.name,
                                       "tag " + t.name + " holds record " +
                                           std::to_string(c.recno()) + " of " +
                                           std::to_string(table.recordCount()),
                                       area.number());
            }
        }
        bool matches =
            possible && (bySecond ? k.sameKey(c.key().data(), sought.data())
                                  : std::memcmp(c.key().data(), sought.data(), compareLen) == 0);
        bool visible = everyVisible;
        if (!visible) {
            KES_RETURN_IF_ERROR(table.goTo(c.recno()));
            auto v = area.isVisible();
            if (!v.ok()) return v.status();
            visible = *v;
        }
        if (visible) {
            landed = c.recno();
            found = matches;
            break;
        }
        KES_RETURN_IF_ERROR(desc ? tree.prev(c) : tree.next(c));
    }
    area.setFound(found);
    if (!found && !(nearSeek && landed)) landed = 0;
    // The area re-synchronises its order with the record it lands on before the next SKIP.
    if (landed == 0) return area.moveTo(table.recordCount() + 1, true);
    // The record was read to see that it is visible: it need not be read again.
    if (!everyVisible && table.recno() == landed) return area.moveToCurrent();
    return area.moveTo(landed, false);
}

}  // namespace

Status seek(WorkArea& area, const Value& value, std::string_view tag, std::string_view ofFile) {
    if (!area.used()) return Status::fail(err::kNoTableOpen);
    KES_RETURN_IF_ERROR(area.settle());
    AreaIndexes* ix = AreaIndexes::find(area);
    int n = -1;
    if (!tag.empty()) {
        if (!ix) return Status::fail(err::kTagNotFound, tag, area.number());
        n = ix->findTag(tag, ofFile);
        if (n < 0) return Status::fail(err::kTagNotFound, tag, area.number());
    } else {
        n = ix ? ix->controlling() : -1;
        if (n < 0) return Status::fail(err::kNoIndexOrder, {}, area.number());
    }
    return seekOn(area, *ix, n, value, area.session().settings().nearSeek);
}

Status verifyTag(WorkArea& area, int n) {
    if (!area.used()) return Status::fail(err::kNoTableOpen);
    KES_RETURN_IF_ERROR(area.settle());
    AreaIndexes* ix = AreaIndexes::find(area);
    if (!ix || n < 0 || n >= ix->tagCount()) return Status::fail(err::kTagNotFound);
    AreaIndexes::Lock lock(*ix, false);
    KES_RETURN_IF_ERROR(lock.status());
    if (n >= ix->tagCount()) return Status::fail(err::kTagNotFound);
    OpenTag& t = ix->tag(n);
    if (!t.machine()) return collationError(t);
    KES_RETURN_IF_ERROR(ix->compileKey(t));
    Table& table = area.table();
    int len = t.key->keyLength();
    using Entry = std::pair<std::string, std::uint32_t>;
    std::vector<Entry> want;
    std::vector<std::uint8_t> buf(len);
    std::uint32_t saved = table.recno();
    bool savedEof = area.eof();
    for (std::uint32_t r = 1; r <= table.recordCount(); ++r) {
        KES_RETURN_IF_ERROR(positionForKey(area, *t.key, r));
        auto in = t.key->build(buf.data());
        if (!in.ok()) return in.status();
        if (*in) want.emplace_back(std::string(buf.begin(), buf.end()), r);
    }
    if (t.key->readsOtherAreas()) {
        // Back where it was, with its related tables.
        KES_RETURN_IF_ERROR(area.moveTo(saved, savedEof));
    } else if (saved > 0) {
        KES_RETURN_IF_ERROR(table.goTo(saved));
    }
    std::sort(want.begin(), want.end());
    if (t.unique()) {
        want.erase(std::unique(want.begin(), want.end(),
                               [](const Entry& a, const Entry& b) { return a.first == b.first; }),
                   want.end());
    }
    TagTree& tree = t.tree();
    Cursor c;
    KES_RETURN_IF_ERROR(tree.first(c));
    std::size_t i = 0;
    auto mismatch = [&](const std::string& what) {
        return makeErrorDetail(err::kIndexMismatch, t.name, "tag " + t.name + ": " + what);
    };
    while (c.valid()) {
        if (i >= want.size()) {
            return mismatch("extra key for record " + std::to_string(c.recno()));
        }
        std::string got(c.key().begin(), c.key().end());
        const auto* wantKey = reinterpret_cast<const std::uint8_t*>(want[i].first.data());
        const bool sameKey = t.key->sameKey(c.key().data(), wantKey);
        if (!sameKey || c.recno() != want[i].second) {
            auto key = [&](const std::string& k) {
                return describeKey({reinterpret_cast<const std::uint8_t*>(k.data()), k.size()},
                                   t.key->type(), t.key->nullable());
            };
            std::string entry = "entry " + std::to_string(i + 1) + " ";
            if (c.recno() == want[i].second) {
                return mismatch(entry + "(record " + std::to_string(c.recno()) + ") has key " +
                                key(got) + ", the record's key is " + key(want[i].first));
            }
            if (sameKey) {
                return mismatch(entry + "(key " + key(got) + ") is record " +
                                std::to_string(c.recno()) + ", expected record " +
                                std::to_string(want[i].second));
            }
            return mismatch(entry + "is record " + std::to_string(c.recno()) + " with key " +
                            key(got) + ", expected record " + std::to_string(want[i].second) +
                            " with key " + key(want[i].first));
        }
        ++i;
        KES_RETURN_IF_ERROR(tree.next(c));
    }
    if (i != want.size()) {
        return mismatch(std::to_string(i) + " keys, expected " + std::to_string(want.size()));
    }
    return {};
}

}  // namespace engine::index
