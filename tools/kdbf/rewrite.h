// What kdbf pack and zap share: the table T (the first word) opened exclusively with its
// structural index and every --index FILE, rewritten, and "N records kept, M removed" printed.
#pragma once

#include "command.h"

namespace kdbf {

enum class Rewrite { Pack, Zap };

// Answers the command's exit status.
int rewriteTable(const Args& args, Rewrite how);

}  // namespace kdbf
