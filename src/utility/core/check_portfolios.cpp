#include "utility/core/check_portfolios.h"

#include <string>
#include <unordered_set>

#include "engine/query/query.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "framework/run_status.h"
#include "platform/message_service.h"
#include "platform/print_system.h"
#include "statements/routine.h"
#include "utility/core/tallyrep.h"
#include "utility/core/text.h"
#include "utility/core/workspace.h"

namespace utility {

namespace {

constexpr const char* kCompany = "Company";
const QString kCr = QStringLiteral("\r");

platform::Answer ask(Workspace& ws, const QString& text, int type) {
    return platform::messageService().messageBox(text, type, QString::fromStdString(ws.caption));
}

// Opens NAME in a free work area unless it is open already; answers its area through AREA.
engine::Status openTable(Workspace& ws, const char* name, engine::WorkArea*& area) {
    area = ws.session.findAlias(name);
    if (area) return {};
    engine::Result<engine::WorkArea*> opened = ws.open(name);
    if (!opened) return opened.status();
    area = *opened;
    return {};
}

std::string trimmedText(engine::Table& t, int field) {
    engine::Result<engine::Value> v = t.value(field);
    if (!v || v->null || v->type != engine::ValueType::Character) return {};
    return std::string(trimmed(v->text));
}

// Marks as deleted every visible PFCOMP row whose company_id occurs in COMPANY.
engine::Status removeUntracked(engine::WorkArea& pfcomp, engine::WorkArea& company) {
    std::unordered_set<std::string> untracked;
    engine::Table& c = company.table();
    engine::Result<int> cid = c.requireField("COMPANY_ID");
    if (!cid) return cid.status();
    for (std::uint32_t r = 1; r <= c.recordCount(); ++r) {
        KES_RETURN_IF_ERROR(c.goTo(r));
        untracked.insert(trimmedText(c, *cid));
    }
    (void)company.goTop();
    engine::Table& p = pfcomp.table();
    engine::Result<int> pid = p.requireField("COMPANY_ID");
    if (!pid) return pid.status();
    KES_RETURN_IF_ERROR(pfcomp.scan({}, [&](engine::WorkArea&) -> engine::Result<bool> {
        if (untracked.count(trimmedText(p, *pid)) != 0) KES_RETURN_IF_ERROR(p.deleteRecord());
        return true;
    }));
    return p.flush();
}

}  // namespace

QString untrackedCountText(int n) {
    return QString::number(n) + QStringLiteral(" issue") +
           (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" in your portfolios ") +
           (n == 1 ? QStringLiteral("is") : QStringLiteral("are")) +
           QStringLiteral(" not tracked in this edition of Kestrine. ");
}

QString reportOffer(int n) {
    return QStringLiteral("Would you like a report of ") +
           (n == 1 ? QStringLiteral("its") : QStringLiteral("their")) + QStringLiteral(" ticker") +
           (n == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" and the portfolios in which they were found?");
}

void CheckPortfolios(Workspace& ws, errors::Routine& r) {
    using platform::Answer;
    using platform::Buttons;
    using platform::DefaultButton;
    using platform::Icon;
    engine::Session& session = ws.session;
    if (!KES_RUN(r, session.closeAll())) return;

    engine::WorkArea* pfcomp = nullptr;
    engine::WorkArea* prtflio = nullptr;
    engine::WorkArea* vyci = nullptr;
    if (!KES_RUN(r, openTable(ws, "PFCOMP", pfcomp))) return;
    if (!KES_RUN(r, openTable(ws, "PRTFLIO", prtflio))) return;
    if (!KES_RUN(r, openTable(ws, "VY_CI", vyci))) return;

    engine::query::Select untracked;
    untracked.from = "PFCOMP";
    untracked.joins = {{"PRTFLIO", "PFCOMP.PFID", "PRTFLIO.PFID"}};
    untracked.notIn = {{"PFCOMP.COMPANY_ID", "VY_CI", "VY_CI.COMPANY_ID"}};
    untracked.columns = {{"PORTFOLIO", "PRTFLIO.PORTFOLIO"},
                         {"SORTEXP", "UPPER(PRTFLIO.PORTFOLIO)"},
                         {"TICKER", "PFCOMP.TICKER"},
                         {"COMPANY_ID", "PFCOMP.COMPANY_ID"}};
    untracked.orderBy = {{"UPPER(PRTFLIO.PORTFOLIO)"}, {"PFCOMP.TICKER"}};
    engine::WorkArea* company = nullptr;
    if (!r.run(
            __LINE__,
            QStringLiteral("SELECT PRTFLIO.portfolio, UPPER(PRTFLIO.portfolio) AS sortexp, "
                           "PFCOMP.ticker, PFCOMP.company_id FROM PFCOMP, PRTFLIO WHERE "
                           "PFCOMP.pfid = PRTFLIO.pfid AND PFCOMP.company_id NOT IN (SELECT "
                           "company_id FROM VY_CI) ORDER BY sortexp, ticker INTO CURSOR Company"),
            [&]() -> engine::Status {
                engine::Result<engine::WorkArea*> c =
                    engine::query::selectInto(session, untracked, kCompany);
                if (!c) return c.status();
                company = *c;
                return {};
            })) {
        return;
    }
    if (!company) return;  // the statement failed and the user chose to go on

    const int n = static_cast<int>(company->table().recordCount());
    if (n == 0) {
        ask(ws,
            QStringLiteral("All issues listed in your portfolios are being tracked in the current "
                           "edition of Kestrine."),
            static_cast<int>(Buttons::Ok) + static_cast<int>(Icon::Information));
        return;
    }

    const QString count = untrackedCountText(n);
    if (!platform::printSystem().installedPrinters().isEmpty()) {
        const Answer answer =
            ask(ws, count + kCr + kCr + reportOffer(n),
                static_cast<int>(Buttons::YesNo) + static_cast<int>(Icon::Question));
        if (answer == Answer::Yes) {
            engine::WorkArea* setup = nullptr;
            if (!KES_RUN(r, openTable(ws, "SETUP", setup))) return;
            TallyReport report;
            if (!r.run(__LINE__, QStringLiteral("REPORT FORM Tallyrep TO PRINTER PROMPT NOCONSOLE"),
                       [&]() -> engine::Status {
                           engine::Result<TallyReport> read = readTallyrep(*company, setup);
                           if (!read) return read.status();
                           engine::Status printed;
                           if (!platform::printDocument(QStringLiteral("Tallyrep"),
                                                        QString::fromStdString(ws.caption),
                                                        [&](QPagedPaintDevice& pages) {
                                                            printed = printTallyrep(*read, pages);
                                                        })) {
                               // Cancelled, or no display to choose one on: the
                               // report asked for was not printed.
                               framework::noteOperationFailed();
                               return {};
                           }
                           return printed;
                       })) {
                return;
            }
        }
    } else {
        ask(ws, count, static_cast<int>(Buttons::Ok) + static_cast<int>(Icon::Exclamation));
    }

    const Answer remove = ask(
        ws,
        QStringLiteral("Would you like to remove from your portfolios the issues not tracked in "
                       "this edition of Kestrine?") +
            kCr + kCr + QStringLiteral("If you select Yes, they will be removed.") + kCr + kCr +
            QStringLiteral(
                "If you select No and attempt to use one of the affected portfolios in a "
                "notebook, these tickers will appear as blank entries in the notebook and may "
                "affect screening results. However, you will be able to return to this utility "
                "and print its report, in case you did not print it before."),
        static_cast<int>(Buttons::YesNo) + static_cast<int>(Icon::Question) +
            static_cast<int>(DefaultButton::Second));
    if (remove == Answer::Yes) {
        bool removed = false;
        if (!r.run(__LINE__,
                   QStringLiteral("DELETE FROM PFCOMP WHERE company_id IN (SELECT company_id "
                                  "FROM Company)"),
                   [&]() -> engine::Status {
                       KES_RETURN_IF_ERROR(removeUntracked(*pfcomp, *company));
                       removed = true;
                       return {};
                   })) {
            return;
        }
        if (!removed) return;
        ask(ws, QStringLiteral("Untracked issues in your porfolios have been removed."),
            static_cast<int>(Buttons::Ok) + static_cast<int>(Icon::Information));
    } else {
        ask(ws, QStringLiteral("Untracked issues in your porfolios have not been removed."),
            static_cast<int>(Buttons::Ok) + static_cast<int>(Icon::Information));
    }
}

}  // namespace utility
