/*
 * Turns a token list into a syntax tree by recursive descent. Control goes from the loosest
 * operators to the tightest: parseOr, parseAnd, parseNot, parseRelational, parseAdditive,
 * parseModulo, parseMultiplicative, parsePower, parseUnary, parsePrimary. Parentheses and call
 * arguments start again at parseOr. Errors are not thrown: the first one stays in m_status, the
 * operator loops stop on it, and parseAll returns it in place of the tree. Two limits protect the
 * stack, one on the recursion while parsing and one on the height of the finished tree.
 */
#include "engine/expr/parser.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/base/date.h"
#include "engine/expr/date_text.h"

namespace engine::expr {
namespace {

// Deeper nesting than this is refused as a syntax error rather than risking the stack.
constexpr int kMaxDepth = 200;
// Long chains of one operator build a deep tree without nesting; their height is bounded too.
constexpr int kMaxTreeHeight = 1000;

// Serves one parse, since the cursor, depth and status are never reset. It keeps references, so
// tokens and settings must outlive it. The token list must be non-empty and end with Tok::End,
// because peek() has no bounds check.
class Parser {
public:
    Parser(const std::vector<Token>& tokens, const Settings& settings)
        : m_tokens(tokens), m_settings(settings) {}

    Result<NodePtr> parseAll(bool statement) {
        NodePtr root = parseOr();
        if (!m_status.ok()) return m_status;
        if (statement && peek().kind == Tok::Eq && root->kind == NodeKind::Name) {
            const int pos = peek().pos;
            ++m_at;
            NodePtr value = parseOr();
            if (!m_status.ok()) return m_status;
            auto assign = std::make_unique<Node>();
            assign->kind = NodeKind::Assign;
            assign->pos = pos;
            assign->args.push_back(std::move(root));
            assign->args.push_back(std::move(value));
            root = std::move(assign);
        } else if (statement && root->kind == NodeKind::Binary && root->op == Tok::Eq &&
                   root->args[0]->kind == NodeKind::Name) {
            // "x = 5" has already been read as an Eq comparison with x and 5 as its operands, so
            // changing the kind is enough. "x == 5" has another op and stays a comparison.
            root->kind = NodeKind::Assign;
        }
        // Tokens left after a complete expression are an error, as with the b of "a b".
        if (peek().kind != Tok::End) {
            fail(peek().pos);
            return m_status;
        }
        return root;
    }

private:
    const Token& peek() const { return m_tokens[m_at]; }
    // Never moves past the last token, so repeated calls at the end keep returning it and peek()
    // stays in range.
    const Token& take() { return m_tokens[m_at < m_tokens.size() - 1 ? m_at++ : m_at]; }
    // Advances without the bound that take() has, so it must not be asked for Tok::End.
    bool accept(Tok k) {
        if (peek().kind != k) return false;
        ++m_at;
        return true;
    }

    // Only the first failure is recorded; later calls, made while the callers unwind, keep its
    // position. The placeholder returned is never null, so binary() and the unary cases can read
    // its depth without a check.
    NodePtr fail(int pos) {
        if (m_status.ok()) {
            Error e = makeError(err::kSyntaxError);
            e.position = pos;
            m_status = Status(std::move(e));
        }
        auto n = std::make_unique<Node>();
        n->value = Value::nullOf();
        return n;
    }
    bool failed() const { return !m_status.ok(); }

    NodePtr binary(Tok op, int pos, NodePtr lhs, NodePtr rhs) {
        auto n = std::make_unique<Node>();
        n->kind = NodeKind::Binary;
        n->op = op;
        n->pos = pos;
        // Must be computed before the operands are moved away. A chain such as 1+1+1 gains one
        // level per operator here although m_depth does not grow.
        n->depth = 1 + std::max(lhs->depth, rhs->depth);
        n->args.push_back(std::move(lhs));
        n->args.push_back(std::move(rhs));
        if (n->depth > kMaxTreeHeight) return fail(pos);
        return n;
    }

    // Restores the counter on every way out of a method, early failures included.
    struct DepthGuard {
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
        int& depth;
    };

    // The entry for each nested expression, so nesting is counted here. The outermost call makes
    // m_depth 1: 199 nested parentheses pass and the 200th is refused.
    NodePtr parseOr() {
        DepthGuard guard(m_depth);
        if (m_depth > kMaxDepth) return fail(peek().pos);
        NodePtr lhs = parseAnd();
        while (!failed() && peek().kind == Tok::Or) {
            const int pos = take().pos;
            lhs = binary(Tok::Or, pos, std::move(lhs), parseAnd());
        }
        return lhs;
    }

    NodePtr parseAnd() {
        NodePtr lhs = parseNot();
        while (!failed() && peek().kind == Tok::And) {
            const int pos = take().pos;
            lhs = binary(Tok::And, pos, std::move(lhs), parseNot());
        }
        return lhs;
    }

    // Calls itself for NOT NOT x without going through parseOr, hence its own guard. The operand
    // includes comparisons: NOT a = b means NOT (a = b).
    NodePtr parseNot() {
        if (peek().kind == Tok::Not) {
            DepthGuard guard(m_depth);
            if (m_depth > kMaxDepth) return fail(peek().pos);
            const int pos = take().pos;
            auto n = std::make_unique<Node>();
            n->kind = NodeKind::Unary;
            n->op = Tok::Not;
            n->pos = pos;
            n->args.push_back(parseNot());
            n->depth = 1 + n->args[0]->depth;
            if (n->depth > kMaxTreeHeight) return fail(pos);
            return n;
        }
        return parseRelational();
    }

    // Dollar counts as an operator only after a left operand; at the start of an operand
    // parsePrimary() reads it as a currency prefix.
    static bool isRelational(Tok k) {
        return k == Tok::Eq || k == Tok::EqEq || k == Tok::Ne || k == Tok::Lt || k == Tok::Le ||
               k == Tok::Gt || k == Tok::Ge || k == Tok::Dollar;
    }

    NodePtr parseRelational() {
        NodePtr lhs = parseAdditive();
        while (!failed() && isRelational(peek().kind)) {
            const Token& t = take();
            lhs = binary(t.kind, t.pos, std::move(lhs), parseAdditive());
        }
        return lhs;
    }

    NodePtr parseAdditive() {
        NodePtr lhs = parseModulo();
        while (!failed() && (peek().kind == Tok::Plus || peek().kind == Tok::Minus)) {
            const Token& t = take();
            lhs = binary(t.kind, t.pos, std::move(lhs), parseModulo());
        }
        return lhs;
    }

    // Binds looser than * and / but tighter than + and -: 7 % 2 * 3 is 7 % 6.
    NodePtr parseModulo() {
        NodePtr lhs = parseMultiplicative();
        while (!failed() && peek().kind == Tok::Percent) {
            const Token& t = take();
            lhs = binary(t.kind, t.pos, std::move(lhs), parseMultiplicative());
        }
        return lhs;
    }

    NodePtr parseMultiplicative() {
        NodePtr lhs = parsePower();
        while (!failed() && (peek().kind == Tok::Star || peek().kind == Tok::Slash)) {
            const Token& t = take();
            lhs = binary(t.kind, t.pos, std::move(lhs), parsePower());
        }
        return lhs;
    }

    // Groups from the left, so 2 to the power 3 to the power 2 is 8 squared, 64. Signs bind
    // tighter: -2 squared is (-2) squared, 4.
    NodePtr parsePower() {
        NodePtr lhs = parseUnary();
        while (!failed() && peek().kind == Tok::Power) {
            const Token& t = take();
            lhs = binary(Tok::Power, t.pos, std::move(lhs), parseUnary());
        }
        return lhs;
    }

    NodePtr parseUnary() {
        if (peek().kind == Tok::Minus || peek().kind == Tok::Plus) {
            DepthGuard guard(m_depth);
            if (m_depth > kMaxDepth) return fail(peek().pos);
            const Token& t = take();
            auto n = std::make_unique<Node>();
            n->kind = NodeKind::Unary;
            n->op = t.kind;
            n->pos = t.pos;
            n->args.push_back(parseUnary());
            n->depth = 1 + n->args[0]->depth;
            if (n->depth > kMaxTreeHeight) return fail(t.pos);
            return n;
        }
        return parsePrimary();
    }

    NodePtr constant(Value v, int pos) {
        auto n = std::make_unique<Node>();
        n->kind = NodeKind::Constant;
        n->pos = pos;
        n->value = std::move(v);
        return n;
    }

    // Keeps the number of decimals as written: "12.50" gives 12.5 with 2 decimals. The copy
    // supplies the terminating zero that strtod needs.
    static Value numberValue(std::string_view text) {
        const std::string s(text);
        const double d = std::strtod(s.c_str(), nullptr);
        int decimals = 0;
        const size_t dot = text.find('.');
        if (dot != std::string_view::npos) {
            size_t i = dot + 1;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                ++decimals;
                ++i;
            }
        }
        if (decimals > 18) decimals = 18;
        return Value::num(d, decimals);
    }

    // False implies that m_status is already set. A comma must be followed by an argument, so
    // "f(a,)" fails in parsePrimary().
    bool parseArgs(std::vector<NodePtr>& args) {
        // The opening parenthesis has been taken.
        if (accept(Tok::RParen)) return true;
        for (;;) {
            args.push_back(parseOr());
            if (failed()) return false;
            if (accept(Tok::Comma)) continue;
            if (accept(Tok::RParen)) return true;
            fail(peek().pos);
            return false;
        }
    }

    NodePtr parsePrimary() {
        const Token& t = take();
        switch (t.kind) {
            case Tok::Number:
                return constant(numberValue(t.text), t.pos);
            case Tok::String:
                return constant(Value::character(std::string(t.text)), t.pos);
            case Tok::True:
                return constant(Value::logical(true), t.pos);
            case Tok::False:
                return constant(Value::logical(false), t.pos);
            case Tok::Null:
                return constant(Value::nullOf(), t.pos);
            case Tok::DateLit: {
                const auto parts = parseDateLiteral(t.text, m_settings);
                if (!parts) return fail(t.pos);
                if (parts->isDateTime) {
                    // Day number 0 gives 0 whatever the time of day; other days are widened to 64
                    // bits before the multiplication.
                    const std::int64_t ms =
                        parts->jdn == 0
                            ? 0
                            : static_cast<std::int64_t>(parts->jdn) * kMsPerDay + parts->msOfDay;
                    return constant(Value::dateTime(ms), t.pos);
                }
                return constant(Value::date(parts->jdn), t.pos);
            }
            case Tok::Dollar: {
                if (peek().kind != Tok::Number) return fail(t.pos);
                const double d = numberValue(take().text).number;
                // Written as a negation so that NaN is refused too. The bound keeps the scaled
                // amount below 9.2e18, within a signed 64-bit integer.
                if (!(d < 9.2e14)) return fail(t.pos);
                // Stored in ten-thousandths, rounded by adding a half before truncation: 1.23456
                // becomes 12345.6, then 12346.
                return constant(Value::currency(static_cast<std::int64_t>(d * 10000.0 + 0.5)),
                                t.pos);
            }
            case Tok::LParen: {
                // Parentheses leave no node of their own; only the shape of the tree shows them.
                NodePtr inner = parseOr();
                if (failed()) return inner;
                if (!accept(Tok::RParen)) return fail(peek().pos);
                return inner;
            }
            case Tok::Ident:
                return parseName(t);
            default:
                return fail(t.pos);
        }
    }

    // Puts the node one level above its deepest argument, as binary() does for operands, and
    // applies the same height limit. Without arguments the depth is unchanged.
    NodePtr withArgDepth(NodePtr n) {
        for (const NodePtr& a : n->args) n->depth = std::max(n->depth, 1 + a->depth);
        if (n->depth > kMaxTreeHeight) return fail(n->pos);
        return n;
    }

    // Reads three forms: name(args), alias->name, and a dotted path that may end in a method call.
    // The first becomes a Call node; the others stay Name nodes.
    NodePtr parseName(const Token& first) {
        auto n = std::make_unique<Node>();
        n->kind = NodeKind::Name;
        n->pos = first.pos;
        n->parts.push_back(first.text);
        if (peek().kind == Tok::LParen) {
            ++m_at;
            n->kind = NodeKind::Call;
            if (!parseArgs(n->args)) return fail(peek().pos);
            return withArgDepth(std::move(n));
        }
        if (peek().kind == Tok::Arrow) {
            ++m_at;
            if (peek().kind != Tok::Ident) return fail(peek().pos);
            n->alias = first.text;
            // The name after the arrow replaces the first part, so "a->b" has alias a and the
            // single part b.
            n->parts[0] = take().text;
            return n;
        }
        while (peek().kind == Tok::Dot) {
            ++m_at;
            if (peek().kind != Tok::Ident) return fail(peek().pos);
            n->parts.push_back(take().text);
            if (peek().kind == Tok::LParen) {
                ++m_at;
                // A method call keeps kind Name and is told apart by this flag. It ends the path,
                // so "a.b(1).c" is refused below at the second dot.
                n->call = true;
                if (!parseArgs(n->args)) return fail(peek().pos);
                n = withArgDepth(std::move(n));
                if (failed()) return n;
                break;
            }
        }
        // "m.x" becomes the part x with memvar set. Two parts are required, so a lone m remains an
        // ordinary name.
        if (n->parts.size() >= 2 && n->parts[0].size() == 1 &&
            (n->parts[0][0] == 'm' || n->parts[0][0] == 'M')) {
            n->memvar = true;
            n->parts.erase(n->parts.begin());
        }
        if (peek().kind == Tok::LBracket || peek().kind == Tok::Dot) return fail(peek().pos);
        return n;
    }

    const std::vector<Token>& m_tokens;
    const Settings& m_settings;
    size_t m_at = 0;
    // Current recursion depth, shared by parseOr, parseNot and parseUnary; the height of the tree
    // is tracked separately in each node.
    int m_depth = 0;
    Status m_status;
};

}  // namespace

// A tokenizer error is returned before any parsing. The token list lives in this function because
// the parser only refers to it.
Result<NodePtr> parse(std::string_view text, bool statement, const Settings& settings) {
    auto tokens = tokenize(text);
    if (!tokens) return tokens.status();
    Parser parser(*tokens, settings);
    return parser.parseAll(statement);
}

}  // namespace engine::expr
