// A field's text as callers see it (UTF-8) and as the table stores it (its code page).
#include "engine/table/table.h"

namespace engine {

int Table::fieldCodepage(int index) const {
    const Field& f = fields()[static_cast<std::size_t>(index)];
    if (f.binary()) return text::kRaw;
    switch (f.type) {
        case 'C':
        case 'V':
        case 'M':
            return textCodepage();
        default:
            return text::kRaw;
    }
}

Result<Value> Table::textValue(int index) const {
    Result<Value> v = value(index);
    if (v.ok() && v->type == ValueType::Character && !v->null)
        v->text = text::toUtf8(v->text, fieldCodepage(index));
    return v;
}

Result<Value> Table::storedForm(int index, Value v) const {
    if (v.type != ValueType::Character || v.null) return v;
    const int cp = fieldCodepage(index);
    if (cp == text::kRaw) return v;
    Result<std::string> stored =
        text::fromUtf8(v.text, cp, fields()[static_cast<std::size_t>(index)].name);
    if (!stored.ok()) return stored.status();
    v.text = std::move(*stored);
    // A text cut to the field's width keeps whole characters: half a pair is no character.
    const Field& f = fields()[static_cast<std::size_t>(index)];
    if (f.type == 'C' && text::isDoubleByte(cp) && v.text.size() > f.length) {
        const text::Letters& l = text::letters(cp);
        std::size_t end = 0;
        while (end < v.text.size()) {
            const std::size_t next =
                end + static_cast<std::size_t>(l.width(static_cast<unsigned char>(v.text[end])));
            if (next > f.length) break;
            end = next;
        }
        v.text.resize(end);
    }
    return v;
}

Status Table::setTextValue(int index, const Value& v) {
    Result<Value> stored = storedForm(index, v);
    if (!stored.ok()) return stored.status();
    return setValue(index, *stored);
}

}  // namespace engine
