/*
 * Turns the text of a field list into checked field definitions. The parser walks the text once,
 * with one position shared by its small helpers for blanks, words and numbers, and builds a
 * definition for each comma-separated field. Each finished definition passes through the
 * normalizer, which can also be called alone, so a returned list holds only accepted fields. Bad
 * grammar gives a syntax error quoting the text; a bad name, width or type letter gives an
 * invalid-argument error with the field's name.
 */
#include "engine/table/field.h"

#include <cctype>
#include <string>

#include "engine/base/ascii.h"

namespace engine {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Expects upper case, as the parser's word helper delivers it. A single character is passed on
// unchecked, so an unknown letter such as X is refused later by normalizeFieldSpec; an unknown
// longer word gives 0, a syntax error.
char typeOfWord(const std::string& w) {
    if (w.size() == 1) return w[0];
    struct Row {
        const char* word;
        char type;
    };
    static constexpr Row kWords[] = {
        {"CHARACTER", 'C'}, {"CHAR", 'C'},    {"NUMERIC", 'N'}, {"FLOAT", 'F'},    {"DATE", 'D'},
        {"DATETIME", 'T'},  {"LOGICAL", 'L'}, {"MEMO", 'M'},    {"GENERAL", 'G'},  {"PICTURE", 'P'},
        {"INTEGER", 'I'},   {"INT", 'I'},     {"DOUBLE", 'B'},  {"CURRENCY", 'Y'}, {"VARCHAR", 'V'},
        {"VARBINARY", 'Q'}, {"BLOB", 'W'},
    };
    for (const Row& r : kWords)
        if (w == r.word) return r.type;
    return 0;
}

Error syntax(std::string_view text) {
    return makeErrorDetail(err::kSyntaxError, text, "field list");
}

}  // namespace

// Works in place, so a refused spec may already be partly changed. An accepted one passes a second
// call unchanged.
Status normalizeFieldSpec(FieldSpec& s) {
    s.name = upperAscii(trim(s.name));
    s.type = static_cast<char>(std::toupper(static_cast<unsigned char>(s.type)));
    auto bad = [&](const char* why) { return makeErrorDetail(err::kInvalidArgument, s.name, why); };
    if (s.name.empty() || s.name.size() > 10) return bad("field names have 1 to 10 characters");
    if (!(std::isalpha(static_cast<unsigned char>(s.name[0])) || s.name[0] == '_'))
        return bad("a field name starts with a letter or '_'");
    for (char c : s.name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return bad("a field name holds letters, digits and '_'");
    // Width 0 means none was given and takes the type's width; any other width must match exactly,
    // so I(4) passes and I(8) fails.
    auto fixed = [&](int width) {
        if (s.length != 0 && s.length != width) return false;
        s.length = width;
        return true;
    };
    switch (s.type) {
        case 'C':
        case 'V':
        case 'Q':
            if (s.length < 1 || s.length > 254) return bad("width must be 1 to 254");
            s.decimals = 0;
            break;
        case 'N':
        case 'F':
            if (s.length < 1 || s.length > 20) return bad("width must be 1 to 20");
            // A fraction needs room for the point and one digit before it: N(5,3) fits, N(5,4)
            // does not. Testing decimals > 0 first lets N(1) through, where length - 2 is
            // negative.
            if (s.decimals < 0 || (s.decimals > 0 && s.decimals > s.length - 2))
                return bad("too many decimals for the width");
            break;
        case 'B':
            // B(d) gives the decimals; the width is always 8.
            if (s.length != 0 && s.length != 8 && s.decimals == 0) {
                // B(4) arrives as length 4, decimals 0 and becomes length 8, decimals 4. B(4,2) is
                // not converted and fails the width check below.
                s.decimals = s.length;
                s.length = 8;
            }
            [[fallthrough]];
        case 'D':
        case 'T':
            if (!fixed(8)) return bad("this type has width 8");
            // D and T drop whatever decimals were given, so the range check that follows can only
            // refuse a B field, for example B(19).
            if (s.type != 'B') s.decimals = 0;
            if (s.decimals < 0 || s.decimals > 18) return bad("decimals must be 0 to 18");
            break;
        case 'Y':
            if (!fixed(8)) return bad("this type has width 8");
            s.decimals = 4;
            break;
        case 'L':
            if (!fixed(1)) return bad("this type has width 1");
            s.decimals = 0;
            break;
        case 'I':
            if (!fixed(4)) return bad("this type has width 4");
            s.decimals = 0;
            break;
        case 'M':
        case 'G':
        case 'P':
        case 'W':
            if (s.length != 0 && s.length != 4 && s.length != 10) return bad("memo width is 4");
            // Only a missing width is filled in; a given 10 is kept.
            if (s.length == 0) s.length = 4;
            s.decimals = 0;
            break;
        default:
            return bad("unknown field type");
    }
    if (s.autoIncrement && s.type != 'I') return bad("only Integer fields autoincrement");
    if (s.autoIncStep < 1 || s.autoIncStep > 255) return bad("autoincrement step is 1 to 255");
    return {};
}

// field   := name type [ "(" width [ "," decimals ] ")" ] { option }
// option  := NULL | NOT NULL | NOCPTRANS | BINARY | AUTOINC [ NEXTVALUE n ] [ STEP n ]
Result<std::vector<FieldSpec>> parseFieldList(std::string_view text) {
    std::vector<FieldSpec> out;
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    };
    // Answers an empty string, without moving past the offending character, when no letter, digit
    // or underscore follows the blanks. Callers take that as a missing word.
    auto word = [&] {
        skipBlanks();
        std::size_t start = i;
        while (i < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
            ++i;
        return upperAscii(text.substr(start, i - start));
    };
    auto number = [&](int& n) {
        skipBlanks();
        std::size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        // At most six digits are accepted, so the largest value is 999999 and std::stoi can
        // neither overflow nor throw. A sign is not a digit and is refused as well.
        if (i == start || i - start > 6) return false;
        n = std::stoi(std::string(text.substr(start, i - start)));
        return true;
    };
    skipBlanks();
    if (i == text.size()) return syntax(text);
    while (true) {
        FieldSpec s;
        // Kept so that a later error can quote the list from the start of this field rather than
        // from where parsing stopped.
        std::size_t fieldStart = i;
        s.name = word();
        std::string t = word();
        if (s.name.empty() || t.empty()) return syntax(text.substr(fieldStart));
        s.type = typeOfWord(t);
        if (!s.type) return syntax(t);
        skipBlanks();
        if (i < text.size() && text[i] == '(') {
            ++i;
            if (!number(s.length)) return syntax(text.substr(fieldStart));
            skipBlanks();
            if (i < text.size() && text[i] == ',') {
                ++i;
                if (!number(s.decimals)) return syntax(text.substr(fieldStart));
                skipBlanks();
            }
            if (i >= text.size() || text[i] != ')') return syntax(text.substr(fieldStart));
            ++i;
        }
        while (true) {
            skipBlanks();
            // The option loop is left without an error only at the end of the text or on a comma;
            // the step over the comma at the bottom of the outer loop relies on this.
            if (i >= text.size() || text[i] == ',') break;
            std::string opt = word();
            if (opt == "NULL") {
                s.nullable = true;
            } else if (opt == "NOT") {
                if (word() != "NULL") return syntax(text.substr(fieldStart));
                s.nullable = false;
            } else if (opt == "NOCPTRANS" || opt == "BINARY") {
                s.binary = true;
            } else if (opt == "AUTOINC") {
                s.autoIncrement = true;
            } else if (opt == "NEXTVALUE") {
                int n = 0;
                if (!number(n)) return syntax(text.substr(fieldStart));
                s.autoIncNext = n;
            } else if (opt == "STEP") {
                if (!number(s.autoIncStep)) return syntax(text.substr(fieldStart));
            } else {
                // An empty word means a stray character, so the rest of the text from there is
                // quoted; otherwise the unknown word itself is.
                return syntax(opt.empty() ? text.substr(i) : std::string_view(opt));
            }
        }
        KES_RETURN_IF_ERROR(normalizeFieldSpec(s));
        out.push_back(std::move(s));
        // After a trailing comma the loop runs once more, finds no name and reports a syntax
        // error.
        if (i >= text.size()) break;
        ++i;  // ','
    }
    return out;
}

}  // namespace engine
