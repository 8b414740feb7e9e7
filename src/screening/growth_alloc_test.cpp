// A growth formula evaluated again and again allocates nothing once its result has grown.
// Counts every operator new of this test program.
#include <gtest/gtest.h>

#include "engine/base/counting_new.h"
#include "engine/expr/expression.h"
#include "engine/expr/registry.h"
#include "screening/growth.h"

namespace screening {
namespace {

using engine::Value;

// Two numeric "fields", F and S, that change between evaluations.
class TwoFields final : public engine::expr::Resolver {
public:
    double f = 0, s = 0;
    engine::Result<engine::expr::Binding> bind(const engine::expr::NameRef& name) override {
        engine::expr::Binding b;
        // Only the last part of the name counts, so t.s and a bare s both get handle 1; other
        // names get handle 0, which read() answers with f.
        b.handle = (name.parts.back() == "s" || name.parts.back() == "S") ? 1 : 0;
        b.typeKnown = true;
        b.type = engine::ValueType::Number;
        return b;
    }
    engine::Status read(std::uint32_t handle, std::span<Value>, Value& out) override {
        out.type = engine::ValueType::Number;
        out.null = handle == 1 && s == 0;  // a null start now and then
        out.number = handle == 1 ? s : f;
        out.decimals = 2;
        out.width = 12;
        return {};
    }
};

TEST(GrowthAllocation, FormulasAllocateNothingPerEvaluation) {
    engine::expr::FunctionRegistry registry;
    registerGrowthFunctions(&registry);
    engine::expr::CompileOptions options;
    options.functions = &registry;
    TwoFields fields;
    const char* formulas[] = {
        "STR(GrowthRate(t.f, t.s, 4), 6, 1)",
        "NVL(Growth(t.f, t.s, 4), '   n/a')",
        "IIF(IsFieldNull(t.s) = 0, 'none', Growth(t.f, t.s, 5))",
    };
    for (const char* text : formulas) {
        // Compiling has to raise the count. This proves that the counter is live, without which
        // the zero expected below would prove nothing.
        const long beforeCompile = engine::testing::allocations();
        auto e = engine::expr::Expression::compile(text, fields, options);
        ASSERT_TRUE(e.ok()) << text;
        EXPECT_GT(engine::testing::allocations(), beforeCompile);
        Value out;
        // One result is reused by all sweeps of a formula, with room for 32 characters reserved up
        // front for text answers.
        out.text.reserve(32);
        // The first two sweeps let buffers grow; only the third is measured.
        for (int sweep = 0; sweep < 3; ++sweep) {
            const long before = engine::testing::allocations();
            for (int i = 0; i < 200; ++i) {
                // f runs from -500 to 992.5, and s is 0 at each tenth step and 101 to 299
                // otherwise, so one sweep mixes negative, positive and null inputs.
                fields.f = -500 + i * 7.5;
                fields.s = i % 10 ? 100 + i : 0;
                ASSERT_TRUE(e->evalInto(out).ok()) << text;
            }
            if (sweep == 2) {
                EXPECT_EQ(engine::testing::allocations() - before, 0) << text;
            }
        }
    }
}

}  // namespace
}  // namespace screening
