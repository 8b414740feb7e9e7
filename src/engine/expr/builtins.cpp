#include "engine/expr/builtins.h"

#include <array>
#include <cctype>

namespace engine::expr {
namespace {

using VT = ValueType;
constexpr VT C = VT::Character, N = VT::Number, D = VT::Date, T = VT::DateTime, L = VT::Logical;

constexpr BuiltinInfo area(std::string_view name, AreaFunction fn, int maxArgs, VT result) {
    return BuiltinInfo{name,          nullptr, 0,      static_cast<signed char>(maxArgs),
                       false,         true,    result, false,
                       Special::Area, fn};
}

// Kept in alphabetical order: a four-letter abbreviation takes the first name it begins.
constexpr std::array kBuiltins{
    BuiltinInfo{"ABS", fnAbs, 1, 1, true, true, N, true},
    area("ALIAS", AreaFunction::Alias, 1, C),
    BuiltinInfo{"ALLTRIM", fnAllTrim, 1, 1, true, true, C, true},
    BuiltinInfo{"ASC", fnAsc, 1, 1, true, true, N, true},
    BuiltinInfo{"AT", fnAt, 2, 3, true, true, N, true},
    BuiltinInfo{"ATC", fnAtc, 2, 3, true, true, N, true},
    BuiltinInfo{"BETWEEN", fnBetween, 3, 3, true, true, L, false},
    area("BOF", AreaFunction::Bof, 1, L),
    BuiltinInfo{"CDOW", fnCdow, 1, 1, true, true, C, true},
    BuiltinInfo{"CEILING", fnCeiling, 1, 1, true, true, N, true},
    BuiltinInfo{"CHR", fnChr, 1, 1, true, true, C, true},
    BuiltinInfo{"CMONTH", fnCmonth, 1, 1, true, true, C, true},
    BuiltinInfo{"CTOD", fnCtod, 1, 1, true, true, D, false},
    BuiltinInfo{"CTOT", fnCtot, 1, 1, true, true, T, false},
    BuiltinInfo{"DATE", fnDate, 0, 3, true, true, D, false},
    BuiltinInfo{"DATETIME", fnDateTime, 0, 6, true, true, T, false},
    BuiltinInfo{"DAY", fnDay, 1, 1, true, true, N, true},
    area("DBF", AreaFunction::Dbf, 1, C),
    area("DELETED", AreaFunction::Deleted, 1, L),
    BuiltinInfo{"DOW", fnDow, 1, 2, true, true, N, false},
    BuiltinInfo{"DTOC", fnDtoc, 1, 2, true, true, C, false},
    BuiltinInfo{"DTOS", fnDtos, 1, 1, true, true, C, true},
    BuiltinInfo{"DTOT", fnDtot, 1, 1, true, true, T, true},
    BuiltinInfo{"EMPTY", fnEmpty, 1, 1, false, true, L, true},
    area("EOF", AreaFunction::Eof, 1, L),
    BuiltinInfo{"EVL", fnEvl, 2, 2, false, false, L, true},
    BuiltinInfo{"EXP", fnExp, 1, 1, true, true, N, false},
    area("FIELD", AreaFunction::Field, 2, C),
    BuiltinInfo{"FLOOR", fnFloor, 1, 1, true, true, N, true},
    area("FOUND", AreaFunction::Found, 1, L),
    BuiltinInfo{"GOMONTH", fnGoMonth, 2, 2, true, true, D, true},
    BuiltinInfo{"HOUR", fnHour, 1, 1, true, true, N, true},
    BuiltinInfo{"IIF", nullptr, 3, 3, false, false, L, true, Special::Iif},
    BuiltinInfo{"INLIST", fnInList, 2, -1, true, true, L, false},
    BuiltinInfo{"INT", fnInt, 1, 1, true, true, N, true},
    BuiltinInfo{"ISNULL", fnIsNull, 1, 1, false, true, L, true},
    BuiltinInfo{"LEFT", fnLeft, 2, 2, true, true, C, true},
    BuiltinInfo{"LEN", fnLen, 1, 1, true, true, N, true},
    BuiltinInfo{"LIKE", fnLike, 2, 2, true, true, L, true},
    BuiltinInfo{"LOG", fnLog, 1, 1, true, true, N, false},
    BuiltinInfo{"LOG10", fnLog10, 1, 1, true, true, N, false},
    BuiltinInfo{"LOWER", fnLower, 1, 1, true, true, C, true},
    BuiltinInfo{"LTRIM", fnLTrim, 1, 1, true, true, C, true},
    BuiltinInfo{"MAX", fnMax, 2, -1, true, false, L, true},
    BuiltinInfo{"MIN", fnMin, 2, -1, true, false, L, true},
    BuiltinInfo{"MINUTE", fnMinute, 1, 1, true, true, N, true},
    BuiltinInfo{"MOD", fnMod, 2, 2, true, true, N, true},
    BuiltinInfo{"MONTH", fnMonth, 1, 1, true, true, N, true},
    BuiltinInfo{"NVL", fnNvl, 2, 2, false, false, L, true},
    BuiltinInfo{"OCCURS", fnOccurs, 2, 2, true, true, N, true},
    area("ORDER", AreaFunction::Order, 2, C),
    BuiltinInfo{"PADC", fnPadC, 2, 3, true, true, C, false},
    BuiltinInfo{"PADL", fnPadL, 2, 3, true, true, C, false},
    BuiltinInfo{"PADR", fnPadR, 2, 3, true, true, C, false},
    BuiltinInfo{"PROPER", fnProper, 1, 1, true, true, C, true},
    BuiltinInfo{"RAT", fnRat, 2, 3, true, true, N, true},
    area("RECCOUNT", AreaFunction::RecCount, 1, N),
    area("RECNO", AreaFunction::Recno, 1, N),
    BuiltinInfo{"REPLICATE", fnReplicate, 2, 2, true, true, C, true},
    BuiltinInfo{"RIGHT", fnRight, 2, 2, true, true, C, true},
    BuiltinInfo{"ROUND", fnRound, 2, 2, true, true, N, true},
    BuiltinInfo{"RTRIM", fnRTrim, 1, 1, true, true, C, true},
    BuiltinInfo{"SEC", fnSec, 1, 1, true, true, N, true},
    BuiltinInfo{"SIGN", fnSign, 1, 1, true, true, N, true},
    BuiltinInfo{"SPACE", fnSpace, 1, 1, true, true, C, true},
    BuiltinInfo{"SQRT", fnSqrt, 1, 1, true, true, N, false},
    BuiltinInfo{"STR", fnStr, 1, 3, true, true, C, true},
    BuiltinInfo{"STRTRAN", fnStrTran, 2, 6, true, true, C, true},
    BuiltinInfo{"STUFF", fnStuff, 4, 4, true, true, C, true},
    BuiltinInfo{"SUBSTR", fnSubstr, 2, 3, true, true, C, true},
    BuiltinInfo{"TRANSFORM", fnTransform, 1, 2, false, true, C, false},
    BuiltinInfo{"TRIM", fnRTrim, 1, 1, true, true, C, true},
    BuiltinInfo{"TTOC", fnTtoc, 1, 2, true, true, C, false},
    BuiltinInfo{"TTOD", fnTtod, 1, 1, true, true, D, true},
    BuiltinInfo{"TYPE", nullptr, 1, 1, false, true, C, false, Special::Type},
    BuiltinInfo{"UPPER", fnUpper, 1, 1, true, true, C, true},
    BuiltinInfo{"VAL", fnVal, 1, 1, true, true, N, false},
    BuiltinInfo{"VARTYPE", fnVarType, 1, 2, false, true, C, true},
    BuiltinInfo{"YEAR", fnYear, 1, 1, true, true, N, true},
};

bool equalsUpper(std::string_view upper, std::string_view name, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (upper[i] != std::toupper(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

}  // namespace

std::span<const BuiltinInfo> builtinTable() { return kBuiltins; }

int findBuiltin(std::string_view name) {
    for (size_t i = 0; i < kBuiltins.size(); ++i) {
        const std::string_view full = kBuiltins[i].name;
        if (full.size() == name.size() && equalsUpper(full, name, name.size())) {
            return static_cast<int>(i);
        }
    }
    if (name.size() < 4) return -1;
    for (size_t i = 0; i < kBuiltins.size(); ++i) {
        const std::string_view full = kBuiltins[i].name;
        if (full.size() > name.size() && equalsUpper(full, name, name.size())) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace engine::expr
