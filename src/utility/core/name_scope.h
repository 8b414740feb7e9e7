// Names that a dictionary directory reference ("~oAppType.cUserDataPath") may reach.
//
// A reference is a variable name, or an object name, a full stop and a property name. Nothing
// else is accepted: the text is never run as code, so a dictionary row cannot make the program do
// anything but read one named value. Names are matched without regard to case.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/base/value.h"

namespace utility {

class PropertySource {
public:
    virtual ~PropertySource() = default;
    // The property NAME (any case), or nothing when the object has no such property.
    virtual std::optional<engine::Value> property(std::string_view name) const = 0;
};

class NameScope {
public:
    void setVariable(std::string_view name, engine::Value value);
    // OBJECT must remain live while it is registered; nullptr removes the name.
    void setObject(std::string_view name, const PropertySource* object);

    // Asked for OBJECT.MEMBER (and for a plain name, with MEMBER empty) when the scope itself
    // has no such name: the program's globals, reached by name.
    using Fallback = std::function<std::optional<engine::Value>(std::string_view object,
                                                                std::string_view member)>;
    void setFallback(Fallback fallback) { m_fallback = std::move(fallback); }

    // The value REFERENCE names, or nothing when the reference is not a plain name or
    // name.property, or names nothing.
    std::optional<engine::Value> resolve(std::string_view reference) const;

private:
    std::map<std::string, engine::Value> m_variables;        // upper-case names
    std::map<std::string, const PropertySource*> m_objects;  // upper-case names
    Fallback m_fallback;
};

// True when NAME is an identifier: a letter or underscore, then letters, digits, underscores.
bool isIdentifier(std::string_view name);

}  // namespace utility
