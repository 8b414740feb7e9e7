#include "platform/help.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <cstdio>

#include "platform/message_service.h"

namespace platform {

namespace {

// The help in a window of its own, reused from call to call.
class BrowserViewer final : public HelpViewer {
public:
    ~BrowserViewer() override { delete m_browser.data(); }
    void show(const QString& file, const QString& anchor) override {
        if (!m_browser) {
            m_browser = new QTextBrowser;
            m_browser->setAttribute(Qt::WA_DeleteOnClose, false);
            m_browser->setWindowTitle(QStringLiteral("Kestrine Help"));
            m_browser->resize(560, 480);
        }
        QUrl url = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
        if (!anchor.isEmpty()) url.setFragment(anchor);
        m_browser->setSource(url);
        if (!anchor.isEmpty()) m_browser->scrollToAnchor(anchor);
        m_browser->show();
        m_browser->raise();
        m_browser->activateWindow();
    }

private:
    QPointer<QTextBrowser> m_browser;
};

class ConsoleViewer final : public HelpViewer {
public:
    void show(const QString& file, const QString& anchor) override {
        std::fprintf(stderr, "Help: %s%s%s (no display)\n", qPrintable(file),
                     anchor.isEmpty() ? "" : "#", qPrintable(anchor));
    }
};

std::unique_ptr<HelpViewer>& installed() {
    static std::unique_ptr<HelpViewer> viewer;
    return viewer;
}

HelpViewer& viewer() {
    std::unique_ptr<HelpViewer>& current = installed();
    if (!current) {
        if (displayAvailable()) {
            current = std::make_unique<BrowserViewer>();
        } else {
            current = std::make_unique<ConsoleViewer>();
        }
    }
    return *current;
}

QString& configuredFile() {
    static QString file;
    return file;
}

}  // namespace

std::unique_ptr<HelpViewer> setHelpViewer(std::unique_ptr<HelpViewer> next) {
    std::unique_ptr<HelpViewer> previous = std::move(installed());
    installed() = std::move(next);
    return previous;
}

void setHelpFile(const QString& path) { configuredFile() = path; }

QString helpFile() {
    if (!configuredFile().isEmpty()) return configuredFile();
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("kestrine-help.html"));
}

QString topicAnchor(const QString& html, std::optional<int> topic) {
    if (!topic) return {};
    const QString anchor = QStringLiteral("topic-%1").arg(*topic);
    const bool present = html.contains(QStringLiteral("name=\"%1\"").arg(anchor)) ||
                         html.contains(QStringLiteral("id=\"%1\"").arg(anchor));
    return present ? anchor : QString();
}

bool showHelp(std::optional<int> topic) {
    const QString file = helpFile();
    QFile help(file);
    if (!QFileInfo(file).isFile() || !help.open(QIODevice::ReadOnly)) {
        messageService().messageBox(
            QStringLiteral("The help file %1 could not be found. Help is not available.")
                .arg(QDir::toNativeSeparators(file)),
            48, QStringLiteral("Help"));
        return false;
    }
    const QString html = QString::fromUtf8(help.readAll());
    viewer().show(file, topicAnchor(html, topic));
    return true;
}

}  // namespace platform
