// Errors of the table engine and the expression language.
//
// An error is a value: the platform's error number, its message with the placeholder filled in,
// the parameter that filled it (file, alias, variable, field, tag ...), and the work area it
// concerns (0 when none). Nothing is thrown past the engine's API; fallible calls return Status
// or Result<T>.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace engine {

// The platform's error numbers used by the engine. Keep in step with the message table in
// error.cpp.
namespace err {
inline constexpr int kFileNotFound = 1;       // File 'x' does not exist.
inline constexpr int kFileInUse = 3;          // File is in use.
inline constexpr int kEndOfFile = 4;          // End of file encountered.
inline constexpr int kRecordOutOfRange = 5;   // Record is out of range.
inline constexpr int kDataTypeMismatch = 9;   // Data type mismatch.
inline constexpr int kSyntaxError = 10;       // Syntax error.
inline constexpr int kInvalidArgument = 11;   // Function argument value, type, or count is invalid.
inline constexpr int kVariableNotFound = 12;  // Variable 'x' is not found.
inline constexpr int kAliasNotFound = 13;     // Alias 'x' is not found.
inline constexpr int kNotATable = 15;         // Not a table.
inline constexpr int kAliasInUse = 24;        // Alias name is already in use.
inline constexpr int kNoIndexOrder = 26;      // Table has no index order set.
inline constexpr int kInvalidSubscript = 31;  // Invalid subscript reference.
inline constexpr int kInvalidForMemo = 34;    // Operation is invalid for a Memo, Blob, ...
inline constexpr int kBeginningOfFile = 38;   // Beginning of file encountered.
inline constexpr int kNumericOverflow = 39;   // Numeric overflow. Data was lost.
inline constexpr int kMemoFileInvalid = 41;   // Memo file 'x' is missing or is invalid.
inline constexpr int kLocateFirst = 42;       // The LOCATE command must be issued before ...
inline constexpr int kNoTableOpen = 52;       // No table is open in the current work area.
inline constexpr int kNestingTooDeep = 103;   // DO nesting too deep.
// A field name that a table lacks is reported as an unknown variable, as the platform does.
inline constexpr int kFieldNotFound = 12;          // Variable 'x' is not found.
inline constexpr int kOperatorTypeMismatch = 107;  // Operator/operand type mismatch.
inline constexpr int kFileInUseByAnother = 108;    // File is in use by another user.
inline constexpr int kRecordInUseByAnother = 109;  // Record is in use by another user.
inline constexpr int kMustBeExclusive = 110;       // File must be opened exclusively.
inline constexpr int kReadOnly = 111;       // Cannot update the cursor 'x', since it is read-only.
inline constexpr int kIndexMismatch = 114;  // Index does not match the table. ...
inline constexpr int kPrinterNotReady = 125;      // Printer is not ready.
inline constexpr int kRecordNotLocked = 130;      // Record is not locked.
inline constexpr int kInvalidPath = 202;          // Invalid path or file name.
inline constexpr int kNotAVariable = 225;         // 'x' is not a variable.
inline constexpr int kUserError = 1098;           // (user text)
inline constexpr int kTooFewArguments = 1229;     // Too few arguments.
inline constexpr int kTooManyArguments = 1230;    // Too many arguments.
inline constexpr int kDivisionByZero = 1307;      // Division by zero.
inline constexpr int kRunFailed = 1405;           // RUN|! command failed.
inline constexpr int kNullNotAllowed = 1581;      // Field 'x' does not accept null values.
inline constexpr int kUpdateConflict = 1585;      // Update conflict.
inline constexpr int kNeedsBuffering = 1586;      // Function requires row or table buffering mode.
inline constexpr int kTransactionTooDeep = 1590;  // BEGIN TRANSACTION command failed. ...
inline constexpr int kTagNotFound = 1683;         // Index tag is not found.
inline constexpr int kAccessDenied = 1705;        // File access is denied.
inline constexpr int kStructuralCdxMissing = 1707;  // Structural .CDX file is not found.
inline constexpr int kOpenInAnotherArea = 1708;     // File is open in another work area.
inline constexpr int kClassNotFound = 1733;         // Class definition 'x' is not found.
inline constexpr int kPropertyNotFound = 1734;      // Property 'x' is not found.
inline constexpr int kIsMethodOrObject = 1737;      // 'x' is a method, event, or object.
inline constexpr int kNotAMethod = 1738;            // Property 'x' is not a method or event.
inline constexpr int kReadOnlyProperty = 1740;      // 'x' is a read-only property.
inline constexpr int kUniquenessViolated = 1884;    // Uniqueness of index 'x' is violated.
inline constexpr int kIndexNoNull = 1886;           // Index does not accept NULL.
inline constexpr int kStringTooLong = 1903;         // String is too long to fit.
inline constexpr int kInvalidForGeneral = 1912;     // Operation is invalid for a General field.
inline constexpr int kNotAnObject = 1924;           // 'x' is not an object.
inline constexpr int kUnknownMember = 1925;         // Unknown member 'x'.
inline constexpr int kNotAFunction = 1992;          // 'x' is not a function, procedure or program.
inline constexpr int kTableCorrupted = 2091;        // Table 'x' has become corrupted. ...
inline constexpr int kNeedsMultilocks = 2183;  // Operation requires SET MULTILOCKS to be set to ON.
// Engine-specific conditions that the platform reports under a general number keep that number;
// the message then says what was wrong (file, offset, what was expected).
}  // namespace err

// What a failed file call ran into, for callers that answer a full disk differently from the
// rest (a backup that names the drive, a retry that is pointless).
enum class FileCause : std::uint8_t {
    None,    // not a file call, or one whose cause is not told apart
    NoRoom,  // the disk (or the user's quota on it) is full
};

struct Error {
    int number = 0;
    std::string message;    // the full message, placeholder filled in
    std::string parameter;  // the name that filled the placeholder, as written
    int workArea = 0;       // 0 when the error concerns no work area
    int position = -1;      // offset in an expression's text, -1 when not from an expression
    FileCause cause = FileCause::None;
};

// The platform's message for NUMBER with PARAMETER in place of its placeholder.
// Unknown numbers give "Error N." so a caller never sees an empty message.
std::string errorMessage(int number, std::string_view parameter = {});

// An Error with the platform's message.
Error makeError(int number, std::string_view parameter = {}, int workArea = 0);

// An Error whose message adds DETAIL (what was read, where, what was expected) to the platform's
// message, for corrupt files: "Not a table. (orders.dbf: header length 12 < 33)". The platform's
// message for a file refused (1705) names no file, so the file goes in front of its detail:
// "File access is denied. (orders.cdx: open: Permission denied)".
Error makeErrorDetail(int number, std::string_view parameter, std::string_view detail,
                      int workArea = 0);

// A write to PATH that found the disk full: the platform's number for a file the system refuses
// (1705) with the message "There is not enough room on the disk to write 'PATH'.", cause NoRoom.
Error makeNoRoomError(std::string_view path);

// Success or one Error. Success holds no allocation.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : m_error(std::make_shared<const Error>(std::move(error))) {}  // NOLINT

    static Status fail(int number, std::string_view parameter = {}, int workArea = 0) {
        return Status(makeError(number, parameter, workArea));
    }

    bool ok() const { return m_error == nullptr; }
    explicit operator bool() const { return ok(); }
    // REQUIRES: !ok()
    const Error& error() const { return *m_error; }
    int number() const { return m_error ? m_error->number : 0; }
    // Whether this is a write that found the disk full.
    bool noRoom() const { return m_error && m_error->cause == FileCause::NoRoom; }

private:
    std::shared_ptr<const Error> m_error;
};

// A value of T or an Error.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)), m_ok(true) {}  // NOLINT
    Result(Error error) : m_status(std::move(error)) {}         // NOLINT
    Result(Status status) : m_status(std::move(status)) {}      // NOLINT  REQUIRES: !status.ok()

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    // REQUIRES: ok()
    T& value() & { return m_value; }
    const T& value() const& { return m_value; }
    T&& value() && { return std::move(m_value); }
    T* operator->() { return &m_value; }
    const T* operator->() const { return &m_value; }
    T& operator*() & { return m_value; }
    const T& operator*() const& { return m_value; }
    // REQUIRES: !ok()
    const Error& error() const { return m_status.error(); }
    const Status& status() const { return m_status; }

private:
    T m_value{};
    Status m_status;
    bool m_ok = false;
};

}  // namespace engine

// Return early with the status of a failed call.
#define KES_RETURN_IF_ERROR(expr)                  \
    do {                                           \
        ::engine::Status kes_status_ = (expr);     \
        if (!kes_status_.ok()) return kes_status_; \
    } while (0)
