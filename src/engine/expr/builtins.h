// The table of built-in functions: names, argument counts, result types, null behaviour.
// Internal to the expression module.
#pragma once

#include <span>
#include <string_view>

#include "engine/expr/program.h"

namespace engine::expr {

enum class Special : unsigned char { None, Iif, Type, Area };

struct BuiltinInfo {
    std::string_view name;         // upper case, full
    BuiltinFunction fn = nullptr;  // nullptr for the special forms
    signed char minArgs = 0;
    signed char maxArgs = 0;  // -1: no limit
    ValueType result = ValueType::Logical;
    bool nullIn = true;       // a null argument gives a null result of type `result`
    bool resultKnown = true;  // false: the type follows the arguments
    bool pure = true;  // same arguments, same result whatever the settings (constant folding)
    Special special = Special::None;
    AreaFunction area = AreaFunction::Alias;
};

std::span<const BuiltinInfo> builtinTable();

// The built-in NAME, written in full or, for four letters or more, as a prefix of the name.
// -1 when there is none.
int findBuiltin(std::string_view name);

// Implementations, grouped by file.
#define KES_BUILTIN(name) Status name(EvalContext& ctx, std::span<Value> args, Value& out)
// text
KES_BUILTIN(fnAllTrim);
KES_BUILTIN(fnAsc);
KES_BUILTIN(fnAt);
KES_BUILTIN(fnAtc);
KES_BUILTIN(fnChr);
KES_BUILTIN(fnLeft);
KES_BUILTIN(fnLen);
KES_BUILTIN(fnLike);
KES_BUILTIN(fnIsAlpha);
KES_BUILTIN(fnIsDigit);
KES_BUILTIN(fnIsLower);
KES_BUILTIN(fnIsUpper);
KES_BUILTIN(fnLower);
KES_BUILTIN(fnLTrim);
KES_BUILTIN(fnOccurs);
KES_BUILTIN(fnPadC);
KES_BUILTIN(fnPadL);
KES_BUILTIN(fnPadR);
KES_BUILTIN(fnProper);
KES_BUILTIN(fnRat);
KES_BUILTIN(fnReplicate);
KES_BUILTIN(fnRight);
KES_BUILTIN(fnRTrim);
KES_BUILTIN(fnSpace);
KES_BUILTIN(fnStrTran);
KES_BUILTIN(fnStuff);
KES_BUILTIN(fnSubstr);
KES_BUILTIN(fnUpper);
// numbers
KES_BUILTIN(fnAbs);
KES_BUILTIN(fnCeiling);
KES_BUILTIN(fnExp);
KES_BUILTIN(fnFloor);
KES_BUILTIN(fnInt);
KES_BUILTIN(fnLog);
KES_BUILTIN(fnLog10);
KES_BUILTIN(fnMod);
KES_BUILTIN(fnRound);
KES_BUILTIN(fnSign);
KES_BUILTIN(fnSqrt);
KES_BUILTIN(fnStr);
KES_BUILTIN(fnVal);
KES_BUILTIN(fnTransform);
// dates
KES_BUILTIN(fnCdow);
KES_BUILTIN(fnCmonth);
KES_BUILTIN(fnCtod);
KES_BUILTIN(fnCtot);
KES_BUILTIN(fnDate);
KES_BUILTIN(fnDateTime);
KES_BUILTIN(fnDay);
KES_BUILTIN(fnDow);
KES_BUILTIN(fnDtoc);
KES_BUILTIN(fnDtos);
KES_BUILTIN(fnDtot);
KES_BUILTIN(fnGoMonth);
KES_BUILTIN(fnHour);
KES_BUILTIN(fnMinute);
KES_BUILTIN(fnMonth);
KES_BUILTIN(fnSec);
KES_BUILTIN(fnTtoc);
KES_BUILTIN(fnTtod);
KES_BUILTIN(fnYear);
// values
KES_BUILTIN(fnBetween);
KES_BUILTIN(fnEmpty);
KES_BUILTIN(fnEvl);
KES_BUILTIN(fnInList);
KES_BUILTIN(fnIsNull);
KES_BUILTIN(fnMax);
KES_BUILTIN(fnMin);
KES_BUILTIN(fnNvl);
KES_BUILTIN(fnVarType);
#undef KES_BUILTIN

// The display form of a value as TRANSFORM() without a picture gives it.
void displayText(const Value& v, const Settings& settings, std::string& out);

// Error 11, the usual answer to a bad argument.
inline Status badArgument() { return Status::fail(err::kInvalidArgument); }

}  // namespace engine::expr
