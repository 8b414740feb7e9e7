#include "utility/core/name_scope.h"

#include <utility>

#include "utility/core/text.h"

namespace utility {

namespace {
bool isIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
}  // namespace

bool isIdentifier(std::string_view name) {
    if (name.empty() || !isIdentStart(name.front())) return false;
    for (char c : name) {
        if (!isIdentChar(c)) return false;
    }
    return true;
}

void NameScope::setVariable(std::string_view name, engine::Value value) {
    m_variables[upper(name)] = std::move(value);
}

void NameScope::setObject(std::string_view name, const PropertySource* object) {
    if (object) {
        m_objects[upper(name)] = object;
    } else {
        m_objects.erase(upper(name));
    }
}

std::optional<engine::Value> NameScope::resolve(std::string_view reference) const {
    std::string_view ref = trimmed(reference);
    std::size_t dot = ref.find('.');
    if (dot == std::string_view::npos) {
        if (!isIdentifier(ref)) return std::nullopt;
        auto it = m_variables.find(upper(ref));
        if (it != m_variables.end()) return it->second;
        return m_fallback ? m_fallback(ref, {}) : std::nullopt;
    }
    std::string_view object = ref.substr(0, dot);
    std::string_view member = ref.substr(dot + 1);
    if (!isIdentifier(object) || !isIdentifier(member)) return std::nullopt;
    auto it = m_objects.find(upper(object));
    if (it != m_objects.end() && it->second != nullptr) return it->second->property(member);
    return m_fallback ? m_fallback(object, member) : std::nullopt;
}

}  // namespace utility
