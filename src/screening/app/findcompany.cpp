#include "screening/app/findcompany.h"

#include <QIcon>

#include "engine/index/index.h"
#include "engine/session/session.h"
#include "engine/session/work_area.h"
#include "engine/table/table.h"
#include "framework/expr_resolver.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/meta_access.h"
#include "screening/app/notebook_companies.h"
#include "screening/app/pictures.h"
#include "statements/routine.h"

namespace screening {

KES_REGISTER_CLASS(findcompany, "KestrineBaseClass");

namespace {

constexpr char kRecordList[] = "RecordList";

// The search list, built in SESSION from ROWS of {key, ticker, name}. Kept to this one function
// so that it can move onto a query layer.
engine::Status buildRecordList(engine::Session& session, const QVariantList& rows) {
    if (engine::WorkArea* old = session.findAlias(kRecordList); old && old->used()) {
        KES_RETURN_IF_ERROR(session.closeArea(old->number()));
    }
    const std::vector<engine::FieldSpec> fields = {
        {"PRIMARYKEY", 'C', 8}, {"TICKER", 'C', 6}, {"NAME", 'C', 30}};
    engine::Result<engine::WorkArea*> made = session.createCursor(kRecordList, fields);
    if (!made) return made.status();
    engine::WorkArea& area = *made.value();
    engine::Table& table = area.table();
    for (const QVariant& row : rows) {
        const QVariantList columns = row.toList();
        KES_RETURN_IF_ERROR(table.appendBlank());
        for (int f = 0; f < 3; ++f) {
            engine::Result<engine::Value> value =
                framework::toValue(columns.value(f).toString(), table.fieldCodepage(f));
            if (!value) return value.status();
            KES_RETURN_IF_ERROR(table.setValue(f, *value));
        }
    }
    for (auto [tag, key] : {std::pair{"primarykey", "PRIMARYKEY"}, std::pair{"ticker", "TICKER"},
                            std::pair{"name", "UPPER(NAME)"}}) {
        engine::index::IndexOnOptions options;
        options.key = key;
        options.tag = tag;
        KES_RETURN_IF_ERROR(engine::index::indexOn(area, options));
    }
    return {};
}

}  // namespace

findcompany::findcompany(QWidget* parent) : qelfindrecord(parent) {
    setWindowTitle(QStringLiteral("Find Stock Issue"));
    setWindowIcon(QIcon(picturePath("vy.ico")));
    m_cPrimaryKey = QStringLiteral("company_id");
    m_cSearchAlias = QString::fromLatin1(kRecordList);
    m_cDataEnvironment = QStringLiteral("envFindCompany");
    m_lAttachDataEnvironment = true;
}

int findcompany::GetRecordList(QVariantList& taColumns) {
    QObject* app = framework::globalObject(QStringLiteral("oApp"));
    QObject* current = app ? framework::toObject(app->property("oCurrentForm")) : nullptr;
    auto* notebook = dynamic_cast<NotebookCompanies*>(current);
    QVariantList companies;
    const int count = notebook ? notebook->GetAllActiveCompaniesName(companies) : 0;
    if (count <= 0) return count;
    engine::index::installIndexSupport();
    errors::Routine routine(*this, QStringLiteral("GetRecordList"));
    if (!KES_RUN(routine, buildRecordList(workspace(), companies))) return 0;
    taColumns = {QVariantList{QStringLiteral("Ticker"), QStringLiteral("Ticker"), 52, 5, 5},
                 QVariantList{QStringLiteral("Name"), QStringLiteral("Company Name"), 258, 5, 25}};
    return count;
}

}  // namespace screening
