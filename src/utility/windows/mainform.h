// mainform, class library "KestrineUtilities": the utility window held in goVy_Util. It lists
// the seven operations; the selection shows the operation's description and names the action
// button, which runs the row's method on the window by name. The operations run in the window's
// private workspace; their messages carry the window's caption as title.
#pragma once

#include <QString>
#include <memory>

#include "ui/qelform.h"

namespace ui {
class qeleditbox;
class qellistbox;
class qelcommandbutton;
}  // namespace ui

namespace utility {

class NameScope;
class Reindexer;
class UserFileOperations;
struct Workspace;

class mainform : public ui::qelformtop {
    Q_OBJECT
    Q_PROPERTY(QString cReindexExact READ cReindexExact)
    Q_PROPERTY(QString cReindexDeleted READ cReindexDeleted)
    Q_PROPERTY(QString cReindexUnique READ cReindexUnique)
    Q_PROPERTY(QObject* cReindexDisplayWindow READ cReindexDisplayWindow)

public:
    mainform();
    ~mainform() override;

    bool Init(const QVariantList& args) override;

    // "Reindex all files" and its parts.
    Q_INVOKABLE void Reindex();
    Q_INVOKABLE void ReindexIndividualFile(const QString& tcFile);
    Q_INVOKABLE void ReindexDisplay();
    Q_INVOKABLE void ReindexCleanup();

    // "Check portfolios", the weekly date (flag w), "Load predefined data" and "Calculate all
    // custom fields".
    Q_INVOKABLE void CheckPortfolios();
    Q_INVOKABLE void SetWeeklyDate(const QVariant& tcDateString);
    Q_INVOKABLE void LoadPredefinedData();
    Q_INVOKABLE void CalculateCustomFields();

    QString cReindexExact() const;
    QString cReindexDeleted() const;
    QString cReindexUnique() const;
    QObject* cReindexDisplayWindow() const;

    // "Backup user files", "Restore user files", "Pack user files", and batch flag f.
    Q_INVOKABLE void BackupUserFiles();
    Q_INVOKABLE void BackupUserFilesAutomated();
    Q_INVOKABLE void RestoreUserFiles();
    Q_INVOKABLE void Pack();
    // Batch flag c: every table and tag checked, nothing changed; each problem on standard error
    // and in the error log, and the run fails when there was one.
    Q_INVOKABLE void VerifyFiles();

    // The selected row changed (AnyChange of lstUtilities).
    void selectionChanged();
    // cmdOk pressed: the selected row's method, run on the window.
    void runSelected();

    // The workspace the operations run in.
    Workspace& operationsWorkspace();

private:
    // Brings the workspace up to date with the program's search path and the window's caption.
    void prepareWorkspace();

    ui::qellistbox* m_list = nullptr;
    ui::qeleditbox* m_description = nullptr;
    ui::qelcommandbutton* m_ok = nullptr;
    std::unique_ptr<NameScope> m_names;
    std::unique_ptr<Workspace> m_ws;
    std::unique_ptr<Reindexer> m_reindexer;
    std::unique_ptr<UserFileOperations> m_userFiles;
};

}  // namespace utility
