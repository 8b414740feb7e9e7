// For tests: a dialog class that stands in for the error dialog, registered as
// "errortest,FakeErrorMessage". It records what the manager gave it and answers queued captions.
#pragma once

#include <QString>
#include <QStringList>

#include "framework/qelcustom.h"

namespace errors::test {

struct DialogLog {
    int created = 0;
    bool showDebug = false;
    QString caption;
    QString message;
    int shownStyle = -1;
    QStringList answers;  // taken from the front
};
DialogLog& dialogLog();

class FakeMessageBox : public framework::qelcustom {
    Q_OBJECT
public:
    Q_INVOKABLE bool SetValue(const QVariant& v) override;
};

class FakeErrorMessage : public framework::qelcustom {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
public:
    FakeErrorMessage();
    bool Init(const QVariantList& args) override;
    QString caption() const { return m_caption; }
    void setCaption(const QString& c);
    Q_INVOKABLE void Show(int style);
    Q_INVOKABLE QVariant GetValue() const override { return m_answer; }

private:
    QString m_caption;
    QString m_answer;
};

}  // namespace errors::test
