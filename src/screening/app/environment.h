// environment: puts the run-time settings of the screening program into a fixed state for its
// lifetime (deleted records hidden, inexact comparison, no overwrite confirmation, several locks,
// confirming key, no Escape interruption, the program's icon, help file and resource file, the
// platform toolbar "Standard" hidden) and puts back what it changed when it goes.
#pragma once

#include <QIcon>
#include <QPointer>

#include "framework/qelcustom.h"

class QToolBar;

namespace screening {

class environment : public framework::qelcustom {
    Q_OBJECT
    Q_PROPERTY(QString cEscape MEMBER m_cEscape)
    Q_PROPERTY(QString cDeleted MEMBER m_cDeleted)
    Q_PROPERTY(QString cExact MEMBER m_cExact)
    Q_PROPERTY(QString cSafety MEMBER m_cSafety)
    Q_PROPERTY(QString cMultiLocks MEMBER m_cMultiLocks)
    Q_PROPERTY(QString cConfirm MEMBER m_cConfirm)
    Q_PROPERTY(QString cScreenIcon MEMBER m_cScreenIcon)
    Q_PROPERTY(bool lStandard MEMBER m_lStandard)

public:
    explicit environment(QObject* parent = nullptr) : qelcustom(parent) {}
    ~environment() override;
    bool Init(const QVariantList& args) override;

private:
    QString m_cEscape, m_cDeleted, m_cExact, m_cSafety, m_cMultiLocks, m_cConfirm;
    QString m_cScreenIcon;
    bool m_lStandard = false;
    QIcon m_icon;
    bool m_applied = false;
};

// The resource file the program keeps its preferences in ("" until one is set).
QString resourceFile();
// The platform's toolbar "Standard" of the main window, or null.
QToolBar* standardToolbar();

}  // namespace screening
