// The expression language's view of the framework: globals as memory variables, and properties
// and methods of objects reached by name ("goApp.cCaption", "goVy_Util.Reindex()").
//
// Names are bound once (the path is checked then) and looked up again on every read, so an object
// released or replaced later reads as what is there now. An object itself cannot be an
// expression's value: reading a name that holds one fails with error 1737.
#pragma once

#include <QVariant>
#include <string>
#include <vector>

#include "engine/base/codepage.h"
#include "engine/base/value.h"
#include "engine/expr/resolver.h"

namespace framework {

// QVariant and engine::Value both ways: text through the code-page codec (table_text.h) in
// CODEPAGE, numbers as doubles, QDate and QDateTime as dates and date-times, an invalid or null
// variant as .NULL. toValue fails with error 11 for text CODEPAGE cannot hold.
engine::Result<engine::Value> toValue(const QVariant& value,
                                      int codepage = engine::text::sessionCodepage());
QVariant fromValue(const engine::Value& value, int codepage = engine::text::sessionCodepage());

class ObjectResolver : public engine::expr::Resolver {
public:
    engine::Result<engine::expr::Binding> bind(const engine::expr::NameRef& name) override;
    engine::Status read(std::uint32_t handle, std::span<engine::Value> args,
                        engine::Value& out) override;
    engine::Status write(std::uint32_t handle, const engine::Value& value) override;
    const engine::expr::Settings& settings() override { return m_settings; }
    engine::expr::Settings& mutableSettings() { return m_settings; }

private:
    struct Bound {
        std::vector<QString> parts;
        bool call = false;
    };
    std::vector<Bound> m_bound;
    engine::expr::Settings m_settings;
};

// Evaluates TEXT with an ObjectResolver; the framework's evaluator (framework/evaluator.h) uses it.
engine::Result<QVariant> evaluateWithObjects(const QString& text);

}  // namespace framework
