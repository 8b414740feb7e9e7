#include "framework/qelapplication.h"

#include "framework/factory.h"
#include "framework/main_window.h"
#include "framework/mutex.h"
#include "platform/message_service.h"
#include "platform/registry.h"

namespace framework {

KES_REGISTER_CLASS(qelapplication, "baseclass");

namespace {
void exclaim(const QString& text, const QString& title) {
    platform::MessageBoxRequest request;
    request.text = text;
    request.title = title;
    request.icon = platform::Icon::Exclamation;
    platform::messageService().messageBox(request);
}
}  // namespace

qelapplication::qelapplication(QObject* parent) : qelcustom(parent) {}

bool qelapplication::Init(const QVariantList& args) {
    cCaption_Assign(m_cCaption);
    if (m_lMutex) {
        QObject* created = createObject(QStringLiteral("mutex"), {m_cCaption});
        m_mutex = qobject_cast<mutex*>(created);
        if (!m_mutex) {
            delete created;
            exclaim(QStringLiteral("Mutex object not created."), m_cCaption);
            return false;
        }
        m_mutex->setParent(this);
        if (m_mutex->MutexAlreadyExists()) {
            exclaim(QStringLiteral("Only one instance of ") + m_cCaption +
                        QStringLiteral(" may be run at once."),
                    m_cCaption);
            m_mutex->DisplayInstance();
            return false;
        }
    }
    if (m_lRegistry) {
        m_registry = new platform::Registry(this);
        m_registry->setCAppPathKey(m_cRegistryKey);
    }
    return qelcustom::Init(args);
}

void qelapplication::cCaption_Assign(const QString& tcNewCaption) {
    m_cCaption = tcNewCaption;
    setMainWindowCaption(tcNewCaption);
}

QObject* qelapplication::oMutex() const { return m_mutex.data(); }
QObject* qelapplication::oRegistry() const { return m_registry.data(); }

int qelapplication::ParseParameters(const QVariantList& words) {
    return m_commandLine.parse(words, m_cFlagsWithParameters);
}

QVariant qelapplication::GetParameter(const QVariant& txParameterID,
                                      QVariantList* taReturnArray) const {
    return m_commandLine.get(txParameterID, taReturnArray, m_cFlagsWithParameters);
}

QVariantList qelapplication::aParmFlags() const {
    QVariantList rows;
    for (const FlagRow& row : m_commandLine.flags()) {
        rows.append(QVariant(QVariantList{QString(row.letter), row.word}));
    }
    return rows;
}

QVariantList qelapplication::aParmPositional() const {
    QVariantList words;
    for (const QString& word : m_commandLine.positional()) words.append(word);
    return words;
}

}  // namespace framework
