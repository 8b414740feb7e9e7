// Letters and case by the code page of the text evaluated.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/base/codepage.h"
#include "engine/expr/expression.h"

namespace engine::expr {
namespace {

class NoNames final : public Resolver {
public:
    Settings s;
    Result<Binding> bind(const NameRef& name) override {
        return Status::fail(err::kVariableNotFound, name.parts.back());
    }
    Status read(std::uint32_t, std::span<Value>, Value&) override { return {}; }
    Status write(std::uint32_t, const Value&) override { return {}; }
    const Settings& settings() override { return s; }
};

// EXPRESSION (UTF-8) evaluated on text in CODEPAGE; the result's text back in UTF-8.
std::string run(int codepage, const std::string& expression) {
    NoNames r;
    r.s.codepage = codepage;
    Result<std::string> source = text::fromUtf8(expression, codepage);
    if (!source) return "not in the code page";
    auto v = evaluate(*source, r);
    if (!v) return "error " + std::to_string(v.error().number);
    return text::toUtf8(describe(*v), v->type == ValueType::Character ? codepage : text::kRaw);
}

TEST(ExprLetters, CaseAndLetterFunctionsFollowTheCodePage) {
    const struct {
        int codepage;
        const char* expression;
        const char* expected;
    } cases[] = {
        {1252, "UPPER('müller œuvre š ÿ')", "C \"MÜLLER ŒUVRE Š Ÿ\""},
        {1252, "ISALPHA(CHR(184))", "L .F."},  // the cedilla
        {1250, "UPPER('łódź šibenik ťava')", "C \"ŁÓDŹ ŠIBENIK ŤAVA\""},
        {1250, "LOWER('ŁÓDŹ ŠIBENIK')", "C \"łódź šibenik\""},
        {1250, "PROPER('ŁÓDŹ šibenik')", "C \"Łódź Šibenik\""},
        {1250, "ISALPHA('Łódź')", "L .T."},
        {1250, "ISUPPER('Łódź')", "L .T."},
        {1250, "ISLOWER('łódź')", "L .T."},
        {1250, "ATC('ŁÓ', 'xłód')", "N 2"},
        {1251, "UPPER('отчёт жук')", "C \"ОТЧЁТ ЖУК\""},
        {1251, "LOWER('ЖУК')", "C \"жук\""},
        {1251, "ISALPHA(CHR(184))", "L .T."},  // ё
        {1251, "ISUPPER('Жук')", "L .T."},
        {1251, "ISLOWER('Жук')", "L .F."},
        {1251, "STRTRAN('Жук жук', 'ЖУК', 'x', 1, -1, 1)", "C \"x x\""},
        {866, "UPPER('жук')", "C \"ЖУК\""},
        {932, "UPPER('テキストab')", "C \"テキストAB\""},
        {932, "PROPER('テキスト ab')", "C \"テキスト Ab\""},
        {1252, "ISDIGIT('7a')", "L .T."},
        {1252, "ISALPHA('')", "L .F."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.codepage) + " " + c.expression);
        EXPECT_EQ(run(c.codepage, c.expression), c.expected);
    }
}

}  // namespace
}  // namespace engine::expr
