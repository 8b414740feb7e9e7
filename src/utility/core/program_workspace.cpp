#include "utility/core/program_workspace.h"

#include <QDir>

#include "framework/globals.h"
#include "framework/main_window.h"
#include "framework/meta_access.h"
#include "framework/table_text.h"
#include "utility/core/name_scope.h"
#include "utility/core/set_application_type.h"

namespace utility {

namespace {

std::optional<engine::Value> valueOf(const QVariant& v) {
    if (!v.isValid()) return std::nullopt;
    if (v.typeId() == QMetaType::QString) {
        engine::Result<std::string> text = framework::toTableText(v.toString());
        if (!text) return std::nullopt;
        return engine::Value::character(std::move(*text));
    }
    if (v.typeId() == QMetaType::Bool) return engine::Value::logical(v.toBool());
    bool ok = false;
    double d = v.toDouble(&ok);
    if (ok) return engine::Value::num(d);
    return std::nullopt;
}

}  // namespace

std::unique_ptr<NameScope> makeProgramNames() {
    auto names = std::make_unique<NameScope>();
    names->setFallback([](std::string_view object,
                          std::string_view member) -> std::optional<engine::Value> {
        const QString name = QString::fromUtf8(object.data(), static_cast<int>(object.size()));
        if (member.empty()) {
            return framework::globalExists(name) ? valueOf(framework::global(name)) : std::nullopt;
        }
        QObject* holder = framework::globalObject(name);
        if (!holder) return std::nullopt;
        engine::Result<QVariant> value = framework::getProperty(
            holder, QString::fromUtf8(member.data(), static_cast<int>(member.size())));
        if (!value) return std::nullopt;
        return valueOf(*value);
    });
    return names;
}

std::unique_ptr<Workspace> makeProgramWorkspace(engine::Session& session, const QString& caption) {
    static const std::unique_ptr<NameScope> names = makeProgramNames();
    auto ws = std::make_unique<Workspace>(session, *names, QDir::currentPath().toStdString());
    ws->mainTitle = framework::mainWindowCaption().toStdString();
    ws->caption = caption.isEmpty() ? ws->mainTitle : caption.toStdString();
    ws->setSearchPath(programSearchPath());
    return ws;
}

}  // namespace utility
