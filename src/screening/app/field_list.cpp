#include "screening/app/field_list.h"

#include <QString>
#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

#include "engine/query/query.h"
#include "engine/session/session.h"
#include "engine/session/work_area.h"
#include "engine/table/table.h"
#include "framework/table_text.h"
#include "screening/app/table_read.h"

namespace screening {

namespace {

struct FieldRow {
    QString table, field, fullName, type, description;
    QByteArray sortKey;  // compared as stored bytes
    int group = 0;
};

// The heading rows and the field rows of one group, each in sort-key order, merged into ROWS.
// A heading's key is its table's padded description and a field's key starts with it, so a
// heading always comes before its table's fields.
engine::Status addGroup(engine::Session& session, const std::string& tables, const char* leftOut,
                        int group, std::vector<FieldRow>& rows) {
    static constexpr const char* kFile = "UPPER(ALLTRIM(FILEMAST.FILE))";
    std::vector<FieldRow> headings;
    engine::query::Select heads;
    heads.from = "FILEMAST";
    heads.where = tables;
    heads.columns = {
        {"FILE", kFile}, {"DESCRIP", "FILEMAST.DESCRIP"}, {"SORTKEY", "UPPER(FILEMAST.DESCRIP)"}};
    heads.orderBy = {{"UPPER(FILEMAST.DESCRIP)"}};
    KES_RETURN_IF_ERROR(readQuery(session, heads, [&](const engine::Table& t) {
        headings.push_back({trimmedTextField(t, "FILE"), QString(), QString(), QString(),
                            textField(t, "DESCRIP").trimmed(), storedText(t, "SORTKEY"), group});
    }));

    std::vector<FieldRow> fields;
    engine::query::Select described;
    described.from = "FILEMAST";
    described.joins = {{"DATADICT", kFile, "UPPER(ALLTRIM(DATADICT.FILE))"}};
    described.where = "(" + tables + ") AND !(UPPER(ALLTRIM(DATADICT.FIELD_NAME)) == \"" + leftOut +
                      "\") AND !EMPTY(DATADICT.FIELD_DESC)";
    const std::string key = "UPPER(FILEMAST.DESCRIP + ALLTRIM(DATADICT.FIELD_DESC))";
    described.columns = {{"FILE", kFile},
                         {"FIELD", "ALLTRIM(DATADICT.FIELD_NAME)"},
                         {"TYPE", "ALLTRIM(DATADICT.VY_TYPE)"},
                         {"DESC", "ALLTRIM(DATADICT.FIELD_DESC)"},
                         {"SORTKEY", key}};
    described.orderBy = {{key}};
    KES_RETURN_IF_ERROR(readQuery(session, described, [&](const engine::Table& t) {
        const QString file = trimmedTextField(t, "FILE");
        const QString field = trimmedTextField(t, "FIELD");
        fields.push_back({file, field, file + u'.' + field, trimmedTextField(t, "TYPE"),
                          trimmedTextField(t, "DESC"), storedText(t, "SORTKEY", true), group});
    }));

    std::merge(headings.begin(), headings.end(), fields.begin(), fields.end(),
               std::back_inserter(rows),
               [](const FieldRow& a, const FieldRow& b) { return a.sortKey < b.sortKey; });
    return {};
}

// The query behind the list: the dictionary's tables and fields joined on the file name, group
// by group in sort-key order.
engine::Result<std::vector<FieldRow>> queryFieldRows(engine::Session& session) {
    TableUse filemast(session, "FILEMAST");
    if (!filemast.status().ok()) return filemast.status();
    TableUse datadict(session, "DATADICT");
    if (!datadict.status().ok()) return datadict.status();

    QueryScope scope(session);
    std::vector<FieldRow> rows;
    KES_RETURN_IF_ERROR(
        addGroup(session, "UPPER(ALLTRIM(FILEMAST.FILE)) == \"VY_MGAVG\"", "INDCODE", 1, rows));
    KES_RETURN_IF_ERROR(
        addGroup(session, "UPPER(ALLTRIM(FILEMAST.FILE)) == \"VY_MGAV2\"", "INDCODE", 2, rows));
    KES_RETURN_IF_ERROR(addGroup(session, "FILEMAST.VY_COM", "COMPANY_ID", 3, rows));
    return rows;
}

QVariantList fixedRow(const char* table, const char* field, const char* type,
                      const char* description) {
    return {QString::fromLatin1(table),
            QString::fromLatin1(field),
            QString::fromLatin1(table),
            QString::fromLatin1(type),
            QString::fromLatin1(description),
            false,
            false};
}

}  // namespace

engine::Result<QVariantList> loadFieldList(engine::Session& session) {
    engine::Result<std::vector<FieldRow>> rows = queryFieldRows(session);
    if (!rows) return rows.status();
    QVariantList list;
    if (rows.value().empty()) return list;
    list << QVariant(fixedRow("AVERAGES", "", "", "Averages"))
         << QVariant(fixedRow("AVERAGES", "UNIVERSAL", "N", "Universal"))
         << QVariant(fixedRow("MEDIANS", "", "", "Medians"))
         << QVariant(fixedRow("MEDIANS", "SECTOR", "N", "Sector"))
         << QVariant(fixedRow("MEDIANS", "INDUSTRY", "N", "Industry"))
         << QVariant(fixedRow("MEDIANS", "UNIVERSAL", "N", "Universal"));
    for (const FieldRow& row : rows.value()) {
        list << QVariant(QVariantList{row.table, row.field, row.fullName, row.type, row.description,
                                      framework::fromTableText(row.sortKey.toStdString()),
                                      row.group});
    }
    return list;
}

}  // namespace screening
