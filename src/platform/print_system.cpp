#include "platform/print_system.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/message_service.h"

namespace platform {

namespace {

std::unique_ptr<PrintSystem>& installed() {
    static std::unique_ptr<PrintSystem> system;
    return system;
}

}  // namespace

PrintSystem& printSystem() {
    static QtPrintSystem builtIn;
    return installed() ? *installed() : builtIn;
}

std::unique_ptr<PrintSystem> setPrintSystem(std::unique_ptr<PrintSystem> system) {
    std::unique_ptr<PrintSystem> previous = std::move(installed());
    installed() = std::move(system);
    return previous;
}

bool printDocument(const QString& docName, const QString& title,
                   const std::function<void(QPagedPaintDevice& pages)>& print) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(docName);
    if (!printSystem().choosePrinter(printer, title)) return false;
    print(printer);
    return true;
}

QStringList QtPrintSystem::installedPrinters() { return QPrinterInfo::availablePrinterNames(); }

bool QtPrintSystem::choosePrinter(QPrinter& printer, const QString& title) {
    if (!displayAvailable()) return messageService().printDialog(title);
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setWindowTitle(title);
    return dialog.exec() == QDialog::Accepted;
}

bool ScriptedPrintSystem::choosePrinter(QPrinter& printer, const QString& title) {
    ++m_dialogs;
    m_lastTitle = title;
    const bool print = m_answers.isEmpty() ? true : m_answers.takeFirst();
    if (print) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_output);
    }
    return print;
}

}  // namespace platform
