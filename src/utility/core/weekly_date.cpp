#include "utility/core/weekly_date.h"

#include "engine/base/date.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "statements/routine.h"
#include "utility/core/workspace.h"
#include "utility/objects/utilities.h"

namespace utility {

namespace {

// The number the leading digits of TEXT make (ValidateDate has checked that there is one).
int leadingNumber(const QString& text) {
    int n = 0;
    for (QChar c : text) {
        if (!c.isDigit()) break;
        n = n * 10 + c.digitValue();
    }
    return n;
}

}  // namespace

std::optional<int> weeklyDateOf(const QVariant& tcDateString) {
    if (tcDateString.isNull() || tcDateString.typeId() != QMetaType::QString) return std::nullopt;
    const QString word = tcDateString.toString();
    const QString year = word.left(4);
    const QString month = word.mid(4, 2);
    const QString day = word.right(2);
    utility::objects::utilities utilities;
    if (!utilities.ValidateDate(year, month, day)) return std::nullopt;
    const int y = leadingNumber(year);
    const int m = leadingNumber(month);
    const int d = leadingNumber(day);
    // ValidateDate counts every fourth year as a leap year; 29 February 1900 does not exist and
    // would be stored as 1 March.
    if (!engine::isValidDate(y, m, d)) return std::nullopt;
    return engine::julianDay(y, m, d);
}

void SetWeeklyDate(Workspace& ws, errors::Routine& r, const QVariant& tcDateString) {
    engine::Session& session = ws.session;
    if (!KES_RUN(r, session.closeAll())) return;
    const std::optional<int> date = weeklyDateOf(tcDateString);
    if (!date) return;
    engine::WorkArea* setup = nullptr;
    if (!r.run(__LINE__, QStringLiteral("USE SETUP IN 0"), [&]() -> engine::Status {
            engine::Result<engine::WorkArea*> opened = ws.open("SETUP");
            if (!opened) return opened.status();
            setup = *opened;
            return {};
        })) {
        return;
    }
    if (!setup) return;
    const int area = setup->number();
    if (!r.run(__LINE__, QStringLiteral("REPLACE weekdate WITH ldDate IN SETUP"),
               [&]() -> engine::Status {
                   KES_RETURN_IF_ERROR(setup->goTop());
                   if (setup->eof()) return {};
                   KES_RETURN_IF_ERROR(
                       setup->table().setValue("WEEKDATE", engine::Value::date(*date)));
                   return setup->table().flush();
               })) {
        return;
    }
    KES_RUN(r, session.closeArea(area));
}

}  // namespace utility
