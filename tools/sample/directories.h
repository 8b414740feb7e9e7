// The hard-disk layout of an installation written here (static, dbfs, user, datadict) in the
// forms the programs around it read it from oAppType, for the tests and benchmarks that run on a
// sample installation.
#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "utility/core/name_scope.h"
#include "utility/core/workspace.h"

namespace engine {
class Session;
}  // namespace engine

namespace sample {

// The four directories under a home directory as properties, as the data catalogue reads the
// global oAppType. Subclasses add the flags their program asks for.
class AppDirectories : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString cStaticDataPath MEMBER cStaticDataPath)
    Q_PROPERTY(QString cDynamicDataPath MEMBER cDynamicDataPath)
    Q_PROPERTY(QString cUserDataPath MEMBER cUserDataPath)
    Q_PROPERTY(QString cDictionaryDataPath MEMBER cDictionaryDataPath)
public:
    AppDirectories() = default;
    explicit AppDirectories(const std::string& home) { setHome(home); }

    // HOME/static, HOME/dbfs, HOME/user and HOME/datadict.
    void setHome(const std::string& home);

    QString cStaticDataPath, cDynamicDataPath, cUserDataPath, cDictionaryDataPath;
};

// The same four relative to the home directory, as the utility's name scope reads oAppType.
class HardDiskDirectories final : public utility::PropertySource {
public:
    std::optional<engine::Value> property(std::string_view name) const override;
};

// The utility's workspace on the installation in HOME: oAppType names the hard-disk directories,
// which are also the search path; the messages' caption is the utility's.
struct UtilityWorkspace {
    UtilityWorkspace(engine::Session& session, const std::string& home);
    UtilityWorkspace(const UtilityWorkspace&) = delete;
    UtilityWorkspace& operator=(const UtilityWorkspace&) = delete;

    HardDiskDirectories dirs;
    utility::NameScope names;
    utility::Workspace ws;
};

}  // namespace sample
