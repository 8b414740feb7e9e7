#include "sample/directories.h"

#include <cctype>

namespace sample {

void AppDirectories::setHome(const std::string& home) {
    cStaticDataPath = QString::fromStdString(home + "/static");
    cDynamicDataPath = QString::fromStdString(home + "/dbfs");
    cUserDataPath = QString::fromStdString(home + "/user");
    cDictionaryDataPath = QString::fromStdString(home + "/datadict");
}

std::optional<engine::Value> HardDiskDirectories::property(std::string_view name) const {
    std::string n(name);
    for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (n == "CSTATICDATAPATH") return engine::Value::character("static");
    if (n == "CDYNAMICDATAPATH") return engine::Value::character("dbfs");
    if (n == "CUSERDATAPATH") return engine::Value::character("user");
    if (n == "CDICTIONARYDATAPATH") return engine::Value::character("datadict");
    return std::nullopt;
}

UtilityWorkspace::UtilityWorkspace(engine::Session& session, const std::string& home)
    : ws(session, names, home) {
    names.setObject("oAppType", &dirs);
    ws.caption = "Kestrine Utilities";
    ws.setSearchPath({"static", "dbfs", "user", "datadict"});
}

}  // namespace sample
