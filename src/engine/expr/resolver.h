// How an expression reaches the world outside it: fields of work areas, memory variables, object
// properties and methods, and the work-area functions (EOF(), RECNO() ...).
//
// Names are bound once, when the expression is compiled: the resolver answers a handle and, when
// it knows them, the type and width of the value. Evaluation then passes the handle back, so a
// field reference costs no name lookup per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/value.h"
#include "engine/expr/settings.h"

namespace engine::expr {

// A name as written in the expression, split into its parts.
//   cust.name, cust->name    alias "CUST", parts {"name"} (alias set for "->"; for "." the
//                            first part is the alias or an object; parts {"cust", "name"})
//   m.lnTotal                memvar = true, parts {"lnTotal"}
//   oApp.oToolbar.Refresh(1) parts {"oApp", "oToolbar", "Refresh"}, call = true, argCount = 1
// Parts keep the case they were written in; names are compared case-insensitively.
struct NameRef {
    std::string_view alias;               // set only for the "alias->field" form
    std::vector<std::string_view> parts;  // at least one
    bool memvar = false;                  // written with the "m." prefix
    bool call = false;                    // ends in an argument list
    int argCount = 0;
    int position = 0;  // offset of the name in the expression text
};

// A field the evaluator decodes itself, straight from the bytes of the current record, with no
// call to the resolver. The resolver owns it (its address stays valid for the resolver's life)
// and brings RECORD up to date in beginEvaluation(); while RECORD is null the evaluator reads
// the name through read() instead, which also reports a field that is gone.
struct DirectField {
    enum class Kind : std::uint8_t {
        Text,         // the bytes as they stand (C)
        DecimalText,  // a number written in digits (N, F)
        Double,       // little-endian IEEE double (B)
        Int32,        // little-endian (I)
        Currency,     // little-endian int64 in ten-thousandths (Y)
        DateText,     // YYYYMMDD (D)
        Logical,      // T, t, Y, y for true (L)
    };
    const std::uint8_t* record = nullptr;  // the current record's bytes; null: read through read()
    std::uint32_t offset = 0;              // of the field in the record
    std::uint16_t width = 0;
    Kind kind = Kind::Text;
    std::uint8_t decimals = 0;
    std::uint8_t nullMask = 0;  // 0: the field cannot be null
    std::uint32_t nullOffset = 0;
    // DecimalText: readFieldNumber() made for this width and these decimals (see
    // fieldNumberReader()); null: readFieldNumber() itself.
    double (*readNumber)(const char* text, std::size_t n, int decimals) = nullptr;
};

// What the resolver knows of a bound name.
struct Binding {
    std::uint32_t handle = 0;  // the resolver's own number, passed back on every read
    bool typeKnown = false;    // true for fields: the type, width and decimals below hold
    ValueType type = ValueType::Logical;
    int width = 0;
    int decimals = 0;
    bool assignable = false;              // a variable or property that a statement may write
    const DirectField* direct = nullptr;  // set when the evaluator may decode the field itself
};

enum class AreaFunction : std::uint8_t {
    Alias,     // ALIAS([area])
    Bof,       // BOF([area])
    Dbf,       // DBF([area])
    Deleted,   // DELETED([area])
    Eof,       // EOF([area])
    Field,     // FIELD(n [, area])
    Found,     // FOUND([area])
    Order,     // ORDER([area])
    RecCount,  // RECCOUNT([area])
    Recno,     // RECNO([area])
};

// Implemented by the table binding (fields, work-area functions) and by the framework (variables,
// objects). All calls happen on the thread that evaluates.
class Resolver {
public:
    virtual ~Resolver() = default;

    // Binds NAME. Unknown names answer the platform's errors: 12 (variable), 13 (alias),
    // 1734 (property), 1924 (not an object), 1925 (unknown member).
    virtual Result<Binding> bind(const NameRef& name) = 0;

    // Reads the value of a bound name into OUT (reusing its storage). ARGS holds the arguments of
    // a method call; empty otherwise.
    virtual Status read(std::uint32_t handle, std::span<Value> args, Value& out) = 0;

    // Writes VALUE to a bound, assignable name (statements only).
    virtual Status write(std::uint32_t handle, const Value& value) {
        return Status::fail(err::kNotAVariable);
    }

    // A work-area function. ARGS are the evaluated arguments (an alias name or a work-area number
    // selects another area than the current one).
    virtual Status areaFunction(AreaFunction fn, std::span<Value> args, Value& out) {
        return Status::fail(err::kNoTableOpen);
    }

    // The settings in force now.
    virtual const Settings& settings() { return m_defaults; }

    // Called once at the start of every evaluation, and again after anything that may run other
    // code (a method, a program function): brings the direct fields up to date with the current
    // records and answers the settings in force.
    virtual const Settings& beginEvaluation() { return settings(); }

private:
    Settings m_defaults;
};

// The error for an unknown variable, alias or field NAME: the message shows the name upper-cased
// ("Variable 'LNX' is not found."), the parameter keeps it as written.
Error nameError(int number, std::string_view name);

// A resolver that knows no names: constant expressions, tests, tools.
class NullResolver final : public Resolver {
public:
    Result<Binding> bind(const NameRef& name) override;
    Status read(std::uint32_t, std::span<Value>, Value&) override {
        return Status::fail(err::kVariableNotFound);
    }
    Settings& mutableSettings() { return m_settings; }
    const Settings& settings() override { return m_settings; }

private:
    Settings m_settings;
};

}  // namespace engine::expr
