#include "utility/core/set_application_type.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "engine/base/date.h"
#include "engine/table/table.h"
#include "framework/factory.h"
#include "framework/main_window.h"
#include "platform/message_service.h"
#include "platform/registry.h"

namespace utility {

namespace {

std::vector<std::string>& searchPathStore() {
    static std::vector<std::string> path;
    return path;
}

std::optional<std::string> textOf(const QVariant& v) {
    if (!v.isValid() || v.isNull() || v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString().toStdString();
}

}  // namespace

const std::vector<std::string>& programSearchPath() { return searchPathStore(); }
void setProgramSearchPath(std::vector<std::string> directories) {
    searchPathStore() = std::move(directories);
}

// The program around the application type: the registry, the message boxes, the tables.
class SetApplicationType::Host final : public AppTypeHost {
public:
    explicit Host(platform::Registry* registry) : m_registry(registry) {}

    int readStaticDataLocation(std::string& value) override {
        if (!m_registry) return platform::kErrorFileNotFound;
        QString text;
        int code = m_registry->GetRegKey(QString::fromLatin1(kStaticDataLocationValue), text);
        value = text.toStdString();
        // A settings file named for this run that cannot be read is said by its name.
        const QFileInfo store(platform::registryFilePath());
        if (code != platform::kErrorSuccess && !qEnvironmentVariableIsEmpty("KESTRINE_REGISTRY") &&
            (!store.isFile() || !store.isReadable() || code == platform::kErrorBadFormat)) {
            platform::messageService().messageBox(
                QStringLiteral("The settings file %1 could not be read.")
                    .arg(QDir::toNativeSeparators(store.filePath())),
                static_cast<int>(platform::Buttons::Ok) +
                    static_cast<int>(platform::Icon::Exclamation),
                framework::mainWindowCaption());
        }
        return code;
    }
    std::string programFile() override {
        return QCoreApplication::instance() ? QCoreApplication::applicationFilePath().toStdString()
                                            : std::string();
    }
    bool askRetry(const std::string& message) override {
        platform::Answer a =
            platform::messageService().messageBox(QString::fromStdString(message),
                                                  static_cast<int>(platform::Buttons::RetryCancel) +
                                                      static_cast<int>(platform::Icon::Exclamation),
                                                  framework::mainWindowCaption());
        return a == platform::Answer::Retry;
    }
    SetupDate readSetupDate(const std::string& nativePath) override {
        SetupDate out;
        engine::OpenMode mode;
        mode.exclusive = false;
        mode.readOnly = true;
        auto table = engine::Table::open(nativePath, mode);
        if (!table) return out;
        int idx = (*table)->fieldIndex("MONTHDATE");
        if (idx < 0 || (*table)->fields()[static_cast<std::size_t>(idx)].type != 'D') {
            out.kind = SetupDate::Kind::NoDateField;
            return out;
        }
        out.kind = SetupDate::Kind::Date;
        if ((*table)->recordCount() >= 1 && (*table)->goTo(1).ok()) {
            auto v = (*table)->value(idx);
            if (v && !v->null) out.monthdate = v->asJulian();
        }
        (void)(*table)->close();
        return out;
    }
    std::string shortDate(std::int32_t julian) override {
        // The run time's default short form: month/day/two-digit year.
        if (julian == 0) return "  /  /  ";
        engine::CivilDate d = engine::civilFromJulian(julian);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", d.month, d.day, d.year % 100);
        return buf;
    }
    void setSearchPath(const std::vector<std::string>& directories) override {
        setProgramSearchPath(directories);
    }

private:
    platform::Registry* m_registry;
};

SetApplicationType::SetApplicationType(QObject* parent) : framework::qelcustom(parent) {}
SetApplicationType::~SetApplicationType() = default;

bool SetApplicationType::Init(const QVariantList& args) {
    auto* registry = qobject_cast<platform::Registry*>(args.value(0).value<QObject*>());
    m_host = std::make_unique<Host>(registry);
    m_type = AppType::create(*m_host);
    return m_type != nullptr;
}

QString SetApplicationType::cStaticDataPath() const {
    return m_type ? QString::fromStdString(m_type->cStaticDataPath()) : QString();
}
QString SetApplicationType::cDynamicDataPath() const {
    return m_type ? QString::fromStdString(m_type->cDynamicDataPath()) : QString();
}
QString SetApplicationType::cUserDataPath() const {
    return m_type ? QString::fromStdString(m_type->cUserDataPath()) : QString();
}
QString SetApplicationType::cDictionaryDataPath() const {
    return m_type ? QString::fromStdString(m_type->cDictionaryDataPath()) : QString();
}
QString SetApplicationType::cPath() const {
    return m_type ? QString::fromStdString(m_type->cPath()) : QString();
}
bool SetApplicationType::lDevelop() const { return m_type && m_type->lDevelop(); }
bool SetApplicationType::lUsingCD() const { return m_type && m_type->lUsingCD(); }

void SetApplicationType::SetPath(const QString& tcPath) {
    if (m_type) m_type->SetPath(tcPath.toStdString());
}

bool SetApplicationType::MatchingSetup(const QVariant& tcDriveLetter) {
    return m_type && m_type->MatchingSetup(textOf(tcDriveLetter));
}

bool SetApplicationType::OKToReindex(const QVariant& tcRun_Dir) const {
    return !m_type || m_type->OKToReindex(textOf(tcRun_Dir));
}

}  // namespace utility

using utility::SetApplicationType;
KES_REGISTER_CLASS(SetApplicationType, "applictype");
