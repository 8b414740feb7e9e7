// A problem a check found, reported where an administrator looks: one line on standard error
// and one entry of the error log that goError keeps (its table or text file), so that a
// scheduled run leaves a trace of every damaged file.
#pragma once

#include <string>

namespace utility {

// TEXT (one line) on standard error and in the error log, as an error 1098 of METHOD.
void reportProblem(const std::string& method, const std::string& text);

}  // namespace utility
