// app: the screening program's application object, held in oApp. It owns the open notebooks
// (one row of aNotebooks per notebook ever opened; rows are never reused), the single editors,
// the open dialog, the calculator, the common-controls and print managers and the main toolbar,
// and keeps the Window menu, the toolbar and the editors in step with them.
//
// The notebook the user brings forward (a click, the Window menu, the keyboard) becomes
// oCurrentForm and the toolbar follows it; a notebook is unregistered once, however it ends
// (NotebookClose, its close box, Close, Release, its destruction), and the one in front then
// becomes current. A condition or call over notebooks that fails is a run-time error of this
// object's routine (Continue skips that notebook, Cancel abandons the scan).
//
// Its initialisation installs ExitApplication as the shutdown handler, puts the notice and data
// dates in the status bar and saves the menu bar; its destruction puts all three back. Creation
// is refused when the common-controls or the print manager cannot be made.
#pragma once

#include <QDate>
#include <QPointer>
#include <QVariant>
#include <memory>
#include <vector>

#include "framework/qelapplication.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;

namespace engine {
class Session;
}
namespace errors {
class Routine;
}

namespace screening {

class app : public framework::qelapplication {
    Q_OBJECT
    Q_PROPERTY(QObject* oToolbar READ oToolbar)
    Q_PROPERTY(QObject* oCurrentForm READ oCurrentForm WRITE setOCurrentForm)
    Q_PROPERTY(int nCurrentInstance MEMBER m_nCurrentInstance)
    Q_PROPERTY(QVariantList aNotebooks READ aNotebooks)
    Q_PROPERTY(bool lNotebooksOpen READ lNotebooksOpen)
    Q_PROPERTY(QObject* oPortfolioEditor READ oPortfolioEditor)
    Q_PROPERTY(QObject* oScreenEditor READ oScreenEditor)
    Q_PROPERTY(QObject* oViewEditor READ oViewEditor)
    Q_PROPERTY(QObject* oUDFEditor READ oUDFEditor)
    Q_PROPERTY(QObject* oDialog READ oDialog)
    Q_PROPERTY(QObject* oPrintManager READ oPrintManager)
    Q_PROPERTY(QObject* oCommonControls READ oCommonControls)
    Q_PROPERTY(QObject* oCalculator READ oCalculator)
    Q_PROPERTY(QVariantList aFieldList READ aFieldList)
    Q_PROPERTY(QDate dDataMonthly MEMBER m_dDataMonthly)
    Q_PROPERTY(QDate dDataWeekly MEMBER m_dDataWeekly)
    Q_PROPERTY(QString cCopyrightMessage MEMBER m_cCopyrightMessage)
    Q_PROPERTY(QString cDataMonthlyMessage MEMBER m_cDataMonthlyMessage)
    Q_PROPERTY(QString cDataWeeklyMessage MEMBER m_cDataWeeklyMessage)
    Q_PROPERTY(QString cCurrShutDown MEMBER m_cCurrShutDown)
    Q_PROPERTY(QString cCurrMessage MEMBER m_cCurrMessage)

public:
    explicit app(QObject* parent = nullptr);
    ~app() override;

    bool Init(const QVariantList& args) override;

    Q_INVOKABLE void ShowMenu();
    Q_INVOKABLE void ShowToolbar();
    Q_INVOKABLE void UpdatePortfolioDisplays(const QVariant& tcName = {},
                                             const QVariant& tcNewName = {});
    Q_INVOKABLE void UpdateScreenDisplays(const QVariant& tcName = {},
                                          const QVariant& tcNewName = {});
    Q_INVOKABLE void UpdateViewDisplays(const QVariant& tcName = {},
                                        const QVariant& tcNewName = {});
    Q_INVOKABLE void UpdateUDFDisplays(const QVariant& tcName = {}, const QVariant& tcNewName = {});
    Q_INVOKABLE void AddFormToMenu(const QString& tcName, const QString& tcCaption);
    Q_INVOKABLE void RemoveFormFromMenu(const QString& tcCaption);
    Q_INVOKABLE void OpenPortfolioEditor();
    Q_INVOKABLE void OpenScreenEditor();
    Q_INVOKABLE void OpenViewEditor();
    Q_INVOKABLE void OpenUDFEditor();
    // TCMETHODTOAPPLY begins with the member access (".Refresh()"); it is evaluated on each
    // notebook meeting TCLOGICALEXPRESSION.
    Q_INVOKABLE void ApplyToNotebooks(const QVariant& tcMethodToApply,
                                      const QVariant& tcLogicalExpression = {});
    // TAFORMS becomes {false} or the notebooks meeting the condition, in row order. A condition
    // that is neither missing, empty nor text leaves it as it was.
    void ScanNotebooksFor(const QVariant& tcLogicalExpression, QVariantList& taForms);
    Q_INVOKABLE QVariantList ScanNotebooksFor(const QVariant& tcLogicalExpression = {});
    Q_INVOKABLE void OpenNewNotebook();
    Q_INVOKABLE void NotebookOpen(const QVariant& tcNotebookType = {}, const QVariant& tnView = {},
                                  const QVariant& tnScreen = {}, const QVariant& tnPortfolio = {},
                                  const QVariant& tnProject = {});
    Q_INVOKABLE void NotebookClose(const QVariant& tnNotebookNumber);
    Q_INVOKABLE void LoadFieldArray();
    Q_INVOKABLE void CalculateCustomFields(const QVariant& tcUdfno = {},
                                           const QVariant& tlCalculateBranch = {});
    Q_INVOKABLE void OpenDialog(const QVariant& tcDialog);
    Q_INVOKABLE void OpenCalculator();

    QObject* oToolbar() const { return m_oToolbar.data(); }
    QObject* oCurrentForm() const { return m_oCurrentForm.data(); }
    void setOCurrentForm(QObject* form) { m_oCurrentForm = form; }
    // The notebook FORM was brought forward by the user: it becomes current.
    void notebookActivated(QObject* form);
    QVariantList aNotebooks() const;
    bool lNotebooksOpen() const { return m_lNotebooksOpen; }
    QObject* oPortfolioEditor() const { return m_oPortfolioEditor.data(); }
    QObject* oScreenEditor() const { return m_oScreenEditor.data(); }
    QObject* oViewEditor() const { return m_oViewEditor.data(); }
    QObject* oUDFEditor() const { return m_oUDFEditor.data(); }
    QObject* oDialog() const { return m_oDialog.data(); }
    QObject* oPrintManager() const { return m_oPrintManager.data(); }
    QObject* oCommonControls() const { return m_oCommonControls.data(); }
    QObject* oCalculator() const { return m_oCalculator.data(); }
    QVariantList aFieldList() const { return m_aFieldList; }
    int nCurrentInstance() const { return m_nCurrentInstance; }

private:
    struct NotebookRow {
        QPointer<QObject> notebook;
        QVariant caption;
        QVariant name;
        QVariant column4;
        QVariant column5;
        bool registered = false;  // until unregistered, even once the notebook is gone
        quint64 activated = 0;    // when it was last brought forward
    };

    bool eventFilter(QObject* watched, QEvent* event) override;
    void watchNotebook(QObject* notebook, size_t row);
    void watchArea();
    void unregisterRow(size_t row);
    // The registered notebook in front: the active one of the main window, else the one brought
    // forward last; null when none is open.
    QObject* notebookInFront() const;
    bool isOpenNotebook(const QObject* notebook) const;
    // Puts FORM back as the current notebook after a scan (nothing when FORM is null).
    void restoreCurrent(QObject* form);
    // Evaluates TEXT over NOTEBOOK as a statement of ROUTINE; false when it failed or the routine
    // is being abandoned.
    bool evaluateOver(errors::Routine& routine, const QString& text, QObject* notebook,
                      QVariant& value);

    void openEditor(QPointer<QObject>& editor, const char* className, const QString& startName);
    void refreshToolbar();
    void requeryToolbarList(const char* list);
    QString toolbarText(const char* list, const QString& otherwise) const;
    static void callIfThere(QObject* object, const char* method, const QVariantList& args = {});

    QPointer<QObject> m_oToolbar;
    QPointer<QObject> m_oCurrentForm;
    int m_nCurrentInstance = 0;
    std::vector<NotebookRow> m_aNotebooks;
    bool m_lNotebooksOpen = false;
    QPointer<QObject> m_oPortfolioEditor, m_oScreenEditor, m_oViewEditor, m_oUDFEditor;
    QPointer<QObject> m_oDialog;
    QPointer<QObject> m_oPrintManager;
    QPointer<QObject> m_oCommonControls;
    QPointer<QObject> m_oCalculator;
    QVariantList m_aFieldList;
    QDate m_dDataMonthly;
    QDate m_dDataWeekly;
    QString m_cCopyrightMessage;
    QString m_cDataMonthlyMessage;
    QString m_cDataWeeklyMessage;
    QString m_cCurrShutDown;
    QVariantList m_currShutDownArgs;
    QString m_cCurrMessage;
    QList<QPointer<QAction>> m_savedMenus;
    QPointer<QMdiArea> m_watchedArea;
    quint64 m_activations = 0;
    bool m_initialised = false;
    int m_generatedNames = 0;
};

// The status-bar line: the three message properties of APP evaluated and joined with blanks.
QString statusLine(const app& application);

}  // namespace screening
