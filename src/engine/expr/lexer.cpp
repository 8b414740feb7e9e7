#include "engine/expr/lexer.h"

#include <cctype>

#include "engine/base/ascii.h"

namespace engine::expr {
namespace {

bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

Error syntaxAt(int pos) {
    Error e = makeError(err::kSyntaxError);
    e.position = pos;
    return e;
}

// The dotted word at TEXT[i] (".T.", ".AND." ...), or End when there is none.
Tok dottedWord(std::string_view text, size_t i, bool afterOperand, size_t& length) {
    size_t j = i + 1;
    while (j < text.size() && std::isalpha(static_cast<unsigned char>(text[j]))) ++j;
    if (j == i + 1 || j >= text.size() || text[j] != '.') return Tok::End;
    const std::string_view word = text.substr(i + 1, j - i - 1);
    length = j - i + 1;
    if (equalsNoCase(word, "AND")) return Tok::And;
    if (equalsNoCase(word, "OR")) return Tok::Or;
    if (afterOperand) return Tok::End;  // "alias.t" stays a qualified name
    if (equalsNoCase(word, "NOT")) return Tok::Not;
    if (equalsNoCase(word, "T") || equalsNoCase(word, "Y")) return Tok::True;
    if (equalsNoCase(word, "F") || equalsNoCase(word, "N")) return Tok::False;
    if (equalsNoCase(word, "NULL")) return Tok::Null;
    return Tok::End;
}

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view text) {
    std::vector<Token> out;
    size_t i = 0;
    auto afterOperand = [&out] {
        if (out.empty()) return false;
        const Tok k = out.back().kind;
        return k == Tok::Ident || k == Tok::RParen || k == Tok::RBracket || k == Tok::Number ||
               k == Tok::String || k == Tok::True || k == Tok::False || k == Tok::Null ||
               k == Tok::DateLit;
    };
    auto push = [&out](Tok kind, size_t pos, std::string_view t) {
        out.push_back(Token{kind, static_cast<int>(pos), t});
    };
    while (i < text.size()) {
        const char c = text[i];
        const size_t start = i;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (isIdentStart(c)) {
            while (i < text.size() && isIdentChar(text[i])) ++i;
            const std::string_view word = text.substr(start, i - start);
            const bool qualified =
                !out.empty() && (out.back().kind == Tok::Dot || out.back().kind == Tok::Arrow);
            if (!qualified && equalsNoCase(word, "AND")) {
                push(Tok::And, start, word);
            } else if (!qualified && equalsNoCase(word, "OR")) {
                push(Tok::Or, start, word);
            } else if (!qualified && equalsNoCase(word, "NOT")) {
                push(Tok::Not, start, word);
            } else {
                push(Tok::Ident, start, word);
            }
            continue;
        }
        if (isDigit(c) || (c == '.' && i + 1 < text.size() && isDigit(text[i + 1]) &&
                           !(afterOperand() && out.back().kind == Tok::Ident))) {
            while (i < text.size() && isDigit(text[i])) ++i;
            size_t wordLength = 0;
            if (i < text.size() && text[i] == '.' &&
                dottedWord(text, i, true, wordLength) == Tok::End) {
                ++i;
                while (i < text.size() && isDigit(text[i])) ++i;
            }
            if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
                size_t j = i + 1;
                if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
                if (j < text.size() && isDigit(text[j])) {
                    while (j < text.size() && isDigit(text[j])) ++j;
                    i = j;
                }
            }
            if (i < text.size() && isIdentChar(text[i])) return syntaxAt(static_cast<int>(i));
            push(Tok::Number, start, text.substr(start, i - start));
            continue;
        }
        if (c == '"' || c == '\'' || (c == '[' && !afterOperand())) {
            const char close = c == '[' ? ']' : c;
            const size_t end = text.find(close, i + 1);
            if (end == std::string_view::npos) return syntaxAt(static_cast<int>(start));
            push(Tok::String, start, text.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (c == '{') {
            const size_t end = text.find('}', i + 1);
            if (end == std::string_view::npos) return syntaxAt(static_cast<int>(start));
            push(Tok::DateLit, start, text.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (c == '.') {
            size_t length = 0;
            const Tok word = dottedWord(text, i, afterOperand(), length);
            if (word != Tok::End) {
                push(word, start, text.substr(i, length));
                i += length;
            } else {
                push(Tok::Dot, start, text.substr(i, 1));
                ++i;
            }
            continue;
        }
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        Tok kind = Tok::End;
        size_t length = 1;
        switch (c) {
            case '(':
                kind = Tok::LParen;
                break;
            case ')':
                kind = Tok::RParen;
                break;
            case '[':
                kind = Tok::LBracket;
                break;
            case ']':
                kind = Tok::RBracket;
                break;
            case ',':
                kind = Tok::Comma;
                break;
            case '+':
                kind = Tok::Plus;
                break;
            case '-':
                if (next == '>') {
                    kind = Tok::Arrow;
                    length = 2;
                } else {
                    kind = Tok::Minus;
                }
                break;
            case '*':
                if (next == '*') {
                    kind = Tok::Power;
                    length = 2;
                } else {
                    kind = Tok::Star;
                }
                break;
            case '/':
                kind = Tok::Slash;
                break;
            case '%':
                kind = Tok::Percent;
                break;
            case '^':
                kind = Tok::Power;
                break;
            case '$':
                kind = Tok::Dollar;
                break;
            case '#':
                kind = Tok::Ne;
                break;
            case '=':
                if (next == '=') {
                    kind = Tok::EqEq;
                    length = 2;
                } else {
                    kind = Tok::Eq;
                }
                break;
            case '!':
                if (next == '=') {
                    kind = Tok::Ne;
                    length = 2;
                } else {
                    kind = Tok::Not;
                }
                break;
            case '<':
                if (next == '=') {
                    kind = Tok::Le;
                    length = 2;
                } else if (next == '>') {
                    kind = Tok::Ne;
                    length = 2;
                } else {
                    kind = Tok::Lt;
                }
                break;
            case '>':
                if (next == '=') {
                    kind = Tok::Ge;
                    length = 2;
                } else {
                    kind = Tok::Gt;
                }
                break;
            default:
                return syntaxAt(static_cast<int>(start));
        }
        push(kind, start, text.substr(i, length));
        i += length;
    }
    push(Tok::End, text.size(), {});
    return out;
}

}  // namespace engine::expr
