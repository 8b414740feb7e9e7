#include "utility/core/program_workspace.h"

#include <QDir>

#include "framework/main_window.h"
#include "utility/core/mainform.h"
#include "utility/core/name_scope.h"
#include "utility/core/set_application_type.h"

namespace utility {

std::unique_ptr<Workspace> makeProgramWorkspace(engine::Session& session, const QString& caption) {
    static const std::unique_ptr<NameScope> names = makeProgramNames();
    auto ws = std::make_unique<Workspace>(session, *names, QDir::currentPath().toStdString());
    ws->mainTitle = framework::mainWindowCaption().toStdString();
    ws->caption = caption.isEmpty() ? ws->mainTitle : caption.toStdString();
    ws->setSearchPath(programSearchPath());
    return ws;
}

}  // namespace utility
