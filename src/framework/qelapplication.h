// qelapplication: the application object. It carries the caption (kept in the main window's
// title), takes the single-instance guard, owns the registry accessor and answers questions about
// the command line.
#pragma once

#include <QPointer>

#include "framework/command_line.h"
#include "framework/qelcustom.h"
#include "platform/registry.h"

namespace framework {

class mutex;

class qelapplication : public qelcustom {
    Q_OBJECT
    Q_PROPERTY(QString cCaption READ cCaption WRITE cCaption_Assign)
    Q_PROPERTY(bool lMutex MEMBER m_lMutex)
    Q_PROPERTY(QObject* oMutex READ oMutex)
    Q_PROPERTY(bool lRegistry MEMBER m_lRegistry)
    Q_PROPERTY(QObject* oRegistry READ oRegistry)
    Q_PROPERTY(QString cRegistryKey MEMBER m_cRegistryKey)
    Q_PROPERTY(QString cFlagsWithParameters MEMBER m_cFlagsWithParameters)
    Q_PROPERTY(int nParmFlags READ nParmFlags)
    Q_PROPERTY(QVariantList aParmFlags READ aParmFlags)
    Q_PROPERTY(int nParmPositional READ nParmPositional)
    Q_PROPERTY(QVariantList aParmPositional READ aParmPositional)

public:
    explicit qelapplication(QObject* parent = nullptr);

    // Shows the caption, takes the guard when lMutex (refusing creation when another copy runs or
    // the guard cannot be made) and creates the registry accessor when lRegistry.
    bool Init(const QVariantList& args) override;

    QString cCaption() const { return m_cCaption; }
    // Stores the caption and sets the main window's title to it.
    Q_INVOKABLE void cCaption_Assign(const QString& tcNewCaption);

    QObject* oMutex() const;
    QObject* oRegistry() const;
    platform::Registry* registry() const { return m_registry.data(); }

    // WORDS: up to 26 command-line words; the first that is not text ends the list.
    Q_INVOKABLE int ParseParameters(const QVariantList& words);
    // TXPARAMETERID: a flag letter or a positional number. TARETURNARRAY may be null.
    QVariant GetParameter(const QVariant& txParameterID, QVariantList* taReturnArray) const;
    Q_INVOKABLE QVariant GetParameter(const QVariant& txParameterID) const {
        return GetParameter(txParameterID, nullptr);
    }

    int nParmFlags() const { return static_cast<int>(m_commandLine.flags().size()); }
    int nParmPositional() const { return static_cast<int>(m_commandLine.positional().size()); }
    // Rows of {letter, word or null}.
    QVariantList aParmFlags() const;
    QVariantList aParmPositional() const;

protected:
    QString m_cCaption;
    bool m_lMutex = false;
    bool m_lRegistry = true;
    QString m_cRegistryKey;
    QString m_cFlagsWithParameters;

private:
    QPointer<mutex> m_mutex;
    QPointer<platform::Registry> m_registry;
    CommandLine m_commandLine;
};

}  // namespace framework
