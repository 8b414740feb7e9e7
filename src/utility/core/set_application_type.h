// SetApplicationType, class library "applictype": the application-type object held in the
// global oAppType. Created by name with the registry accessor (goApp.oRegistry) as its one
// argument; refuses creation when the data location cannot be used. The logic is AppType's.
#pragma once

#include <QString>
#include <QVariant>
#include <memory>

#include "framework/qelcustom.h"
#include "utility/core/app_type.h"

namespace utility {

class SetApplicationType : public framework::qelcustom {
    Q_OBJECT
    Q_PROPERTY(QString cStaticDataPath READ cStaticDataPath)
    Q_PROPERTY(QString cDynamicDataPath READ cDynamicDataPath)
    Q_PROPERTY(QString cUserDataPath READ cUserDataPath)
    Q_PROPERTY(QString cDictionaryDataPath READ cDictionaryDataPath)
    Q_PROPERTY(QString cPath READ cPath)
    Q_PROPERTY(bool lDevelop READ lDevelop)
    Q_PROPERTY(bool lUsingCD READ lUsingCD)

public:
    explicit SetApplicationType(QObject* parent = nullptr);
    ~SetApplicationType() override;

    // ARGS: the registry accessor (a platform::Registry). False refuses creation.
    bool Init(const QVariantList& args) override;

    QString cStaticDataPath() const;
    QString cDynamicDataPath() const;
    QString cUserDataPath() const;
    QString cDictionaryDataPath() const;
    QString cPath() const;
    bool lDevelop() const;
    bool lUsingCD() const;

    Q_INVOKABLE void SetPath(const QString& tcPath = {});
    Q_INVOKABLE bool MatchingSetup(const QVariant& tcDriveLetter);
    Q_INVOKABLE bool OKToReindex(const QVariant& tcRun_Dir) const;

    // REQUIRES: Init succeeded.
    const AppType& type() const { return *m_type; }

private:
    class Host;
    std::unique_ptr<Host> m_host;
    std::unique_ptr<AppType> m_type;
};

// The table search path set by SetPath (product directories, in order), for the workspaces of
// the utility's windows.
const std::vector<std::string>& programSearchPath();
void setProgramSearchPath(std::vector<std::string> directories);

}  // namespace utility
