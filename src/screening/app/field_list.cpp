#include "screening/app/field_list.h"

#include <QString>
#include <algorithm>
#include <map>
#include <vector>

#include "engine/session/session.h"
#include "engine/session/work_area.h"
#include "engine/table/table.h"
#include "screening/app/table_read.h"

namespace screening {

namespace {

struct FieldRow {
    QString table, field, fullName, type, description;
    QByteArray sortKey;  // compared as stored bytes
    int group = 0;
};

struct TableRow {
    QString file;     // trimmed, upper case as the dictionary holds it
    QString descrip;  // as stored: padded to its width
    bool companyTable = false;
};

QString trimmed(const QString& text) { return text.trimmed(); }

// The query behind the list: the dictionary's tables and fields joined on the file name, in
// group and sort-key order. Kept to this one function so that it can move onto a query layer.
engine::Result<std::vector<FieldRow>> queryFieldRows(engine::Session& session) {
    TableUse filemast(session, "FILEMAST");
    if (!filemast.status().ok()) return filemast.status();
    TableUse datadict(session, "DATADICT");
    if (!datadict.status().ok()) return datadict.status();

    std::vector<TableRow> tables;
    engine::Table& files = filemast.area()->table();
    KES_RETURN_IF_ERROR(forEachRecord(files, [&] {
        tables.push_back({trimmed(textField(files, "FILE")).toUpper(), textField(files, "DESCRIP"),
                          logicalField(files, "VY_COM")});
        return true;
    }));
    std::multimap<QString, std::pair<QString, std::pair<QString, QString>>> fieldsOf;
    engine::Table& fields = datadict.area()->table();
    KES_RETURN_IF_ERROR(forEachRecord(fields, [&] {
        fieldsOf.emplace(trimmed(textField(fields, "FILE")).toUpper(),
                         std::make_pair(trimmed(textField(fields, "FIELD_NAME")),
                                        std::make_pair(trimmed(textField(fields, "VY_TYPE")),
                                                       trimmed(textField(fields, "FIELD_DESC")))));
        return true;
    }));

    std::vector<FieldRow> rows;
    auto addTable = [&](const TableRow& table, int group, const QString& leftOut) {
        rows.push_back({table.file, QString(), QString(), QString(), trimmed(table.descrip),
                        table.descrip.toUpper().toLatin1(), group});
        const auto range = fieldsOf.equal_range(table.file);
        for (auto it = range.first; it != range.second; ++it) {
            const QString& field = it->second.first;
            const QString& description = it->second.second.second;
            if (field.compare(leftOut, Qt::CaseInsensitive) == 0 || description.isEmpty()) continue;
            rows.push_back({table.file, field, table.file + u'.' + field, it->second.second.first,
                            description, (table.descrip + description).toUpper().toLatin1(),
                            group});
        }
    };
    for (const TableRow& table : tables) {
        if (table.file == QLatin1String("VY_MGAVG")) addTable(table, 1, QStringLiteral("INDCODE"));
    }
    for (const TableRow& table : tables) {
        if (table.file == QLatin1String("VY_MGAV2")) addTable(table, 2, QStringLiteral("INDCODE"));
    }
    for (const TableRow& table : tables) {
        if (table.companyTable) addTable(table, 3, QStringLiteral("COMPANY_ID"));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const FieldRow& a, const FieldRow& b) {
        if (a.group != b.group) return a.group < b.group;
        return a.sortKey < b.sortKey;
    });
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
                                      QString::fromLatin1(row.sortKey), row.group});
    }
    return list;
}

}  // namespace screening
