#include "utility/windows/reindex_window.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QVBoxLayout>

#include "framework/main_window.h"
#include "platform/message_service.h"

namespace utility {

ReindexWindow::ReindexWindow(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("reindex"));
    // A panel border: a raised bevel two pixels wide, light above and left, dark below and right.
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(2);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    if (!parent) setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);

    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFont(font);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(0);
    m_rows.assign(kRows, std::string());
    for (int i = 0; i < kRows; ++i) {
        auto* label = new QLabel(this);
        label->setFont(font);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        m_labels.push_back(label);
    }
    const QFontMetrics metrics(font);
    // 45 columns wide, 5.5 rows high, inside the border.
    setFixedSize(
        metrics.horizontalAdvance(QString(kColumns, QLatin1Char('M'))) + 12 + 2 * lineWidth(),
        metrics.lineSpacing() * 11 / 2 + 8 + 2 * lineWidth());
    QFrame::hide();
}

void ReindexWindow::centre() {
    QWidget* host = parentWidget();
    QRect area = host ? host->rect() : QRect();
    if (!area.isValid()) return;
    move(area.center() - rect().center());
}

void ReindexWindow::show() {
    centre();
    QFrame::show();
    raise();
    activateWindow();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ReindexWindow::hide() { QFrame::hide(); }

void ReindexWindow::clear(int fromRow) {
    for (int r = std::max(0, fromRow); r < kRows; ++r) {
        m_rows[static_cast<std::size_t>(r)].clear();
        render(r);
    }
}

void ReindexWindow::write(int row, int column, std::string_view text) {
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return;
    std::string& line = m_rows[static_cast<std::size_t>(row)];
    const std::size_t col = static_cast<std::size_t>(column);
    if (line.size() < col) line.resize(col, ' ');
    line.replace(col, std::min(text.size(), line.size() - col), text);
    if (line.size() > static_cast<std::size_t>(kColumns)) line.resize(kColumns);
    render(row);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ReindexWindow::talk(std::string_view line) {
    m_rows[3].assign(line.substr(0, kColumns));
    render(3);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

std::string ReindexWindow::rowText(int row) const {
    return row >= 0 && row < kRows ? m_rows[static_cast<std::size_t>(row)] : std::string();
}

void ReindexWindow::render(int row) {
    m_labels[static_cast<std::size_t>(row)]->setText(
        QString::fromStdString(m_rows[static_cast<std::size_t>(row)]));
}

std::unique_ptr<ReindexProgress> makeReindexProgress() {
    if (!platform::displayAvailable() ||
        !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return std::make_unique<NullReindexProgress>();
    }
    QWidget* host = framework::mainWindow();
    if (auto* main = qobject_cast<QMainWindow*>(host); main && main->centralWidget()) {
        host = main->centralWidget();
    }
    return std::make_unique<ReindexWindow>(host);
}

}  // namespace utility
