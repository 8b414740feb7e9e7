// For the tests of the application core: a notebook whose answers the test sets, registered as
// "notebook_test", and the reset of what it records; and a notebook that is a window inside the
// main window, "notebook_window", for what the user does with windows.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include "framework/framework_object.h"
#include "screening/app/notebook_companies.h"
#include "ui/qelform.h"

namespace screening::testing {

class notebook_test : public QObject, public framework::FrameworkObject, public NotebookCompanies {
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER m_caption)
    Q_PROPERTY(QVariant nPortfolio MEMBER m_nPortfolio)
    Q_PROPERTY(QVariant nScreen MEMBER m_nScreen)
    Q_PROPERTY(QVariant nView MEMBER m_nView)
    Q_PROPERTY(QString cScreen MEMBER m_cScreen)
    Q_PROPERTY(int nShown MEMBER m_nShown)
    Q_PROPERTY(int nRefreshed MEMBER m_nRefreshed)
    Q_PROPERTY(int nFindRecord MEMBER m_nFindRecord)
    Q_PROPERTY(QVariantList aArgs MEMBER m_aArgs)

public:
    // The next notebooks refuse creation while REFUSE; CAPTION (when set) is their caption.
    static bool& refuse() {
        static bool value = false;
        return value;
    }
    static QString& nextCaption() {
        static QString value;
        return value;
    }
    // What ScreenApply answers, and the companies GetAllActiveCompaniesName gives.
    static int& screenApplyAnswer() {
        static int value = 1;
        return value;
    }
    static QVariantList& companies() {
        static QVariantList value;
        return value;
    }
    // Every notebook made, for the test to destroy at its end.
    static QList<QPointer<notebook_test>>& made() {
        static QList<QPointer<notebook_test>> value;
        return value;
    }
    static void destroyAll() {
        for (const QPointer<notebook_test>& notebook : made()) delete notebook.data();
        made().clear();
    }
    static void reset() {
        refuse() = false;
        nextCaption().clear();
        screenApplyAnswer() = 1;
        companies().clear();
    }

    bool Init(const QVariantList& args) override;
    QObject* asObject() override { return this; }
    Q_INVOKABLE void Show() { ++m_nShown; }
    Q_INVOKABLE void Refresh() { ++m_nRefreshed; }
    Q_INVOKABLE void FindRecord() { ++m_nFindRecord; }
    Q_INVOKABLE int ScreenApply(const QVariant& portfolio = {}, const QVariant& screen = {}) {
        if (screenApplyAnswer() > 0) {
            if (portfolio.isValid()) m_nPortfolio = portfolio;
            if (screen.isValid()) m_nScreen = screen;
        }
        return screenApplyAnswer();
    }
    Q_INVOKABLE int ViewApply(const QVariant& view) {
        m_nView = view;
        return 1;
    }
    int GetAllActiveCompaniesName(QVariantList& taCompanies) override {
        taCompanies = companies();
        return static_cast<int>(taCompanies.size());
    }

private:
    QString m_caption;
    QVariant m_nPortfolio = 0, m_nScreen = 0, m_nView = 0;
    QString m_cScreen;
    int m_nShown = 0, m_nRefreshed = 0, m_nFindRecord = 0;
    QVariantList m_aArgs;
};

// Its caption is "Window Notebook" and its row; it opens as the program's windows do.
class notebook_window : public ui::qelform {
    Q_OBJECT
    Q_PROPERTY(QVariant nPortfolio MEMBER m_nPortfolio)
    Q_PROPERTY(int nRefreshed MEMBER m_nRefreshed)

public:
    notebook_window();
    bool Init(const QVariantList& args) override;
    Q_INVOKABLE void Show();
    Q_INVOKABLE void Refresh() { ++m_nRefreshed; }

private:
    QVariant m_nPortfolio = 0;
    int m_nRefreshed = 0;
};

}  // namespace screening::testing
