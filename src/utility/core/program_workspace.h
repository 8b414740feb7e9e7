// The dictionary lookups for other windows of the program: a Workspace over a window's own data
// session, with the program's home directory and search path, directory references resolved
// through the program's globals, and the main window's caption as the title of its messages.
//
//   auto ws = utility::makeProgramWorkspace(form->workspace(), form->windowTitle());
//   utility::PutFDesc(*ws, engine::Value::character(name), udfno, "vy_udf");
#pragma once

#include <QString>
#include <memory>

#include "utility/core/workspace.h"

namespace utility {

class NameScope;

// A name scope over the program's globals: "~oAppType.cUserDataPath" reads that property.
std::unique_ptr<NameScope> makeProgramNames();

// SESSION must outlive the workspace. CAPTION: the title of the operations' messages.
std::unique_ptr<Workspace> makeProgramWorkspace(engine::Session& session,
                                                const QString& caption = {});

}  // namespace utility
