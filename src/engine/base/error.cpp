#include "engine/base/error.h"

#include <array>
#include <string>

namespace engine {
namespace {

struct MessageRow {
    int number;
    const char* text;  // "%s" marks the placeholder, rendered as 'name'
};

// ORDER: by number, so a reader can find a row; lookup is linear and only on the error path.
constexpr std::array kMessages{
    MessageRow{1, "File %s does not exist."},
    MessageRow{3, "File is in use."},
    MessageRow{4, "End of file encountered."},
    MessageRow{5, "Record is out of range."},
    MessageRow{9, "Data type mismatch."},
    MessageRow{10, "Syntax error."},
    MessageRow{11, "Function argument value, type, or count is invalid."},
    MessageRow{12, "Variable %s is not found."},
    MessageRow{13, "Alias %s is not found."},
    MessageRow{15, "Not a table."},
    MessageRow{24, "Alias name is already in use."},
    MessageRow{26, "Table has no index order set."},
    MessageRow{31, "Invalid subscript reference."},
    MessageRow{34, "Operation is invalid for a Memo, Blob, General, or Picture field."},
    MessageRow{38, "Beginning of file encountered."},
    MessageRow{39, "Numeric overflow. Data was lost."},
    MessageRow{41, "Memo file %s is missing or is invalid."},
    MessageRow{42, "The LOCATE command must be issued before the CONTINUE command."},
    MessageRow{52, "No table is open in the current work area."},
    MessageRow{103, "DO nesting too deep."},
    MessageRow{107, "Operator/operand type mismatch."},
    MessageRow{108, "File is in use by another user."},
    MessageRow{109, "Record is in use by another user."},
    MessageRow{110, "File must be opened exclusively."},
    MessageRow{111, "Cannot update the cursor %s, since it is read-only."},
    MessageRow{114,
               "Index does not match the table. Delete the index file and re-create the index."},
    MessageRow{125, "Printer is not ready."},
    MessageRow{130, "Record is not locked."},
    MessageRow{202, "Invalid path or file name."},
    MessageRow{225, "%s is not a variable."},
    MessageRow{232, "%s is not an array."},
    MessageRow{1229, "Too few arguments."},
    MessageRow{1230, "Too many arguments."},
    MessageRow{1307, "Division by zero."},
    MessageRow{1405, "RUN|! command failed."},
    MessageRow{1539, "Trigger failed."},
    MessageRow{1581, "Field %s does not accept null values."},
    MessageRow{1582, "Field %s validation rule is violated."},
    MessageRow{1583, "Record validation rule is violated."},
    MessageRow{1585, "Update conflict."},
    MessageRow{1586, "Function requires row or table buffering mode."},
    MessageRow{1590, "BEGIN TRANSACTION command failed. Nesting level is too deep."},
    MessageRow{1683, "Index tag is not found."},
    MessageRow{1705, "File access is denied."},
    MessageRow{1707, "Structural .CDX file is not found."},
    MessageRow{1708, "File is open in another work area."},
    MessageRow{1733, "Class definition %s is not found."},
    MessageRow{1734, "Property %s is not found."},
    MessageRow{1737, "%s is a method, event, or object."},
    MessageRow{1738, "Property %s is not a method or event."},
    MessageRow{1740, "%s is a read-only property."},
    MessageRow{1884, "Uniqueness of index %s is violated."},
    MessageRow{1886, "Index does not accept NULL."},
    MessageRow{1903, "String is too long to fit."},
    MessageRow{1912, "Operation is invalid for a General field."},
    MessageRow{1924, "%s is not an object."},
    MessageRow{1925, "Unknown member %s."},
    MessageRow{1929, "%s can only be used within a method."},
    MessageRow{1992, "%s is not a function, procedure or program."},
    MessageRow{2091,
               "Table %s has become corrupted. The table will need to be repaired before using "
               "again."},
    MessageRow{2183, "Operation requires SET MULTILOCKS to be set to ON."},
};

}  // namespace

std::string errorMessage(int number, std::string_view parameter) {
    for (const MessageRow& row : kMessages) {
        if (row.number != number) continue;
        std::string text = row.text;
        const auto at = text.find("%s");
        if (at != std::string::npos) {
            std::string quoted = "'";
            quoted += parameter;
            quoted += "'";
            text.replace(at, 2, quoted);
        }
        return text;
    }
    if (number == err::kUserError && !parameter.empty()) return std::string(parameter);
    return "Error " + std::to_string(number) + ".";
}

Error makeError(int number, std::string_view parameter, int workArea) {
    if (number == err::kAccessDenied && !parameter.empty())
        return makeErrorDetail(number, parameter, {}, workArea);
    Error e;
    e.number = number;
    e.message = errorMessage(number, parameter);
    e.parameter = std::string(parameter);
    e.workArea = workArea;
    return e;
}

Error makeErrorDetail(int number, std::string_view parameter, std::string_view detail,
                      int workArea) {
    Error e;
    e.number = number;
    e.message = errorMessage(number, parameter);
    e.parameter = std::string(parameter);
    e.workArea = workArea;
    std::string shown(detail);
    // The message of a refused file has no place for the file: it leads the detail.
    if (number == err::kAccessDenied && !parameter.empty() &&
        shown.compare(0, parameter.size(), parameter) != 0)
        shown = shown.empty() ? std::string(parameter) : std::string(parameter) + ": " + shown;
    if (!shown.empty()) {
        e.message += " (";
        e.message += shown;
        e.message += ")";
    }
    return e;
}

Error makeNoRoomError(std::string_view path) {
    Error e;
    e.number = err::kAccessDenied;
    e.message = "There is not enough room on the disk to write '";
    e.message += path;
    e.message += "'.";
    e.parameter = std::string(path);
    e.cause = FileCause::NoRoom;
    return e;
}

}  // namespace engine
