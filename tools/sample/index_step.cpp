#include "sample/index_step.h"

#include <QString>
#include <filesystem>
#include <memory>

#include "engine/session/session.h"
#include "platform/message_service.h"
#include "platform/scripted_message_service.h"
#include "sample/directories.h"
#include "utility/core/engine_ops.h"
#include "utility/core/reindex.h"

namespace sample {

namespace fs = std::filesystem;
using engine::Status;

namespace {

Status indexDictionaryTable(engine::Session& session, const std::string& home,
                            const TableDef& def) {
    std::string path = (fs::path(home) / def.directory() / (def.file + ".DBF")).string();
    engine::UseOptions use;
    use.exclusive = 1;
    use.area = -1;
    engine::Result<engine::WorkArea*> area = session.use(path, use);
    if (!area) return area.status();
    for (const IndexDef& d : def.indexes) {
        utility::ops::IndexRequest req;
        req.target = utility::ops::IndexRequest::Target::StructuralTag;
        req.tag = d.tag;
        req.key = d.expression;
        req.forExpr = d.forexpr;
        req.descending = d.descend;
        req.unique = d.unique;
        KES_RETURN_IF_ERROR(utility::ops::indexOn(**area, req));
    }
    return session.closeArea((*area)->number());
}

}  // namespace

Status buildAllIndexes(const std::string& home, const Catalogue& catalogue,
                       const std::function<void(const std::string&)>& progress) {
    engine::Session session(engine::Session::Kind::Private);
    session.settings().talk = false;
    session.settings().safety = false;
    for (const TableDef& def : catalogue.tables) {
        if (def.group != Group::Dictionary) continue;
        if (progress) progress(def.file + " indexes");
        KES_RETURN_IF_ERROR(indexDictionaryTable(session, home, def));
    }

    UtilityWorkspace place(session, home);
    utility::Workspace& ws = place.ws;
    ws.mainTitle = ws.caption;

    // Every message of the reindexing is a fault of the installation just written.
    auto* scripted = new platform::ScriptedMessageService;
    std::unique_ptr<platform::MessageService> previous =
        platform::setMessageService(std::unique_ptr<platform::MessageService>(scripted));
    if (progress) progress("company and user indexes");
    utility::Reindexer reindexer(ws, [](const std::optional<std::string>&) { return true; });
    reindexer.Reindex();
    QString problems;
    for (const platform::MessageBoxRequest& box : scripted->boxes()) {
        problems += box.text + QStringLiteral("; ");
    }
    platform::setMessageService(std::move(previous));
    if (!problems.isEmpty()) {
        return Status::fail(engine::err::kUserError, problems.toStdString());
    }
    return {};
}

}  // namespace sample
