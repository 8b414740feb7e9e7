// The printers of the machine and the print dialog, as the operations that print reports use
// them. The program uses the Qt form; tests install ScriptedPrintSystem, whose printer list they
// set and whose "printer" is a PDF file.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPrinter;

namespace platform {

class PrintSystem {
public:
    virtual ~PrintSystem() = default;

    // The names of the installed printers; empty when there is none.
    virtual QStringList installedPrinters() = 0;
    // Shows the print dialog for PRINTER, titled TITLE, and answers true when the user chose to
    // print; PRINTER is then set up as chosen.
    virtual bool choosePrinter(QPrinter& printer, const QString& title) = 0;
};

// The system in force. Never null: until one is installed, the Qt form answers.
PrintSystem& printSystem();
// Installs SYSTEM and answers the one it replaces (null for the built-in Qt form).
std::unique_ptr<PrintSystem> setPrintSystem(std::unique_ptr<PrintSystem> system);

// How an operation prints a document: a high-resolution printer named DOCNAME is set up through
// the print dialog of the system in force, titled TITLE, and PRINT draws the pages on it. False
// (nothing drawn) when the user chose not to print.
bool printDocument(const QString& docName, const QString& title,
                   const std::function<void(QPagedPaintDevice& pages)>& print);

// The printers Qt knows (QPrinterInfo), and its print dialog. Without a display no dialog can
// be shown: the message service's print dialog is asked instead (the console form answers that
// nothing is printed), so nothing waits for a window no one sees.
class QtPrintSystem final : public PrintSystem {
public:
    QStringList installedPrinters() override;
    bool choosePrinter(QPrinter& printer, const QString& title) override;
};

// For tests: the printer list is what the test sets; choosing answers from a queue (true when it
// is empty) and points the printer at a PDF file.
class ScriptedPrintSystem final : public PrintSystem {
public:
    void setPrinters(QStringList names) { m_printers = std::move(names); }
    // Where the chosen "printer" writes: a PDF file.
    void setOutputFile(QString path) { m_output = std::move(path); }
    void answer(bool print) { m_answers.append(print); }

    // How often the dialog was shown, and the title it last had.
    int dialogs() const { return m_dialogs; }
    const QString& lastTitle() const { return m_lastTitle; }

    QStringList installedPrinters() override { return m_printers; }
    bool choosePrinter(QPrinter& printer, const QString& title) override;

private:
    QStringList m_printers;
    QString m_output;
    QList<bool> m_answers;
    int m_dialogs = 0;
    QString m_lastTitle;
};

}  // namespace platform
