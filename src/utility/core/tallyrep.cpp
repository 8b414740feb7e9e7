#include "utility/core/tallyrep.h"

#include <QFont>
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>

#include "engine/base/date.h"
#include "engine/session/work_area.h"
#include "engine/table/table.h"
#include "framework/table_text.h"

namespace utility {

namespace {

QString fieldText(engine::Table& t, const char* field) {
    const int index = t.fieldIndex(field);
    if (index < 0) return {};
    engine::Result<engine::Value> v = t.value(index);
    if (!v || v->null || v->type != engine::ValueType::Character) return {};
    return framework::fromTableText(v->text, t.fieldCodepage(index)).trimmed();
}

// MM/DD/YYYY, "" for an empty or missing date.
QString dateText(engine::Table& t, const char* field) {
    engine::Result<engine::Value> v = t.value(field);
    if (!v || v->null || v->type != engine::ValueType::Date || v->integer == 0) return {};
    const engine::CivilDate d = engine::civilFromJulian(v->asJulian());
    return QStringLiteral("%1/%2/%3")
        .arg(d.month, 2, 10, QLatin1Char('0'))
        .arg(d.day, 2, 10, QLatin1Char('0'))
        .arg(d.year, 4, 10, QLatin1Char('0'));
}

// Puts AREA back on the record it was on.
class KeepPosition {
public:
    explicit KeepPosition(engine::WorkArea& area)
        : m_area(area), m_recno(area.recno()), m_eof(area.eof()) {}
    ~KeepPosition() { (void)m_area.moveTo(m_recno, m_eof); }
    KeepPosition(const KeepPosition&) = delete;
    KeepPosition& operator=(const KeepPosition&) = delete;

private:
    engine::WorkArea& m_area;
    std::uint32_t m_recno;
    bool m_eof;
};

}  // namespace

engine::Result<TallyReport> readTallyrep(engine::WorkArea& company, engine::WorkArea* setup) {
    TallyReport report;
    if (setup && setup->used()) {
        KeepPosition keep(*setup);
        engine::Table& s = setup->table();
        KES_RETURN_IF_ERROR(setup->goTop());
        if (!setup->eof()) {
            report.monthDate = dateText(s, "MONTHDATE");
            report.weekDate = dateText(s, "WEEKDATE");
        }
    }
    KeepPosition keep(company);
    engine::Table& c = company.table();
    KES_RETURN_IF_ERROR(company.goTop());
    while (!company.eof()) {
        report.lines.append(
            {fieldText(c, "PORTFOLIO"), fieldText(c, "TICKER"), fieldText(c, "COMPANY_ID")});
        KES_RETURN_IF_ERROR(company.skip(1));
    }
    return report;
}

engine::Status printTallyrep(const TallyReport& report, QPagedPaintDevice& printer) {
    QPainter painter;
    if (!painter.begin(&printer)) return engine::Status::fail(engine::err::kPrinterNotReady);

    const QRect page = painter.viewport();
    // Sizes in the printer's own units, from its resolution.
    const double dpi = printer.logicalDpiY();
    const int margin = static_cast<int>(dpi * 0.6);
    const int left = page.left() + margin;
    const int right = page.right() - margin;
    const int bottom = page.bottom() - margin;

    QFont titleFont(QStringLiteral("Sans Serif"));
    titleFont.setPointSizeF(14);
    titleFont.setBold(true);
    QFont headFont(QStringLiteral("Sans Serif"));
    headFont.setPointSizeF(10);
    headFont.setBold(true);
    QFont bodyFont(QStringLiteral("Sans Serif"));
    bodyFont.setPointSizeF(10);

    // Portfolio, ticker, company identifier.
    const int width = right - left;
    const int columns[] = {left, left + width * 55 / 100, left + width * 75 / 100};
    int y = page.top() + margin;
    int pageNumber = 1;

    auto line = [&](const QFont& font, const QStringList& cells) {
        painter.setFont(font);
        const QFontMetrics metrics(font, &printer);
        y += metrics.ascent();
        for (int i = 0; i < cells.size() && i < 3; ++i) {
            // A line of one cell (title, dates) takes the whole width.
            const int edge =
                i + 1 < 3 && cells.size() > 1 ? columns[i + 1] - metrics.averageCharWidth() : right;
            painter.drawText(columns[i], y,
                             metrics.elidedText(cells[i], Qt::ElideRight, edge - columns[i]));
        }
        y += metrics.descent() + metrics.leading() + metrics.height() / 4;
    };
    auto heading = [&] {
        line(headFont,
             {QStringLiteral("Portfolio"), QStringLiteral("Ticker"), QStringLiteral("Company")});
    };
    auto footer = [&] {
        painter.setFont(bodyFont);
        const QFontMetrics metrics(bodyFont, &printer);
        painter.drawText(QRect(left, bottom, width, metrics.height()), Qt::AlignRight,
                         QStringLiteral("Page %1").arg(pageNumber));
    };

    line(titleFont, {QString::fromLatin1(kTallyrepTitle)});
    QStringList dates;
    if (!report.monthDate.isEmpty()) dates << QStringLiteral("Monthly data: ") + report.monthDate;
    if (!report.weekDate.isEmpty()) dates << QStringLiteral("Weekly data: ") + report.weekDate;
    if (!dates.isEmpty()) line(bodyFont, {dates.join(QStringLiteral("    "))});
    y += QFontMetrics(bodyFont, &printer).height();
    heading();

    const int rowHeight = QFontMetrics(bodyFont, &printer).height() * 5 / 4;
    for (const TallyLine& entry : report.lines) {
        if (y + rowHeight > bottom) {
            footer();
            if (!printer.newPage()) {
                painter.end();
                return engine::Status::fail(engine::err::kPrinterNotReady);
            }
            ++pageNumber;
            y = page.top() + margin;
            heading();
        }
        line(bodyFont, {entry.portfolio, entry.ticker, entry.companyId});
    }
    line(bodyFont, {});
    line(bodyFont, {QStringLiteral("%1 %2")
                        .arg(report.lines.size())
                        .arg(report.lines.size() == 1 ? QStringLiteral("entry")
                                                      : QStringLiteral("entries"))});
    footer();
    if (!painter.end()) return engine::Status::fail(engine::err::kPrinterNotReady);
    return {};
}

}  // namespace utility
