#include "utility/core/workspace.h"

#include <filesystem>
#include <system_error>

#include "engine/session/session.h"
#include "utility/core/engine_ops.h"
#include "utility/core/product_path.h"
#include "utility/core/text.h"

namespace utility {

Workspace::Workspace(engine::Session& s, const NameScope& n, std::string homeDir)
    : session(s), names(n) {
    std::error_code ec;
    std::filesystem::path dir = homeDir.empty() ? std::filesystem::current_path(ec)
                                                : std::filesystem::absolute(homeDir, ec);
    home = ec ? homeDir : dir.lexically_normal().string();
    if (home.size() > 1 && home.back() == '/') home.pop_back();
}

void Workspace::setSearchPath(const std::vector<std::string>& directories) {
    searchPath = directories;
    std::string text;
    for (const std::string& dir : directories) {
        if (!text.empty()) text += ',';
        text += '"';
        text += native(dir);
        text += '"';
    }
    session.settings().path = text;
}

std::string Workspace::native(std::string_view productPath) const {
    engine::Result<std::string> path = resolvePath(productPath, drives, home);
    return path ? *path : std::string();
}

std::optional<std::string> Workspace::findTable(std::string_view name,
                                                std::optional<std::string_view> dir) const {
    std::string file(trimmed(name));
    if (file.empty()) return std::nullopt;
    std::size_t slash = file.find_last_of("\\/");
    std::size_t dot = file.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) file += ".DBF";

    auto existing = [&](const std::string& productPath) -> std::optional<std::string> {
        engine::Result<std::string> path = toNativePath(productPath, drives, home);
        if (!path) return std::nullopt;
        return findExisting(*path);
    };
    if (dir) return existing(joinProductPath(trimmed(*dir), file));
    if (auto found = existing(file)) return found;
    if (slash != std::string::npos) return std::nullopt;
    for (const std::string& d : searchPath) {
        if (auto found = existing(joinProductPath(d, file))) return found;
    }
    return std::nullopt;
}

engine::Result<engine::WorkArea*> Workspace::open(std::string_view name, std::string_view alias,
                                                  int exclusive,
                                                  std::optional<std::string_view> dir) {
    ops::installEngine();
    std::optional<std::string> path = findTable(name, dir);
    if (!path) return engine::makeError(engine::err::kFileNotFound, std::string(trimmed(name)));
    engine::UseOptions options;
    options.alias = std::string(trimmed(alias));
    options.exclusive = exclusive;
    options.area = -1;
    int selected = session.selected();
    engine::Result<engine::WorkArea*> area = session.use(*path, options);
    // IN 0 leaves the selected work area where it was.
    (void)session.select(selected);
    return area;
}

SessionStateGuard::SessionStateGuard(engine::Session& session)
    : m_session(session),
      m_selected(session.selected()),
      m_exact(session.settings().exact),
      m_deleted(session.settings().deleted) {}

SessionStateGuard::~SessionStateGuard() {
    m_session.settings().exact = m_exact;
    m_session.settings().deleted = m_deleted;
    (void)m_session.select(m_selected);
}

}  // namespace utility
