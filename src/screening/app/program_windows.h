// Small windows, managers and routines of the screening program, standing in for its own so that
// the application core can be run and tried: the stock notebook (the companies of its portfolio
// in a grid), the four editors, the report list, the calculator, the common-controls and print
// managers, the menu definition main and the routines RaiseWindow and ExitApplication.
//
// Classes register with the factory when the library is linked; the routines are installed by
// installProgramRoutines, so that a program chooses whether it has them.
#pragma once

#include <QString>
#include <QVariant>
#include <functional>

#include "framework/qelcustom.h"
#include "screening/app/notebook_companies.h"
#include "ui/qelform.h"

namespace ui {
class qelgrid;
class qellabel;
}  // namespace ui

namespace screening {

// Shows FORM inside the main window at SIZE (its inside).
void showAtSize(ui::qelform& form, QSize size);

// A notebook's portfolio, screen, view or project: 0 (or an empty text) for none.
bool noKey(const QVariant& key);

// notebook_stock: created with view, screen, portfolio and project; its caption carries the row
// the application object is opening it in.
class notebook_stock : public ui::qelform, public NotebookCompanies {
    Q_OBJECT
    Q_PROPERTY(QVariant nPortfolio MEMBER m_nPortfolio)
    Q_PROPERTY(QVariant nScreen MEMBER m_nScreen)
    Q_PROPERTY(QVariant nView MEMBER m_nView)
    Q_PROPERTY(QVariant nProject MEMBER m_nProject)
    Q_PROPERTY(QString cScreen MEMBER m_cScreen)
    Q_PROPERTY(int nCompanies READ companyCount)

public:
    explicit notebook_stock(QWidget* parent = nullptr);
    bool Init(const QVariantList& args) override;

    Q_INVOKABLE void Show();
    Q_INVOKABLE void Refresh();
    // Opens the company finder on the current company and moves to the one chosen.
    Q_INVOKABLE void FindRecord();
    // An omitted (invalid) argument keeps what the notebook has. Answers 1 when applied, 0 when
    // a portfolio or screen given is not on file.
    Q_INVOKABLE int ScreenApply(const QVariant& portfolio = {}, const QVariant& screen = {});
    Q_INVOKABLE int ViewApply(const QVariant& view);
    int GetAllActiveCompaniesName(QVariantList& taCompanies) override;
    // The key of the company the grid is on ("" when none).
    Q_INVOKABLE QString CurrentCompany();

    int companyCount() const;
    ui::qelgrid* grid() const { return m_grid; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fillCompanies();

    QVariant m_nPortfolio = 0, m_nScreen = 0, m_nView = 0, m_nProject = 0;
    QString m_cScreen;
    ui::qelgrid* m_grid = nullptr;
    ui::qellabel* m_heading = nullptr;
};

// The editors: Open(name) shows the editor on NAME (kept in cOpenedOn); the calls the application
// object makes are counted so that a user or test can see them arrive.
class EditorStandin : public ui::qelform {
    Q_OBJECT
    Q_PROPERTY(QString cOpenedOn MEMBER m_cOpenedOn)
    Q_PROPERTY(int nRequeryName MEMBER m_nRequeryName)
    Q_PROPERTY(int nRequeryFieldPicker MEMBER m_nRequeryFieldPicker)
    Q_PROPERTY(int nBlankAllCount MEMBER m_nBlankAllCount)
    Q_PROPERTY(bool Visible READ isVisible)

public:
    EditorStandin(const QString& caption, bool fieldPicker);
    Q_INVOKABLE void Show();
    Q_INVOKABLE void Open(const QString& tcName);
    Q_INVOKABLE void RequeryName(const QVariant& tcName, const QVariant& tcNewName);

protected:
    void countFieldPicker() { ++m_nRequeryFieldPicker; }
    void countBlankAll() { ++m_nBlankAllCount; }

private:
    QString m_cOpenedOn;
    int m_nRequeryName = 0;
    int m_nRequeryFieldPicker = 0;
    int m_nBlankAllCount = 0;
    ui::qellabel* m_label;
};

class portfolio : public EditorStandin {
    Q_OBJECT
public:
    portfolio() : EditorStandin(QStringLiteral("Portfolio Editor"), false) {}
};
class screen : public EditorStandin {
    Q_OBJECT
public:
    screen() : EditorStandin(QStringLiteral("Screen Editor"), true) {}
    Q_INVOKABLE void RequeryFieldPicker() { countFieldPicker(); }
    Q_INVOKABLE void Activate();
    Q_INVOKABLE void BlankAllCount() { countBlankAll(); }
};
class view : public EditorStandin {
    Q_OBJECT
public:
    view() : EditorStandin(QStringLiteral("View Editor"), true) {}
    Q_INVOKABLE void RequeryFieldPicker() { countFieldPicker(); }
};
class udf : public EditorStandin {
    Q_OBJECT
public:
    udf() : EditorStandin(QStringLiteral("Custom Field Editor"), true) {}
    Q_INVOKABLE void RequeryFieldPicker() { countFieldPicker(); }
};

class ReportList : public ui::qelform {
    Q_OBJECT
    Q_PROPERTY(int nCompanyHeader MEMBER m_nCompanyHeader)

public:
    explicit ReportList(QWidget* parent = nullptr);
    Q_INVOKABLE void Show();
    Q_INVOKABLE void SetActiveCompanyHeader();

private:
    int m_nCompanyHeader = 0;
    ui::qellabel* m_label;
};

class qelCalculator : public ui::qelform {
    Q_OBJECT
public:
    explicit qelCalculator(QWidget* parent = nullptr);
    Q_INVOKABLE void Show();
};

class qelCommonControls : public framework::qelcustom {
    Q_OBJECT
public:
    explicit qelCommonControls(QObject* parent = nullptr) : qelcustom(parent) {}
};

class qelCrystalReport : public framework::qelcustom {
    Q_OBJECT
public:
    explicit qelCrystalReport(QObject* parent = nullptr) : qelcustom(parent) {}
};

// Installs the procedures main (builds the main menu with its Window popup), RaiseWindow(name)
// and ExitApplication(flag). ON_EXIT runs when ExitApplication is called (the program ends its
// event loop there).
void installProgramRoutines(std::function<void(bool)> onExit);
void removeProgramRoutines();
// Finds the window named NAME and brings it to the front; answers whether there was one.
bool RaiseWindow(const QString& name);

}  // namespace screening
