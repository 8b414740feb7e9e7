// Tallyrep: the report of the portfolio check. A title, the dates of the installed data from
// SETUP, and one line per untracked entry of the portfolio check's result (portfolio, ticker,
// company identifier), drawn on the pages of the printer the user chose.
#pragma once

#include <QList>
#include <QString>

#include "engine/base/error.h"

class QPagedPaintDevice;

namespace engine {
class WorkArea;
}

namespace utility {

struct TallyLine {
    QString portfolio;
    QString ticker;
    QString companyId;
};

struct TallyReport {
    QString monthDate;  // "" when SETUP has none
    QString weekDate;
    QList<TallyLine> lines;
};

inline constexpr const char* kTallyrepTitle = "Issues not tracked in this edition of Kestrine";

// The report's content: the rows of COMPANY (fields PORTFOLIO, TICKER, COMPANY_ID) in their
// order, and the dates of the first row of SETUP (null: no dates). Both areas are left where
// they were.
engine::Result<TallyReport> readTallyrep(engine::WorkArea& company, engine::WorkArea* setup);

// Lays REPORT out on the printer's PAGES. Error 1643-style failure ("printer not ready") when the
// printer cannot be started.
engine::Status printTallyrep(const TallyReport& report, QPagedPaintDevice& pages);

}  // namespace utility
