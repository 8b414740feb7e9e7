// The dictionary lookups that other class libraries of the program reach by name (they cannot
// include the utility's own headers). Each acts in the current workspace, the one a window makes
// current while it works (framework::WorkspaceScope).
//
//   framework::callProcedure("PutFDesc", {name, udfno, "vy_udf"});   // answers a logical
#include <QVariant>
#include <optional>

#include "framework/procedures.h"
#include "framework/table_text.h"
#include "framework/workspace_access.h"
#include "utility/core/dictionary.h"
#include "utility/core/program_workspace.h"

namespace utility {
namespace {

// Texts pass as texts; anything else (a missing argument included) counts as not given.
std::optional<engine::Value> textArgument(const QVariantList& args, int at) {
    if (at >= args.size() || args[at].typeId() != QMetaType::QString) return std::nullopt;
    engine::Result<std::string> text = framework::toTableText(args[at].toString());
    if (!text) return std::nullopt;
    return engine::Value::character(std::move(*text));
}

[[maybe_unused]] const bool kRegistered = [] {
    framework::registerProcedure(QStringLiteral("PutFDesc"), [](const QVariantList& args) {
        auto ws = makeProgramWorkspace(framework::currentWorkspace());
        return QVariant(PutFDesc(*ws, textArgument(args, 0), textArgument(args, 1),
                                 textArgument(args, 2), textArgument(args, 3)));
    });
    return true;
}();

}  // namespace
}  // namespace utility
