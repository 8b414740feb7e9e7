// The built-in compiler of key and FOR expressions (see key_expression.h).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/ascii.h"
#include "engine/base/date.h"
#include "engine/index/key_expression.h"
#include "engine/session/session.h"
#include "engine/session/work_area.h"
#include "engine/table/table.h"

namespace engine::index {

namespace {

// Turns the text of a key or FOR expression into a tree of nodes and evaluates that tree against
// whatever records the bound tables stand on. Parser does the name lookups once, at compile time,
// so eval just follows pointers; the tables and areas therefore have to outlive the expression.
// Nodes write their result into the caller's Value, and Call and Binary also keep scratch values
// between evaluations, so one expression cannot be evaluated by two threads at once.
// compileKeyExpression is the general entry: an installed compiler decides alone, otherwise the
// full compiler is tried first and the one built here second.
struct Node {
    virtual ~Node() = default;
    virtual Status eval(Value& out) = 0;
};
using NodePtr = std::unique_ptr<Node>;

// Hands out a copy because Unary and Binary rework the value they receive in place; the next
// record must find v unchanged.
struct Literal : Node {
    Value v;
    explicit Literal(Value value) : v(std::move(value)) {}
    Status eval(Value& out) override {
        out = v;
        return {};
    }
};

// Parser::field has already turned the name into a table and a zero-based column, so nothing is
// looked up per record. The table is borrowed, not owned.
struct FieldRef : Node {
    Table* table;
    int index;
    FieldRef(Table* t, int i) : table(t), index(i) {}
    Status eval(Value& out) override {
        auto v = table->value(index);
        if (!v.ok()) return v.status();
        out = std::move(*v);
        return {};
    }
};

// RECNO() and DELETED() answer for the area the expression was compiled in, even when other parts
// of the same expression read another alias.
struct AreaFn : Node {
    enum Kind { Recno, Deleted } kind;
    WorkArea* area;
    AreaFn(Kind k, WorkArea* a) : kind(k), area(a) {}
    Status eval(Value& out) override {
        if (kind == Recno) {
            out = Value::num(static_cast<double>(area->table().recno()));
        } else {
            out = Value::logical(area->table().isDeleted());
        }
        return {};
    }
};

// Strips blanks alone; tabs and zero bytes stay.
std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
std::string trimLeft(std::string s) {
    // An all-blank string leaves i equal to the size, and substr at exactly the size is allowed
    // and gives empty text.
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

// Formats right-aligned in width characters. A number that does not fit becomes asterisks, so the
// result keeps its length: 12345 in width 3 gives "***". Keys built from it rely on that fixed
// length.
std::string strOf(double d, int width, int decimals) {
    if (width <= 0) width = 10;
    if (decimals < 0) decimals = 0;
    // snprintf cuts longer output to the buffer. STR admits widths up to 255, so output that was
    // cut is still longer than width and turns into asterisks.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, d);
    std::string s = buf;
    if (static_cast<int>(s.size()) > width) s = std::string(width, '*');
    return s;
}

// Evaluates every argument before looking at the function name. IIF is no exception: an error in
// the branch that is not chosen still fails the whole call.
struct Call : Node {
    std::string name;
    std::vector<NodePtr> args;
    // Kept between evaluations so that the slots are reused from record to record.
    std::vector<Value> vals;
    Status eval(Value& out) override {
        vals.resize(args.size());
        for (std::size_t i = 0; i < args.size(); ++i) KES_RETURN_IF_ERROR(args[i]->eval(vals[i]));
        // Folds three cases into nullptr: a missing argument, a null one and one that is not
        // character. The pointer leads into vals and holds until the next evaluation.
        auto text = [&](std::size_t i) -> const std::string* {
            if (i >= vals.size() || vals[i].null) return nullptr;
            if (vals[i].type != ValueType::Character) return nullptr;
            return &vals[i].text;
        };
        auto number = [&](std::size_t i, double& d) {
            if (i >= vals.size() || !vals[i].isNumeric()) return false;
            d = vals[i].asDouble();
            return true;
        };
        // Fetched early but tested further down, because IIF, EMPTY, DTOS and STR accept a first
        // argument that is not text.
        const std::string* s = text(0);
        double n1 = 0, n2 = 0;
        if (name == "IIF") {
            if (vals.size() != 3 || vals[0].type != ValueType::Logical) {
                return Status::fail(err::kInvalidArgument);
            }
            // A null condition counts as false and selects the third argument.
            out = vals[0].asBool() && !vals[0].null ? vals[1] : vals[2];
            return {};
        }
        if (name == "EMPTY") {
            if (vals.size() != 1) return Status::fail(err::kInvalidArgument);
            const Value& v = vals[0];
            bool empty = false;
            if (v.type == ValueType::Character) {
                // all_of is true for an empty range, so zero-length text is empty just as a run of
                // blanks is.
                empty = std::all_of(v.text.begin(), v.text.end(), [](char c) { return c == ' '; });
            } else if (v.isNumeric()) {
                empty = v.asDouble() == 0;
            } else {
                // The remaining types are judged by their integer slot, the one Unary flips for a
                // logical, so false counts as empty.
                empty = v.integer == 0;
            }
            out = Value::logical(empty);
            return {};
        }
        if (name == "DTOS") {
            if (vals.size() != 1) return Status::fail(err::kInvalidArgument);
            if (vals[0].type == ValueType::Date) {
                out = Value::character(dtosFromJulian(vals[0].asJulian()));
            } else if (vals[0].type == ValueType::DateTime) {
                // The integer of a date-time counts milliseconds, so the division drops the time
                // of day: 2451974 * kMsPerDay + 49530000 gives day 2451974.
                out = Value::character(
                    dtosFromJulian(static_cast<std::int32_t>(vals[0].integer / kMsPerDay)));
            } else {
                return Status::fail(err::kInvalidArgument);
            }
            return {};
        }
        if (name == "STR") {
            if (!number(0, n1)) return Status::fail(err::kInvalidArgument);
            // Without a width argument the value's own width is used if it carries one, otherwise
            // 10. STR of a plain 42 is therefore eight blanks and "42".
            int width = vals[0].width > 0 ? vals[0].width : 10;
            int dec = 0;
            if (vals.size() > 1) {
                if (!number(1, n2)) return Status::fail(err::kInvalidArgument);
                width = static_cast<int>(n2);
            }
            if (vals.size() > 2) {
                double d3;
                if (!number(2, d3)) return Status::fail(err::kInvalidArgument);
                dec = static_cast<int>(d3);
            }
            // Checked after the cut to int, so a width of 0.5 has become 0 and is refused. strOf's
            // own fallback for small widths is not reached from here.
            if (width < 1 || width > 255) return Status::fail(err::kInvalidArgument);
            out = Value::character(strOf(n1, width, dec));
            return {};
        }
        // All functions below work on text. A null first argument is an error here, not a null
        // result.
        if (!s) return Status::fail(err::kInvalidArgument);
        if (name == "UPPER" || name == "LOWER") {
            std::string r = *s;
            for (char& c : r) {
                // toupper and tolower are undefined for negative values, and a plain char holding
                // an accented byte such as 0xE9 may be negative.
                auto u = static_cast<unsigned char>(c);
                c = static_cast<char>(name == "UPPER" ? std::toupper(u) : std::tolower(u));
            }
            out = Value::character(std::move(r));
        } else if (name == "TRIM" || name == "RTRIM") {
            out = Value::character(trimRight(*s));
        } else if (name == "LTRIM") {
            out = Value::character(trimLeft(*s));
        } else if (name == "ALLTRIM") {
            out = Value::character(trimLeft(trimRight(*s)));
        } else if (name == "LEFT" || name == "RIGHT" || name == "PADR" || name == "PADL") {
            // The negative test has to come before the conversion to size_t, which has no defined
            // result for a negative number.
            if (!number(1, n1) || n1 < 0) return Status::fail(err::kInvalidArgument);
            std::size_t n = static_cast<std::size_t>(n1);
            std::string r = *s;
            if (name == "LEFT") {
                r = r.substr(0, n);
            } else if (name == "RIGHT") {
                // The size test keeps the subtraction from wrapping when n exceeds the length.
                // RIGHT("ABCDE", 2) starts at 5 - 2 = 3 and gives "DE".
                r = r.size() > n ? r.substr(r.size() - n) : r;
            } else if (name == "PADR") {
                // Cuts as well as pads: PADR("ABC", 5) is "ABC" and two blanks, PADR("ABC", 2) is
                // "AB".
                r.resize(n, ' ');
            } else {
                // Text that is too long keeps its left end, as with PADR; PADL("42", 5) puts three
                // blanks in front.
                r = r.size() >= n ? r.substr(0, n) : std::string(n - r.size(), ' ') + r;
            }
            out = Value::character(std::move(r));
        } else if (name == "SUBSTR") {
            if (!number(1, n1) || n1 < 1) return Status::fail(err::kInvalidArgument);
            // Positions count from 1 in the expression and from 0 in the string: SUBSTR("ABCDE",
            // 2, 3) takes three characters from offset 1, "BCD".
            std::size_t from = static_cast<std::size_t>(n1) - 1;
            std::size_t len = std::string::npos;
            if (vals.size() > 2) {
                if (!number(2, n2) || n2 < 0) return Status::fail(err::kInvalidArgument);
                len = static_cast<std::size_t>(n2);
            }
            // A start beyond the text gives empty text; without the test substr would throw for an
            // offset past the end.
            out = Value::character(from < s->size() ? s->substr(from, len) : std::string());
        } else {
            // A name added to the list in Parser::call without a branch above compiles and then
            // ends here for each record.
            return Status::fail(err::kInvalidArgument);
        }
        return {};
    }
};

// Works in place on the operand's result, so it needs no value of its own.
struct Unary : Node {
    char op;  // '!' or '-'
    NodePtr a;
    Status eval(Value& out) override {
        KES_RETURN_IF_ERROR(a->eval(out));
        if (op == '!') {
            if (out.type != ValueType::Logical) return Status::fail(err::kOperatorTypeMismatch);
            // The negation of null stays null.
            if (!out.null) out.integer = out.integer ? 0 : 1;
            return {};
        }
        if (!out.isNumeric()) return Status::fail(err::kOperatorTypeMismatch);
        out = Value::num(-out.asDouble(), out.decimals);
        return {};
    }
};

// The left side is evaluated into out and the right side into rhs, then out is overwritten with
// the result. The operand types select the rule, and a pair without a rule is an operator type
// mismatch.
struct Binary : Node {
    std::string op;
    NodePtr a, b;
    // Each Binary has its own, so a nested operation cannot overwrite the right side of the one
    // around it.
    Value rhs;
    // Copied from the session by Parser::binary. A later SET EXACT does not change an expression
    // that is already compiled.
    bool exact = false;
    Status eval(Value& out) override {
        KES_RETURN_IF_ERROR(a->eval(out));
        // Both sides run before the operator is looked at, so .AND. and .OR. do not stop early: an
        // error on the right fails the expression even if the left side has settled the answer.
        KES_RETURN_IF_ERROR(b->eval(rhs));
        if (op == "+" || op == "-") {
            if (out.type == ValueType::Character && rhs.type == ValueType::Character) {
                if (op == "+") {
                    out.text += rhs.text;
                } else {
                    // a - b: trailing blanks of a move to the end.
                    std::size_t keep = out.text.size();
                    while (keep > 0 && out.text[keep - 1] == ' ') --keep;
                    // The length equals that of a + b, which keeps keys at a constant length. "AB"
                    // with two blanks, minus "C", has keep 2 and blanks 2 and gives "ABC" with two
                    // blanks.
                    std::size_t blanks = out.text.size() - keep;
                    out.text.resize(keep);
                    out.text += rhs.text;
                    out.text.append(blanks, ' ');
                }
                return {};
            }
            if (out.isNumeric() && rhs.isNumeric()) {
                double r =
                    op == "+" ? out.asDouble() + rhs.asDouble() : out.asDouble() - rhs.asDouble();
                // The result takes the larger number of decimals: 1.5 + 0.25 carries two.
                out = Value::num(r, std::max(out.decimals, rhs.decimals));
                return {};
            }
            if (out.type == ValueType::Date && rhs.isNumeric()) {
                double days = op == "+" ? rhs.asDouble() : -rhs.asDouble();
                // Fractions of a day are dropped: day 2451545 + 1.9 gives 2451546. A number plus a
                // date, in that order, matches no branch and fails below.
                out = Value::date(out.asJulian() + static_cast<std::int32_t>(days));
                return {};
            }
            return Status::fail(err::kOperatorTypeMismatch);
        }
        if (op == ".AND." || op == ".OR.") {
            if (out.type != ValueType::Logical || rhs.type != ValueType::Logical) {
                return Status::fail(err::kOperatorTypeMismatch);
            }
            bool r =
                op == ".AND." ? (out.asBool() && rhs.asBool()) : (out.asBool() || rhs.asBool());
            out = Value::logical(r);
            return {};
        }
        // All comparisons first reduce to the sign of c; the operator is applied to it at the end.
        int c = 0;
        if (out.type == ValueType::Character && rhs.type == ValueType::Character) {
            std::string l = out.text, r = rhs.text;
            if (op == "==") {
                // Trailing blanks do not count for ==, and the EXACT setting has no influence on
                // it.
                l = trimRight(l);
                r = trimRight(r);
            } else if (op == "=" || op == "!=" || op == "<>" || op == "#") {
                if (!exact) {
                    // SET EXACT OFF: the left side compares on the right side's length.
                    if (r.empty()) {
                        l.clear();
                    } else if (l.size() > r.size()) {
                        l.resize(r.size());
                    }
                }
                // Padding to a common length makes trailing blanks irrelevant. With EXACT off,
                // "SMITH" = "SM" is true because the left side was cut, while "SM" = "SMITH" is
                // false because the short left side is merely padded.
                std::size_t n = std::max(l.size(), r.size());
                l.resize(n, ' ');
                r.resize(n, ' ');
            }
            // Compares by unsigned byte value, so lower case follows upper case and accented bytes
            // follow both. For < and its kin nothing was cut or padded, so a prefix sorts before
            // the longer text.
            c = l.compare(r);
        } else if (out.isNumeric() && rhs.isNumeric()) {
            double x = out.asDouble(), y = rhs.asDouble();
            c = x < y ? -1 : (x > y ? 1 : 0);
        } else if (out.type == rhs.type) {
            // Dates, date-times and logicals compare by their integer, but just with their own
            // type; a date against a date-time is a mismatch.
            c = out.integer < rhs.integer ? -1 : (out.integer > rhs.integer ? 1 : 0);
        } else {
            return Status::fail(err::kOperatorTypeMismatch);
        }
        bool r = false;
        if (op == "==" || op == "=")
            r = c == 0;
        else if (op == "!=" || op == "<>" || op == "#")
            r = c != 0;
        else if (op == "<")
            r = c < 0;
        else if (op == ">")
            r = c > 0;
        else if (op == "<=")
            r = c <= 0;
        else if (op == ">=")
            r = c >= 0;
        out = Value::logical(r);
        return {};
    }
};

// Recursive descent with one method per level of precedence, from orExpr (loosest) down to
// primary. Each method leaves m_pos behind what it consumed. The text is needed only while
// parsing, because literals and names are copied into the nodes.
class Parser {
public:
    Parser(std::string_view text, WorkArea& area) : m_s(text), m_area(area) {}

    Result<NodePtr> parse() {
        auto n = orExpr();
        if (!n.ok()) return n;
        skip();
        // Text left over after a complete expression is an error. This is also what stops A = B =
        // C, since compare takes a single operator.
        if (m_pos != m_s.size()) return syntax();
        return n;
    }

private:
    Error syntax() {
        Error e = makeError(err::kSyntaxError);
        // The zero-based offset at which parsing stopped.
        e.position = static_cast<int>(m_pos);
        return e;
    }
    void skip() {
        while (m_pos < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[m_pos]))) ++m_pos;
    }
    // tok must be in upper case, because the text alone is folded. On failure the blanks before
    // the token stay skipped, but nothing else is consumed.
    bool eat(std::string_view tok) {
        skip();
        if (m_s.size() - m_pos < tok.size()) return false;
        for (std::size_t i = 0; i < tok.size(); ++i) {
            if (std::toupper(static_cast<unsigned char>(m_s[m_pos + i])) != tok[i]) return false;
        }
        m_pos += tok.size();
        return true;
    }
    // A word operator (AND, OR, NOT) written without dots must stand alone.
    bool eatWord(std::string_view word) {
        skip();
        // Saved so that a longer name can be given back: in ORDER the letters OR match, the D that
        // follows shows it is a name, and m_pos returns to the O.
        std::size_t save = m_pos;
        if (!eat(word)) return false;
        if (m_pos < m_s.size() &&
            (std::isalnum(static_cast<unsigned char>(m_s[m_pos])) || m_s[m_pos] == '_')) {
            m_pos = save;
            return false;
        }
        return true;
    }
    NodePtr binary(std::string op, NodePtr a, NodePtr b) {
        auto n = std::make_unique<Binary>();
        n->op = std::move(op);
        n->a = std::move(a);
        n->b = std::move(b);
        // The setting is read here, once for each operator, at compile time.
        n->exact = m_area.session().settings().exact;
        return n;
    }
    // Builds to the left and asks andExpr for its operands, so A .OR. B .AND. C means A .OR. (B
    // .AND. C).
    Result<NodePtr> orExpr() {
        auto a = andExpr();
        if (!a.ok()) return a;
        NodePtr left = std::move(*a);
        while (eat(".OR.") || eatWord("OR")) {
            auto b = andExpr();
            if (!b.ok()) return b;
            left = binary(".OR.", std::move(left), std::move(*b));
        }
        return left;
    }
    Result<NodePtr> andExpr() {
        auto a = notExpr();
        if (!a.ok()) return a;
        NodePtr left = std::move(*a);
        while (eat(".AND.") || eatWord("AND")) {
            auto b = notExpr();
            if (!b.ok()) return b;
            left = binary(".AND.", std::move(left), std::move(*b));
        }
        return left;
    }
    // Sits above compare, so NOT A = B negates the whole comparison. The recursion allows NOT NOT
    // A.
    Result<NodePtr> notExpr() {
        skip();
        // A '!' directly followed by '=' is not taken as a negation, so != stays whole.
        if (eat(".NOT.") || eatWord("NOT") ||
            (m_pos < m_s.size() && m_s[m_pos] == '!' &&
             (m_pos + 1 >= m_s.size() || m_s[m_pos + 1] != '=') && eat("!"))) {
            auto a = notExpr();
            if (!a.ok()) return a;
            auto n = std::make_unique<Unary>();
            n->op = '!';
            n->a = std::move(*a);
            return NodePtr(std::move(n));
        }
        return compare();
    }
    Result<NodePtr> compare() {
        auto a = additive();
        if (!a.ok()) return a;
        // The two-character operators come first. If "<" were tried before "<=", the "=" would be
        // left over and the right operand would fail to parse.
        for (const char* op : {"==", "!=", "<>", "<=", ">=", "=", "#", "<", ">"}) {
            if (eat(op)) {
                auto b = additive();
                if (!b.ok()) return b;
                return binary(op, std::move(*a), std::move(*b));
            }
        }
        return a;
    }
    // Groups to the left, so A - B - C is (A - B) - C. A '-' followed by '>' is left alone because
    // it belongs to an alias arrow.
    Result<NodePtr> additive() {
        auto a = unary();
        if (!a.ok()) return a;
        NodePtr left = std::move(*a);
        for (;;) {
            skip();
            if (m_pos < m_s.size() && (m_s[m_pos] == '+' || m_s[m_pos] == '-') &&
                !(m_pos + 1 < m_s.size() && m_s[m_pos] == '-' && m_s[m_pos + 1] == '>')) {
                std::string op(1, m_s[m_pos++]);
                auto b = unary();
                if (!b.ok()) return b;
                left = binary(op, std::move(left), std::move(*b));
            } else {
                return left;
            }
        }
    }
    // A leading minus may be repeated; a leading plus is not accepted and ends as a syntax error
    // in primary.
    Result<NodePtr> unary() {
        skip();
        if (m_pos < m_s.size() && m_s[m_pos] == '-') {
            ++m_pos;
            auto a = unary();
            if (!a.ok()) return a;
            auto n = std::make_unique<Unary>();
            n->op = '-';
            n->a = std::move(*a);
            return NodePtr(std::move(n));
        }
        return primary();
    }
    Result<NodePtr> primary() {
        skip();
        if (m_pos >= m_s.size()) return syntax();
        char ch = m_s[m_pos];
        if (ch == '"' || ch == '\'' || ch == '[') {
            char close = ch == '[' ? ']' : ch;
            // There is no escape for the closing mark. Text that contains one kind of quote has to
            // be enclosed in another kind or in brackets.
            std::size_t end = m_s.find(close, m_pos + 1);
            if (end == std::string_view::npos) return syntax();
            std::string text(m_s.substr(m_pos + 1, end - m_pos - 1));
            m_pos = end + 1;
            return NodePtr(std::make_unique<Literal>(Value::character(std::move(text))));
        }
        if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '.') {
            // The logical constants are tried before numbers, because a number may begin with a
            // dot too, as in .5.
            if (eat(".T.")) return NodePtr(std::make_unique<Literal>(Value::logical(true)));
            if (eat(".F.")) return NodePtr(std::make_unique<Literal>(Value::logical(false)));
            std::size_t start = m_pos;
            while (m_pos < m_s.size() &&
                   (std::isdigit(static_cast<unsigned char>(m_s[m_pos])) || m_s[m_pos] == '.')) {
                ++m_pos;
            }
            std::string num(m_s.substr(start, m_pos - start));
            std::size_t dot = num.find('.');
            // For "12.50" the dot is at 2 and the length is 5, so 5 - 2 - 1 = 2 decimals, which
            // arithmetic then carries along.
            int decimals = dot == std::string::npos ? 0 : static_cast<int>(num.size() - dot - 1);
            return NodePtr(std::make_unique<Literal>(Value::num(std::atof(num.c_str()), decimals)));
        }
        if (ch == '(') {
            ++m_pos;
            auto n = orExpr();
            if (!n.ok()) return n;
            if (!eat(")")) return syntax();
            return n;
        }
        if (!(std::isalpha(static_cast<unsigned char>(ch)) || ch == '_')) return syntax();
        // Kept so that an unknown alias, field or function is reported at the start of its name,
        // not where the parser happens to stand.
        std::size_t start = m_pos;
        std::string name = word();
        skip();
        if (m_pos < m_s.size() && m_s[m_pos] == '(') {
            ++m_pos;
            return call(upperAscii(name), static_cast<int>(start));
        }
        // alias->field or alias.field
        std::string alias;
        // A plain dot separates alias and field only if a letter follows it directly.
        if (eat("->") || (m_pos < m_s.size() && m_s[m_pos] == '.' && m_pos + 1 < m_s.size() &&
                          std::isalpha(static_cast<unsigned char>(m_s[m_pos + 1])) && eat("."))) {
            alias = upperAscii(name);
            skip();
            name = word();
            if (name.empty()) return syntax();
        }
        return field(alias, name, static_cast<int>(start));
    }
    std::string word() {
        std::size_t start = m_pos;
        while (m_pos < m_s.size() &&
               (std::isalnum(static_cast<unsigned char>(m_s[m_pos])) || m_s[m_pos] == '_')) {
            ++m_pos;
        }
        return std::string(m_s.substr(start, m_pos - start));
    }
    // No alias, FIELD, M, the area's alias and the table's base name all mean the compiling area.
    // Another alias is searched in the session and must have a table in use.
    Result<NodePtr> field(const std::string& alias, const std::string& name, int position) {
        WorkArea* area = &m_area;
        if (!alias.empty() && alias != "FIELD" && alias != "M" && alias != m_area.alias() &&
            alias != m_area.table().baseName()) {
            area = m_area.session().findAlias(alias);
            if (!area || !area->used()) {
                Error e = makeError(err::kAliasNotFound, alias);
                e.position = position;
                return e;
            }
        }
        int i = area->table().fieldIndex(name);
        if (i < 0) {
            Error e = makeError(err::kVariableNotFound, upperAscii(name));
            e.position = position;
            return e;
        }
        // For another alias the node reads the record that area stands on at evaluation time;
        // nothing here moves it.
        return NodePtr(std::make_unique<FieldRef>(&area->table(), i));
    }
    Result<NodePtr> call(const std::string& name, int position) {
        static const char* kKnown[] = {"UPPER", "LOWER", "TRIM",    "RTRIM", "LTRIM", "ALLTRIM",
                                       "LEFT",  "RIGHT", "SUBSTR",  "PADR",  "PADL",  "DTOS",
                                       "STR",   "RECNO", "DELETED", "EMPTY", "IIF"};
        bool known = false;
        for (const char* k : kKnown) known = known || name == k;
        // Tested before the arguments are parsed, so the error is about the function itself. It
        // takes the form of a missing program file: an unknown name FOO is reported as FOO.prg.
        if (!known) {
            Error e = makeError(err::kFileNotFound, name + ".prg");
            e.position = position;
            return e;
        }
        std::vector<NodePtr> args;
        if (!eat(")")) {
            for (;;) {
                auto a = orExpr();
                if (!a.ok()) return a;
                args.push_back(std::move(*a));
                if (eat(")")) break;
                if (!eat(",")) return syntax();
            }
        }
        if (name == "RECNO" || name == "DELETED") {
            if (!args.empty()) return makeError(err::kTooManyArguments);
            return NodePtr(std::make_unique<AreaFn>(
                name == "RECNO" ? AreaFn::Recno : AreaFn::Deleted, &m_area));
        }
        // Beyond this, argument counts and types are checked by Call during evaluation. STR(NAME)
        // compiles and fails on the first record.
        if (args.empty()) return makeError(err::kTooFewArguments);
        auto c = std::make_unique<Call>();
        c->name = name;
        c->args = std::move(args);
        return NodePtr(std::move(c));
    }

    std::string_view m_s;
    std::size_t m_pos = 0;
    WorkArea& m_area;
};

// Owns the whole tree; destroying it frees the nodes but not the tables they point to.
class SimpleExpression final : public KeyExpression {
public:
    explicit SimpleExpression(NodePtr root) : m_root(std::move(root)) {}
    Status eval(Value& out) override { return m_root->eval(out); }

private:
    NodePtr m_root;
};

// A local static is built on first use, so a setKeyCompiler call made during static initialisation
// elsewhere still finds it constructed.
KeyCompiler& installed() {
    static KeyCompiler compiler;
    return compiler;
}

}  // namespace

// A null result counts as false, so a FOR clause that yields null leaves the record out. A result
// that is not logical is an error, not false.
Result<bool> KeyExpression::evalBool() {
    KES_RETURN_IF_ERROR(eval(m_scratch));
    if (m_scratch.type != ValueType::Logical) return Status::fail(err::kDataTypeMismatch);
    return !m_scratch.null && m_scratch.asBool();
}

Result<std::unique_ptr<KeyExpression>> compileSimpleExpression(std::string_view text,
                                                               WorkArea& area) {
    if (!area.used()) return Status::fail(err::kNoTableOpen);
    Parser p(text, area);
    auto root = p.parse();
    // Just the status is passed on, because the success types differ.
    if (!root.ok()) return root.status();
    return std::unique_ptr<KeyExpression>(std::make_unique<SimpleExpression>(std::move(*root)));
}

Result<std::unique_ptr<KeyExpression>> compileBoundExpression(std::string_view text,
                                                              WorkArea& area);

Result<std::unique_ptr<KeyExpression>> compileKeyExpression(std::string_view text, WorkArea& area) {
    // An installed compiler gets the call even for an area without a table and has to deal with
    // that itself; neither of the others is tried after it.
    if (installed()) return installed()(text, area);
    if (!area.used()) return Status::fail(err::kNoTableOpen);
    auto bound = compileBoundExpression(text, area);
    if (bound.ok()) return bound;
    // Index files written elsewhere use forms the full compiler may refuse (an alias that is the
    // file name, not the area's alias): the built-in one may still take them.
    auto simple = compileSimpleExpression(text, area);
    if (simple.ok()) return simple;
    // When both refuse, the caller sees the full compiler's error and the built-in one's is
    // dropped.
    return bound;
}

// Applies to every session in the process. Setting an empty compiler brings back the two defaults;
// expressions already compiled are unaffected.
void setKeyCompiler(KeyCompiler compiler) { installed() = std::move(compiler); }

}  // namespace engine::index
