#include "utility/core/user_file_support.h"

#include <algorithm>
#include <filesystem>

#include "engine/session/session.h"
#include "utility/core/operation_routines.h"
#include "utility/core/table_files.h"
#include "utility/core/user_files.h"

namespace utility::userfiles {

namespace fs = std::filesystem;

platform::Answer ask(const std::string& text, const std::string& caption, platform::Buttons buttons,
                     platform::Icon icon, platform::DefaultButton def) {
    platform::MessageBoxRequest req;
    req.text = QString::fromStdString(text);
    req.title = QString::fromStdString(caption);
    req.buttons = buttons;
    req.icon = icon;
    req.defaultButton = def;
    return platform::messageService().messageBox(req);
}

void inform(const std::string& text, const std::string& caption) {
    (void)ask(text, caption, platform::Buttons::Ok, platform::Icon::Information);
}

void refuse(const std::string& text, const std::string& caption) {
    reportFailure(text, caption, platform::Icon::Exclamation);
}

std::string lowerText(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string comparable(const std::string& nativeDir) {
    std::string s = fs::path(nativeDir).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return lowerText(s);
}

std::vector<std::string> filesOf(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file(ec) && !isRunLeftover(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool isNoRoom(const engine::Status& s) {
    return !s.ok() && s.error().cause == engine::FileCause::NoRoom;
}

namespace {

// The file a temporary one is written for: "<file>.kpk" beside it, or "<file>" in the staging
// directory "<table>.kps" beside it.
std::string targetOf(std::string path) {
    if (path.size() > 4 && lowerText(path.substr(path.size() - 4)) == ".kpk") {
        path.resize(path.size() - 4);
    }
    const fs::path p(path);
    const std::string parent = p.parent_path().filename().string();
    if (parent.size() > 4 && lowerText(parent.substr(parent.size() - 4)) == ".kps") {
        return (p.parent_path().parent_path() / p.filename()).string();
    }
    return path;
}

}  // namespace

engine::Status sayNoRoom(const Workspace& ws, engine::Status s) {
    if (!isNoRoom(s)) return s;
    engine::Error e = s.error();
    const std::string file = e.parameter.empty() ? std::string("the file") : targetOf(e.parameter);
    e.message = "Not enough room on drive " + driveOfNative(ws, file) + " to write " + file + ".";
    return engine::Status(std::move(e));
}

SettingsGuard::SettingsGuard(engine::Session& s)
    : m_s(s), m_safety(s.settings().safety), m_talk(s.settings().talk) {
    s.settings().safety = false;
    s.settings().talk = false;
}

SettingsGuard::~SettingsGuard() {
    m_s.settings().safety = m_safety;
    m_s.settings().talk = m_talk;
}

}  // namespace utility::userfiles
