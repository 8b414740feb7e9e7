// Fuzz target for the expression language: any text must compile to an error or a program, and
// any program must evaluate to a value or an error, without crashing, hanging or growing memory
// without bound.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/expr/expression.h"
#include "engine/expr/registry.h"
#include "screening/growth.h"

namespace {

// A few variables and object properties so that names and member paths get exercised.
class FuzzResolver final : public engine::expr::Resolver {
public:
    engine::Result<engine::expr::Binding> bind(const engine::expr::NameRef& name) override {
        if (name.parts.empty()) return engine::Status::fail(engine::err::kVariableNotFound);
        const std::string_view last = name.parts.back();
        engine::expr::Binding b;
        b.assignable = true;
        if (last.size() == 1 && (last[0] == 'x' || last[0] == 'X')) {
            b.handle = 0;
        } else if (last.size() == 1 && (last[0] == 'c' || last[0] == 'C')) {
            b.handle = 1;
        } else if (last.size() == 1 && (last[0] == 'n' || last[0] == 'N')) {
            b.handle = 2;
        } else {
            return engine::Status::fail(engine::err::kVariableNotFound, last);
        }
        return b;
    }
    engine::Status read(std::uint32_t handle, std::span<engine::Value>,
                        engine::Value& out) override {
        out = m_values[handle % 3];
        return {};
    }
    engine::Status write(std::uint32_t handle, const engine::Value& v) override {
        if (v.type == engine::ValueType::Character && v.text.size() > 4096) {
            return engine::Status::fail(engine::err::kStringTooLong);
        }
        m_values[handle % 3] = v;
        return {};
    }

private:
    engine::Value m_values[3] = {engine::Value::num(12.5, 2), engine::Value::character("abc "),
                                 engine::Value::nullOf(engine::ValueType::Number)};
};

const engine::expr::FunctionRegistry& registry() {
    static engine::expr::FunctionRegistry r = [] {
        engine::expr::FunctionRegistry reg;
        screening::registerGrowthFunctions(&reg);
        return reg;
    }();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FuzzResolver resolver;
    for (bool statement : {false, true}) {
        engine::expr::CompileOptions options;
        options.functions = &registry();
        options.statement = statement;
        auto e = engine::expr::Expression::compile(text, resolver, options);
        if (!e) continue;
        engine::Value v;
        for (int i = 0; i < 2; ++i) (void)e->evalInto(v);
        (void)e->evalBool();
    }
    return 0;
}
