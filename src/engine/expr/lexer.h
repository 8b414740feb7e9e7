// Splits an expression's text into tokens. Internal to the expression module.
#pragma once

#include <string_view>
#include <vector>

#include "engine/base/error.h"

namespace engine::expr {

enum class Tok : unsigned char {
    End,
    Number,
    String,  // text is the content without its delimiters
    Ident,
    DateLit,  // text is the content between { and }
    LParen,
    RParen,
    LBracket,  // a subscript after a name (arrays are not supported)
    RBracket,
    Comma,
    Dot,    // member or alias qualifier
    Arrow,  // ->
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Power,  // ^ or **
    Eq,     // =
    EqEq,   // ==
    Ne,     // <> # !=
    Lt,
    Le,
    Gt,
    Ge,
    Dollar,  // $ (contained in; before a number: a currency literal)
    Not,     // NOT ! .NOT.
    And,     // AND .AND.
    Or,      // OR .OR.
    True,
    False,
    Null,
};

struct Token {
    Tok kind = Tok::End;
    int pos = 0;  // offset in the text
    std::string_view text;
};

// The tokens of TEXT, ending with a Tok::End token. Errors are 10 (syntax) with a position.
Result<std::vector<Token>> tokenize(std::string_view text);

}  // namespace engine::expr
