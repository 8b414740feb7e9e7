#include "engine/bind/session_resolver.h"

#include <cctype>
#include <cmath>

#include "engine/dbf/field_codec.h"
#include "engine/expr/number_text.h"
#include "engine/session/session.h"
#include "engine/session/work_area.h"
#include "engine/table/order.h"
#include "engine/table/table.h"

namespace engine::bind {
namespace {

void setText(Value& out, std::string_view text) {
    out.type = ValueType::Character;
    out.null = false;
    out.width = 0;
    out.text.assign(text);
}

void setBool(Value& out, bool b) {
    out.type = ValueType::Logical;
    out.null = false;
    out.integer = b ? 1 : 0;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

void setCount(Value& out, double n) {
    out.type = ValueType::Number;
    out.null = false;
    out.number = n;
    out.decimals = 0;
    out.width = 0;
}

}  // namespace

SessionResolver::SessionResolver(Session& session, int defaultArea, expr::Resolver* outer)
    : m_session(session),
      m_defaultArea(defaultArea > 0 ? defaultArea : session.selected()),
      m_outer(outer) {}

Result<expr::Binding> SessionResolver::bindField(WorkArea& area, std::string_view field,
                                                 bool mustExist) {
    if (!area.used()) {
        if (mustExist) return expr::nameError(err::kVariableNotFound, field);
        return Status::fail(err::kNoTableOpen);
    }
    const int index = area.table().fieldIndex(field);
    if (index < 0) return expr::nameError(err::kFieldNotFound, field);
    const Field& f = area.table().fields()[static_cast<size_t>(index)];
    // A field named twice is read through one handle.
    std::uint32_t handle = 0;
    while (handle < m_fields.size() &&
           !(m_fields[handle].area == &area && m_fields[handle].table == area.tablePtr() &&
             m_fields[handle].serial == area.table().serial() && m_fields[handle].index == index)) {
        ++handle;
    }
    if (handle == m_fields.size()) {
        FieldRef ref;
        ref.area = &area;
        ref.table = area.tablePtr();
        ref.serial = area.table().serial();
        ref.index = index;
        ref.name = f.name;
        ref.direct = std::make_unique<expr::DirectField>();
        describeDirect(ref);
        m_fields.push_back(std::move(ref));
        bool known = false;
        for (const AreaState& state : m_areas) known = known || state.area == &area;
        if (!known) m_areas.push_back(AreaState{&area});
    }
    expr::Binding b;
    b.handle = handle;
    if (m_fields[handle].directKnown) b.direct = m_fields[handle].direct.get();
    b.typeKnown = true;
    b.type = dbf::valueTypeOf(f);
    b.width = b.type == ValueType::Character && !f.isMemo() && f.type != 'V' ? f.length : 0;
    b.decimals = f.decimals;
    return b;
}

WorkArea* SessionResolver::findArea(std::string_view alias) {
    if (WorkArea* area = m_session.findAlias(alias)) return area;
    // FIELD-> qualifies a field of the default area, as M-> does a variable.
    if (equalsIgnoringCase(alias, "FIELD")) return &m_session.area(m_defaultArea);
    // The table's file name stands for the area it is open in, whatever its alias: index
    // files written elsewhere qualify fields that way. The default area comes first.
    auto byFileName = [&](WorkArea& area) {
        return area.used() && equalsIgnoringCase(area.table().baseName(), alias);
    };
    if (byFileName(m_session.area(m_defaultArea))) return &m_session.area(m_defaultArea);
    for (WorkArea* area : m_session.usedAreas()) {
        if (byFileName(*area)) return area;
    }
    // The letters A..J name work areas 1..10 when no alias takes them.
    if (alias.size() == 1) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(alias[0])));
        if (letter >= 'A' && letter <= 'J') {
            WorkArea& area = m_session.area(letter - 'A' + 1);
            if (area.used()) return &area;
        }
    }
    return nullptr;
}

Result<expr::Binding> SessionResolver::bind(const expr::NameRef& name) {
    auto outer = [&]() -> Result<expr::Binding> {
        auto b = m_outer->bind(name);
        if (!b) return b;
        if (b->handle & kOuterBit) return Status::fail(err::kInvalidArgument);
        b->handle |= kOuterBit;
        return b;
    };
    if (!name.alias.empty()) {
        WorkArea* area = findArea(name.alias);
        if (!area) return expr::nameError(err::kAliasNotFound, name.alias);
        return bindField(*area, name.parts[0], true);
    }
    if (name.memvar) {
        if (m_outer) return outer();
        return expr::nameError(err::kVariableNotFound, name.parts.back());
    }
    if (name.parts.size() == 1 && !name.call) {
        WorkArea& area = m_session.area(m_defaultArea);
        if (area.used() && area.table().fieldIndex(name.parts[0]) >= 0) {
            return bindField(area, name.parts[0], true);
        }
        if (m_outer) return outer();
        return expr::nameError(err::kVariableNotFound, name.parts[0]);
    }
    if (name.parts.size() == 2 && !name.call) {
        if (WorkArea* area = findArea(name.parts[0])) {
            return bindField(*area, name.parts[1], true);
        }
    }
    if (m_outer) return outer();
    return expr::nameError(err::kAliasNotFound, name.parts[0]);
}

Status SessionResolver::refresh(FieldRef& ref) {
    if (!ref.area->used()) return expr::nameError(err::kVariableNotFound, ref.name);
    const int index = ref.area->table().fieldIndex(ref.name);
    if (index < 0) return expr::nameError(err::kVariableNotFound, ref.name);
    ref.table = ref.area->tablePtr();
    ref.serial = ref.table->serial();
    ref.index = index;
    describeDirect(ref);
    return {};
}

void SessionResolver::describeDirect(FieldRef& ref) {
    using Kind = expr::DirectField::Kind;
    const Field& f = ref.table->fields()[static_cast<size_t>(ref.index)];
    expr::DirectField& d = *ref.direct;
    d.record = nullptr;
    ref.directKnown = true;
    m_fieldsChanged = true;
    switch (f.type) {
        case 'C':
            d.kind = Kind::Text;
            break;
        case 'N':
        case 'F':
            d.kind = Kind::DecimalText;
            break;
        case 'B':
            d.kind = Kind::Double;
            break;
        case 'I':
            d.kind = Kind::Int32;
            break;
        case 'Y':
            d.kind = Kind::Currency;
            break;
        case 'D':
            d.kind = Kind::DateText;
            break;
        case 'L':
            d.kind = Kind::Logical;
            break;
        default:  // memo, varchar, datetime ...: through readField
            ref.directKnown = false;
            return;
    }
    // The fixed-width types need their whole width to decode as readField does.
    const int fixed = f.type == 'B' || f.type == 'Y' ? 8 : f.type == 'I' ? 4 : 1;
    if (f.length < fixed) ref.directKnown = false;
    d.offset = f.offset;
    d.width = f.length;
    d.decimals = f.decimals;
    d.readNumber =
        d.kind == Kind::DecimalText ? expr::fieldNumberReader(f.length, f.decimals) : nullptr;
    ref.table->nullBitAt(ref.index, d.nullOffset, d.nullMask);
}

const expr::Settings& SessionResolver::beginEvaluation() {
    // Usually nothing has changed since the last evaluation but the record's content. An area
    // whose parent moved is positioned now, as the formula is about to read it.
    for (AreaState& state : m_areas) {
        if (Status st = state.area->settle(); !st.ok()) {
            m_settleError = st;
            m_fieldsChanged = true;
        }
        const Table* table = state.area->tablePtr();
        const std::span<const std::uint8_t> record =
            table ? table->record() : std::span<const std::uint8_t>();
        if (table != state.table || (table && table->serial() != state.serial) ||
            record.data() != state.record || record.size() != state.recordSize) {
            state.table = table;
            state.serial = table ? table->serial() : 0;
            state.record = record.data();
            state.recordSize = record.size();
            m_fieldsChanged = true;
        }
    }
    if (m_fieldsChanged) updateDirect();
    if (!m_settleError.ok()) {
        for (FieldRef& ref : m_fields) ref.direct->record = nullptr;
        m_fieldsChanged = true;
    }
    return settings();
}

void SessionResolver::updateDirect() {
    m_fieldsChanged = false;
    for (FieldRef& ref : m_fields) {
        ref.direct->record = nullptr;
        const Table* table = ref.area->tablePtr();
        if (!table) continue;  // read() reports the field missing
        if (table != ref.table || table->serial() != ref.serial) {
            // Another table in the area: the field is looked up again by name.
            if (!refresh(ref).ok()) continue;
        }
        if (!ref.directKnown) continue;
        const std::span<const std::uint8_t> record = table->record();
        const expr::DirectField& d = *ref.direct;
        if (record.size() < size_t{d.offset} + d.width ||
            (d.nullMask && record.size() <= d.nullOffset)) {
            continue;
        }
        ref.direct->record = record.data();
    }
    // Looking fields up again is no change of its own.
    m_fieldsChanged = false;
}

Status SessionResolver::read(std::uint32_t handle, std::span<Value> args, Value& out) {
    if (handle & kOuterBit) return m_outer->read(handle & ~kOuterBit, args, out);
    if (handle >= m_fields.size()) return Status::fail(err::kVariableNotFound);
    if (!m_settleError.ok()) {
        Status st = m_settleError;
        m_settleError = {};
        return st;
    }
    FieldRef& ref = m_fields[handle];
    // Another table may have been opened in the area since (even at the same address): the
    // field is looked up again when the one bound is not where it was.
    const Table* table = ref.area->tablePtr();
    if (table != ref.table || !table || table->serial() != ref.serial) {
        KES_RETURN_IF_ERROR(refresh(ref));
    }
    return readField(*ref.table, ref.index, out);
}

bool SessionResolver::fieldOf(std::uint32_t handle, WorkArea*& area, int& index) const {
    if ((handle & kOuterBit) || handle >= m_fields.size()) return false;
    const FieldRef& ref = m_fields[handle];
    const Table* table = ref.area ? ref.area->tablePtr() : nullptr;
    if (!table || table != ref.table || table->serial() != ref.serial || ref.index < 0)
        return false;
    area = ref.area;
    index = ref.index;
    return true;
}

Status SessionResolver::write(std::uint32_t handle, const Value& value) {
    if (handle & kOuterBit) return m_outer->write(handle & ~kOuterBit, value);
    return Status::fail(err::kNotAVariable);
}

Result<WorkArea*> SessionResolver::areaArgument(std::span<Value> args, size_t at) {
    if (args.size() <= at) return &m_session.area(m_defaultArea);
    const Value& v = args[at];
    if (v.null) return Status::fail(err::kInvalidArgument);
    if (v.isNumeric()) {
        const double n = v.asDouble();
        if (n == 0) return &m_session.current();
        if (!(n >= 1 && n <= Session::kMaxAreas)) return Status::fail(err::kInvalidArgument);
        return &m_session.area(static_cast<int>(n));
    }
    if (v.type != ValueType::Character) return Status::fail(err::kInvalidArgument);
    return m_session.resolveArea(v.text);
}

Status SessionResolver::areaFunction(expr::AreaFunction fn, std::span<Value> args, Value& out) {
    const size_t areaAt = fn == expr::AreaFunction::Field ? 1 : 0;
    auto found = areaArgument(args, areaAt);
    if (!found) return found.status();
    WorkArea& area = **found;
    const bool used = area.used();
    switch (fn) {
        case expr::AreaFunction::Alias:
            setText(out, area.alias());
            return {};
        case expr::AreaFunction::Bof:
            setBool(out, used && area.bof());
            return {};
        case expr::AreaFunction::Eof:
            setBool(out, used && area.eof());
            return {};
        case expr::AreaFunction::Found:
            setBool(out, used && area.found());
            return {};
        case expr::AreaFunction::Deleted:
            setBool(out, used && area.table().isDeleted());
            return {};
        case expr::AreaFunction::Dbf:
            setText(out, used ? area.table().dbfName() : std::string());
            return {};
        case expr::AreaFunction::RecCount:
            setCount(out, used ? area.table().recordCount() : 0);
            return {};
        case expr::AreaFunction::Recno:
            setCount(out, area.recno());
            return {};
        case expr::AreaFunction::Order: {
            Order* order = used ? area.order() : nullptr;
            setText(out, order ? order->name() : std::string());
            for (char& c : out.text) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            return {};
        }
        case expr::AreaFunction::Field: {
            if (args.empty() || !args[0].isNumeric()) return Status::fail(err::kInvalidArgument);
            const double n = std::trunc(args[0].asDouble());
            out.type = ValueType::Character;
            out.null = false;
            out.text.clear();
            if (used && n >= 1 && n <= area.table().fieldCount()) {
                out.text.assign(area.table().fields()[static_cast<size_t>(n) - 1].name);
            }
            return {};
        }
    }
    return Status::fail(err::kInvalidArgument);
}

const expr::Settings& SessionResolver::settings() {
    if (m_outer) m_settings = m_outer->settings();
    const engine::Settings& s = m_session.settings();
    m_settings.exact = s.exact;
    m_settings.century = s.century;
    // Text is in the code page of the table the expression is bound to: its mark, or the
    // session's code page for a table without one. The session's areas stay where they are
    // once made.
    if (!m_defaultWorkArea) m_defaultWorkArea = &m_session.area(m_defaultArea);
    const Table* table = m_defaultWorkArea->tablePtr();
    const int session = text::sessionCodepage();
    if (table != m_codepageOf.table || (table && table->serial() != m_codepageOf.serial) ||
        session != m_codepageOf.session) {
        m_codepageOf = {table, table ? table->serial() : 0, session,
                        table ? table->textCodepage() : session};
    }
    m_settings.codepage = m_codepageOf.codepage;
    return m_settings;
}

}  // namespace engine::bind
