#include "engine/expr/builtins.h"

#include <array>
#include <cctype>

namespace engine::expr {
namespace {

using VT = ValueType;
constexpr VT C = VT::Character, N = VT::Number, D = VT::Date, T = VT::DateTime, L = VT::Logical;

// The functions of a work area: no null rule, a known result, never folded to a constant.
constexpr BuiltinInfo area(std::string_view name, AreaFunction fn, int maxArgs, VT result) {
    return BuiltinInfo{.name = name,
                       .minArgs = 0,
                       .maxArgs = static_cast<signed char>(maxArgs),
                       .result = result,
                       .nullIn = false,
                       .pure = false,
                       .special = Special::Area,
                       .area = fn};
}

// Kept in alphabetical order: a four-letter abbreviation takes the first name it begins.
// Unless a row says otherwise, a null argument gives a null result of type `result`, and the
// same arguments give the same result whatever the settings.
constexpr BuiltinInfo kBuiltins[] = {
    {.name = "ABS", .fn = fnAbs, .minArgs = 1, .maxArgs = 1, .result = N},
    area("ALIAS", AreaFunction::Alias, 1, C),
    {.name = "ALLTRIM", .fn = fnAllTrim, .minArgs = 1, .maxArgs = 1, .result = C},
    {.name = "ASC", .fn = fnAsc, .minArgs = 1, .maxArgs = 1, .result = N},
    {.name = "AT", .fn = fnAt, .minArgs = 2, .maxArgs = 3, .result = N},
    {.name = "ATC", .fn = fnAtc, .minArgs = 2, .maxArgs = 3, .result = N, .pure = false},
    {.name = "BETWEEN", .fn = fnBetween, .minArgs = 3, .maxArgs = 3, .result = L, .pure = false},
    area("BOF", AreaFunction::Bof, 1, L),
    {.name = "CDOW", .fn = fnCdow, .minArgs = 1, .maxArgs = 1, .result = C},
    {.name = "CEILING", .fn = fnCeiling, .minArgs = 1, .maxArgs = 1, .result = N},
    {.name = "CHR", .fn = fnChr, .minArgs = 1, .maxArgs = 1, .result = C},
    {.name = "CMONTH", .fn = fnCmonth, .minArgs = 1, .maxArgs = 1, .result = C},
    {.name = "CTOD", .fn = fnCtod, .minArgs = 1, .maxArgs = 1, .result = D, .pure = false},
    {.name = "CTOT", .fn = fnCtot, .minArgs = 1, .maxArgs = 1, .result = T, .pure = false},
    {.name = "DATE", .fn = fnDate, .minArgs = 0, .maxArgs = 3, .result = D, .pure = false},
    {.name = "DATETIME", .fn = fnDateTime, .minArgs = 0, .maxArgs = 6, .result = T, .pure = false},
    {.name = "DAY", .fn = fnDay, .minArgs = 1, .maxArgs = 1, .result = N},
    area("DBF", AreaFunction::Dbf, 1, C),
    area("DELETED", AreaFunction::Deleted, 1, L),
    {.name = "DOW", .fn = fnDow, .minArgs = 1, .maxArgs = 2, .result = N, .pure = false},
    {.name = "DTOC", .fn = fnDtoc, .minArgs = 1, .maxArgs = 2, .result = C, .pure = false},
    {.name = "DTOS", .fn = fnDtos, .minArgs = 1, .maxArgs = 1, .result = C},
    {.name = "DTOT", .fn = fnDtot, .minArgs = 1, .maxArgs = 1, .result = T},
    {.name = "EMPTY", .fn = fnEmpty, .minArgs = 1, .maxArgs = 1, .result = L, .nullIn = false},
    area("EOF", AreaFunction::Eof, 1, L),
    {.name = "EVL",
     .fn = fnEvl,
     .minArgs = 2,
     .maxArgs = 2,
     .result = L,
     .nullIn = false,
     .resultKnown = false},
    {.name = "EXP", .fn = fnExp, .minArgs = 1, .maxArgs = 1, .result = N, .pure = false},
    area("FIELD", AreaFunction::Field, 2, C),
    {.name = "FLOOR", .fn = fnFloor, .minArgs = 1, .maxArgs = 1, .result = N},
    area("FOUND", AreaFunction::Found, 1, L),
    {.name = "GOMONTH", .fn = fnGoMonth, .minArgs = 2, .maxArgs = 2, .result = D},
    {.name = "HOUR", .fn = fnHour, .minArgs = 1, .maxArgs = 1, .result = N},
    {.name = "IIF",
     .minArgs = 3,
     .maxArgs = 3,
     .result = L,
     .nullIn = false,
     .resultKnown = false,
     .special = Special::Iif},
    {.name = "INLIST", .fn = fnInList, .minArgs = 2, .maxArgs = -1, .result = L, .pure = false},
    {.name = "INT", .fn = fnInt, .minArgs = 1, .maxArgs = 1, .result = N},
    {.name = "ISALPHA", .fn = fnIsAlpha, .minArgs = 1, .maxArgs = 1, .result = L, .pure = false},
    {.name = "ISDIGIT", .fn = fnIsDigit, .minArgs = 1, .maxArgs = 1, .result = L},
    {.name = "ISLOWER", .fn = fnIsLower, .minArgs = 1, .maxArgs = 1, .result = L, .pure = false},
    {.name = "ISNULL", .fn = fnIsNull, .minArgs = 1, .maxArgs = 1, .result = L, .nullIn = false},
    {.name = "ISUPPER", .fn = fnIsUpper, .minArgs = 1, .maxArgs = 1, .result = L, .pure = false},
    {.name = "LEFT", .fn = fnLeft, .minArgs = 2, .maxArgs = 2, .result = C},
    {.name = "LEN", .fn = fnLen, .minArgs = 1, .maxArgs = 1, .result = N},
    {.name = "LIKE", .fn = fnLike, .minArgs = 2, .maxArgs = 2, .result = L},
    {.name = "LOG", .fn = fnLog, .minArgs = 1, .maxArgs = 1, .result = N, .pure = false},
    {.name = "LOG10", .fn = fnLog10, .minArgs = 1, .maxArgs = 1, .result = N, .pure = false},
    {.name = "LOWER", .fn = fnLower, .minArgs = 1, .maxArgs = 1, .result = C, .pure = false},
    {.name = "LTRIM", .fn = fnLTrim, .minArgs = 1, .maxArgs = 1, .result = C},
    {.name = "MAX", .fn = fnMax, .minArgs = 2, .maxArgs = -1, .result = L, .resultKnown = false},
    {.name = "MIN", .fn = fnMin, .minArgs = 2, .maxArgs = -1, .result = L, .resultKnown = false},
    {.name = "MINUTE", .fn = fnMinute, .minArgs = 1, .maxArgs = 1, .result = N},
    {.name = "MOD", .fn = fnMod, .minArgs = 2, .maxArgs = 2, .result = N},
    {.name = "MONTH", .fn = fnMonth, .minArgs = 1, .maxArgs = 1, .result = N},
    {.name = "NVL",
     .fn = fnNvl,
     .minArgs = 2,
     .maxArgs = 2,
     .result = L,
     .nullIn = false,
     .resultKnown = false},
    {.name = "OCCURS", .fn = fnOccurs, .minArgs = 2, .maxArgs = 2, .result = N},
    area("ORDER", AreaFunction::Order, 2, C),
    {.name = "PADC", .fn = fnPadC, .minArgs = 2, .maxArgs = 3, .result = C, .pure = false},
    {.name = "PADL", .fn = fnPadL, .minArgs = 2, .maxArgs = 3, .result = C, .pure = false},
    {.name = "PADR", .fn = fnPadR, .minArgs = 2, .maxArgs = 3, .result = C, .pure = false},
    {.name = "PROPER", .fn = fnProper, .minArgs = 1, .maxArgs = 1, .result = C, .pure = false},
    {.name = "RAT", .fn = fnRat, .minArgs = 2, .maxArgs = 3, .result = N},
    area("RECCOUNT", AreaFunction::RecCount, 1, N),
    area("RECNO", AreaFunction::Recno, 1, N),
    {.name = "REPLICATE", .fn = fnReplicate, .minArgs = 2, .maxArgs = 2, .result = C},
    {.name = "RIGHT", .fn = fnRight, .minArgs = 2, .maxArgs = 2, .result = C},
    {.name = "ROUND", .fn = fnRound, .minArgs = 2, .maxArgs = 2, .result = N},
    {.name = "RTRIM", .fn = fnRTrim, .minArgs = 1, .maxArgs = 1, .result = C},
    {.name = "SEC", .fn = fnSec, .minArgs = 1, .maxArgs = 1, .result = N},
    {.name = "SIGN", .fn = fnSign, .minArgs = 1, .maxArgs = 1, .result = N},
    {.name = "SPACE", .fn = fnSpace, .minArgs = 1, .maxArgs = 1, .result = C},
    {.name = "SQRT", .fn = fnSqrt, .minArgs = 1, .maxArgs = 1, .result = N, .pure = false},
    {.name = "STR", .fn = fnStr, .minArgs = 1, .maxArgs = 3, .result = C},
    {.name = "STRTRAN", .fn = fnStrTran, .minArgs = 2, .maxArgs = 6, .result = C, .pure = false},
    {.name = "STUFF", .fn = fnStuff, .minArgs = 4, .maxArgs = 4, .result = C},
    {.name = "SUBSTR", .fn = fnSubstr, .minArgs = 2, .maxArgs = 3, .result = C},
    {.name = "TRANSFORM",
     .fn = fnTransform,
     .minArgs = 1,
     .maxArgs = 2,
     .result = C,
     .nullIn = false,
     .pure = false},
    {.name = "TRIM", .fn = fnRTrim, .minArgs = 1, .maxArgs = 1, .result = C},
    {.name = "TTOC", .fn = fnTtoc, .minArgs = 1, .maxArgs = 2, .result = C, .pure = false},
    {.name = "TTOD", .fn = fnTtod, .minArgs = 1, .maxArgs = 1, .result = D},
    {.name = "TYPE",
     .minArgs = 1,
     .maxArgs = 1,
     .result = C,
     .nullIn = false,
     .pure = false,
     .special = Special::Type},
    {.name = "UPPER", .fn = fnUpper, .minArgs = 1, .maxArgs = 1, .result = C, .pure = false},
    {.name = "VAL", .fn = fnVal, .minArgs = 1, .maxArgs = 1, .result = N, .pure = false},
    {.name = "VARTYPE", .fn = fnVarType, .minArgs = 1, .maxArgs = 2, .result = C, .nullIn = false},
    {.name = "YEAR", .fn = fnYear, .minArgs = 1, .maxArgs = 1, .result = N},
};

// Names strictly ascending: the abbreviation rule above depends on it.
constexpr bool strictlyAscending() {
    for (std::size_t i = 1; i < std::size(kBuiltins); ++i)
        if (!(kBuiltins[i - 1].name < kBuiltins[i].name)) return false;
    return true;
}
static_assert(strictlyAscending(), "built-in functions out of alphabetical order");

bool equalsUpper(std::string_view upper, std::string_view name, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (upper[i] != std::toupper(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

}  // namespace

std::span<const BuiltinInfo> builtinTable() { return kBuiltins; }

int findBuiltin(std::string_view name) {
    for (size_t i = 0; i < std::size(kBuiltins); ++i) {
        const std::string_view full = kBuiltins[i].name;
        if (full.size() == name.size() && equalsUpper(full, name, name.size())) {
            return static_cast<int>(i);
        }
    }
    if (name.size() < 4) return -1;
    for (size_t i = 0; i < std::size(kBuiltins); ++i) {
        const std::string_view full = kBuiltins[i].name;
        if (full.size() > name.size() && equalsUpper(full, name, name.size())) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace engine::expr
