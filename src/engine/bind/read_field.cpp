// Field values of the current record, decoded straight from the record buffer.
#include <cstring>

#include "engine/base/date.h"
#include "engine/bind/session_resolver.h"
#include "engine/expr/number_text.h"
#include "engine/table/table.h"

namespace engine::bind {
namespace {

template <typename T>
T loadLittleEndian(std::span<const std::uint8_t> bytes) {
    T v{};
    if (bytes.size() >= sizeof(T)) std::memcpy(&v, bytes.data(), sizeof(T));
    return v;  // the build targets are little-endian
}

}  // namespace

Status readField(const Table& table, int index, Value& out) {
    const Field& f = table.fields()[static_cast<size_t>(index)];
    const std::span<const std::uint8_t> raw = table.rawField(index);
    const bool isNull = f.nullable() && table.isNull(index);
    switch (f.type) {
        case 'C':
            if (isNull) {
                out.setNull(ValueType::Character);
                return {};
            }
            out.type = ValueType::Character;
            out.null = false;
            out.width = static_cast<std::int16_t>(f.length);
            out.decimals = 0;
            out.text.assign(table.textView(index));
            return {};
        case 'N':
        case 'F': {
            out.type = ValueType::Number;
            out.decimals = f.decimals;
            out.width = static_cast<std::int16_t>(f.length);
            out.null = isNull;
            const std::string_view digits(reinterpret_cast<const char*>(raw.data()), raw.size());
            out.number =
                isNull ? 0 : expr::readFieldNumber(digits.data(), digits.size(), f.decimals);
            return {};
        }
        case 'B':
            out.type = ValueType::Number;
            out.decimals = f.decimals;
            out.width = 0;
            out.null = isNull;
            out.number = isNull ? 0 : loadLittleEndian<double>(raw);
            return {};
        case 'I':
            out.type = ValueType::Integer;
            out.null = isNull;
            out.decimals = 0;
            out.width = 0;
            out.integer = isNull ? 0 : loadLittleEndian<std::int32_t>(raw);
            return {};
        case 'Y':
            out.type = ValueType::Currency;
            out.null = isNull;
            out.decimals = 4;
            out.width = 0;
            out.integer = isNull ? 0 : loadLittleEndian<std::int64_t>(raw);
            return {};
        case 'D': {
            out.type = ValueType::Date;
            out.null = isNull;
            out.decimals = 0;
            out.width = 0;
            const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
            out.integer = isNull ? 0 : julianFromDtos(text).value_or(0);
            return {};
        }
        case 'T': {
            out.type = ValueType::DateTime;
            out.null = isNull;
            out.decimals = 0;
            out.width = 0;
            const std::int32_t jdn = loadLittleEndian<std::int32_t>(raw);
            const std::int32_t ms =
                raw.size() >= 8 ? loadLittleEndian<std::int32_t>(raw.subspan(4)) : 0;
            if (isNull || jdn <= 0 || ms < 0 || ms >= kMsPerDay) {
                out.integer = 0;
                return {};
            }
            // Stored times are often a millisecond short of the second they mean.
            const std::int64_t seconds = (static_cast<std::int64_t>(ms) + 500) / 1000;
            out.integer = static_cast<std::int64_t>(jdn) * kMsPerDay + seconds * 1000;
            return {};
        }
        case 'L': {
            out.type = ValueType::Logical;
            out.null = isNull;
            out.decimals = 0;
            out.width = 0;
            const char c = raw.empty() ? ' ' : static_cast<char>(raw[0]);
            out.integer = (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 1 : 0;
            return {};
        }
        default: {
            auto v = table.value(index);
            if (!v) return v.status();
            out = std::move(*v);
            return {};
        }
    }
}

}  // namespace engine::bind
