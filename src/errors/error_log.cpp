#include "errors/error_log.h"

#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <array>
#include <vector>

#include "engine/base/codepage.h"
#include "engine/base/date.h"
#include "engine/base/value.h"
#include "engine/io/file.h"
#include "engine/session/session.h"
#include "statements/resolution.h"

namespace errors {
namespace {

constexpr int kCreatorWaitMs = 2000;
constexpr int kCreatorPollMs = 5;
// The text log: each writer appends its block whole while it holds this byte of the file
// locked (far past any end the log reaches), so that blocks of two programs never overlap.
constexpr std::uint64_t kTextLogLock = 0x7FFFFFF0;
constexpr int kTextLogWaitMs = 2000;

// Text in CODEPAGE as a log keeps it: a message may hold any character, and what the code page
// has no place for becomes '?' rather than the record being lost.
std::string bytes(const QString& text, int codepage) {
    return engine::text::fromUtf8Lossy(text.toStdString(), codepage);
}

// Cut to WIDTH bytes, whole characters only; the table pads shorter values with blanks.
std::string fieldText(const QString& text, int width, int codepage) {
    std::string b = bytes(text, codepage);
    const engine::text::Letters& letters = engine::text::letters(codepage);
    std::size_t end = 0;
    while (end < b.size()) {
        const std::size_t next =
            end + static_cast<std::size_t>(letters.width(static_cast<unsigned char>(b[end])));
        if (next > static_cast<size_t>(width)) break;
        end = next;
    }
    b.resize(std::min(end, b.size()));
    return b;
}

QString textOf(const QVariant& v) { return isText(v) ? v.toString() : QString(); }

std::int32_t intOf(const QVariant& v) {
    if (!isNumber(v)) return 0;
    const double d = v.toDouble();
    if (d > 2147483647.0 || d < -2147483648.0) return 0;
    return static_cast<std::int32_t>(d);
}

engine::Value dateTimeValue(const QVariant& v) {
    const QDateTime when = v.toDateTime();
    if (!when.isValid()) return engine::Value::dateTime(0);
    const QDate d = when.date();
    const std::int64_t ms = when.time().msecsSinceStartOfDay();
    return engine::Value::dateTime(
        engine::julianDay(d.year(), d.month(), d.day()) * engine::kMsPerDay + ms);
}

// "_" and seven letters or digits, unlikely to clash with an alias in use.
std::string uniqueAlias(engine::Session& session) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (;;) {
        std::string alias = "_";
        for (int i = 0; i < 7; ++i) {
            alias += kChars[QRandomGenerator::global()->bounded(36)];
        }
        if (session.findAlias(alias) == nullptr) return alias;
    }
}

std::vector<engine::FieldSpec> logFields() {
    auto c = [](const char* name, int width) { return engine::FieldSpec{name, 'C', width}; };
    return {
        engine::FieldSpec{"DATETIME", 'T'},
        c("USER", 10),
        engine::FieldSpec{"ERR_NUM", 'I'},
        c("MESSAGE", kLogTextWidth),
        engine::FieldSpec{"LINE", 'I'},
        c("METHOD", kLogTextWidth),
        c("SOURCE", kLogTextWidth),
        c("ALIAS", kLogTextWidth),
        c("TRIGGER", 6),
        c("OTHER1", kLogTextWidth),
        c("OTHER2", kLogTextWidth),
        engine::FieldSpec{"MEMVARS", 'M'},
    };
}

// True when TABLE has every field of the log with its type, so an append cannot stop halfway
// and leave a blank record in a table of some other layout.
bool hasLogLayout(const engine::Table& table) {
    for (const engine::FieldSpec& field : logFields()) {
        const int index = table.fieldIndex(field.name);
        if (index < 0 || table.fields()[static_cast<size_t>(index)].type != field.type)
            return false;
    }
    return true;
}

engine::Status writeRecord(engine::Table& table, const ErrorRow& row, const QString& alias,
                           const QString& memvars) {
    using engine::Value;
    if (!hasLogLayout(table)) return engine::Status::fail(engine::err::kNotATable);
    // The row goes in with every value as one change: a failure leaves no half-written row.
    std::vector<engine::Table::FieldValue> values;
    const auto put = [&](const char* field, Value value) {
        values.emplace_back(table.fieldIndex(field), std::move(value));
    };
    const auto text = [&](const char* field, const QString& value, int width) {
        put(field, Value::character(fieldText(value, width, table.textCodepage())));
    };
    put("DATETIME", dateTimeValue(row[cnAERR_DATETIME]));
    text("USER", textOf(row[cnAERR_USER]), 10);
    put("ERR_NUM", Value::int32(intOf(row[cnAERR_NUMBER])));
    text("MESSAGE", row[cnAERR_MESSAGE].toString(), kLogTextWidth);
    put("LINE", Value::int32(intOf(row[cnAERR_LINE])));
    text("METHOD", row[cnAERR_METHOD].toString(), kLogTextWidth);
    text("SOURCE", textOf(row[cnAERR_SOURCE]), kLogTextWidth);
    text("ALIAS", alias, kLogTextWidth);
    text("TRIGGER", logTrigger(row), 6);
    text("OTHER1", textOf(row[cnAERR_EXTRA1]), kLogTextWidth);
    text("OTHER2", textOf(row[cnAERR_EXTRA2]), kLogTextWidth);
    put("MEMVARS", Value::character(bytes(memvars, table.textCodepage())));
    KES_RETURN_IF_ERROR(table.appendValues(values));
    return table.flush();
}

}  // namespace

QString logAlias(engine::Session& session, const ErrorRow& row) {
    const QVariant& area = row[cnAERR_WORKAREA];
    if (isNullOrEmpty(area)) return QString::fromStdString(session.current().alias());
    if (isNumber(area)) {
        const double n = area.toDouble();
        if (n < 1 || n > engine::Session::kMaxAreas) return {};
        return QString::fromStdString(session.area(static_cast<int>(n)).alias());
    }
    return area.toString();
}

QString logTrigger(const ErrorRow& row) {
    if (row[cnAERR_NUMBER].toInt() != cnERR_TRIGGER_FAILED) return {};
    const QVariant& trigger = row[cnAERR_TRIGGER];
    if (isNullOrEmpty(trigger)) return {};
    const int kind = isNumber(trigger) ? static_cast<int>(trigger.toDouble()) : 0;
    if (kind == 1) return QStringLiteral("Insert");
    if (kind == 2) return QStringLiteral("Update");
    return QStringLiteral("Delete");
}

bool appendToLogTable(engine::Session& session, const QString& file, const ErrorRow& row,
                      const QString& memvars) {
    const QString alias = logAlias(session, row);
    const std::string name = file.toStdString();
    engine::Result<std::string> path = session.resolveTablePath(name);
    std::string tablePath;
    if (path.ok()) {
        tablePath = *path;
    } else {
        tablePath = name;
        const std::vector<engine::FieldSpec> fields = logFields();
        engine::CreateOptions options;
        options.overwrite = false;
        auto created = engine::Table::create(tablePath, fields, options);
        if (!created.ok()) {
            // Another process may have created it a moment ago.
            if (!session.resolveTablePath(name).ok()) return false;
        } else if (!(*created)->close().ok()) {
            return false;
        }
    }
    engine::UseOptions use;
    use.alias = uniqueAlias(session);
    use.exclusive = 0;
    use.area = -1;  // a free area; the selection stays where it is
    const int selected = session.selected();
    auto area = session.use(tablePath, use);
    // The process that created the table holds it exclusively until it has written it; the file
    // can already be there, still empty, when this process looks for it, so wait for the
    // creator whether or not this process tried to create it too.
    for (int waited = 0; !area.ok() && waited < kCreatorWaitMs; waited += kCreatorPollMs) {
        const int number = area.error().number;
        if (number != engine::err::kFileInUseByAnother && number != engine::err::kNotATable) break;
        QThread::msleep(kCreatorPollMs);
        area = session.use(tablePath, use);
    }
    if (!area.ok()) {
        (void)session.select(selected);
        return false;
    }
    const int number = (*area)->number();
    const bool written = writeRecord((*area)->table(), row, alias, memvars).ok();
    (void)session.closeArea(number);
    (void)session.select(selected);
    return written;
}

QString dateTimeText(const QDateTime& when) {
    if (!when.isValid()) return {};
    return QLocale::c().toString(when, QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));
}

QString logTextBlock(const ErrorRow& row) {
    const QString crlf = QStringLiteral("\r\n");
    const auto number = [](const QVariant& v) {
        return QString::number(static_cast<qlonglong>(v.toDouble()));
    };
    QString out;
    out += ccMSG_ERROR_NUM + number(row[cnAERR_NUMBER]) + crlf;
    out += ccMSG_MESSAGE + row[cnAERR_MESSAGE].toString() + crlf;
    out += ccMSG_LINE_NUM + number(row[cnAERR_LINE]) + crlf;
    out += ccMSG_METHOD + row[cnAERR_METHOD].toString() + crlf;
    const QVariant& object = row[cnAERR_OBJECT];
    if (!isNullOrEmpty(object) &&
        !row[cnAERR_MESSAGE].toString().contains(object.toString(), Qt::CaseSensitive)) {
        out += ccMSG_OBJECT + object.toString() + crlf;
    }
    if (!isNullOrEmpty(row[cnAERR_SOURCE])) {
        out += ccMSG_CODE + row[cnAERR_SOURCE].toString() + crlf;
    }
    const QVariant& area = row[cnAERR_WORKAREA];
    if (!isNullOrEmpty(area)) {
        if (isNumber(area)) {
            out += ccMSG_WORKAREA + number(area) + crlf;
        } else {
            out += ccMSG_OLESERVER + area.toString() + crlf;
        }
    }
    const QVariant& trigger = row[cnAERR_TRIGGER];
    if (!isNullOrEmpty(trigger)) {
        out += ccMSG_TRIGGER + (isNumber(trigger) ? number(trigger) : trigger.toString()) + crlf;
    }
    for (int entry : {cnAERR_EXTRA1, cnAERR_EXTRA2}) {
        const QVariant& extra = row[entry];
        if (isText(extra) && !extra.toString().isEmpty()) {
            out += ccMSG_OTHER_INFO + extra.toString() + crlf;
        }
    }
    out += ccMSG_DATETIME + dateTimeText(row[cnAERR_DATETIME].toDateTime()) + crlf;
    out += ccMSG_USER + row[cnAERR_USER].toString() + crlf;
    out += crlf;
    return out;
}

bool appendToLogText(const QString& file, const ErrorRow& row) {
    {
        QFile create(file);  // made when missing; an existing log is left as it is
        if (!create.open(QIODevice::ReadWrite)) return false;
    }
    engine::Result<engine::io::File> log =
        engine::io::File::open(file.toStdString(), engine::io::Access::ReadWrite);
    if (!log) return false;
    bool locked = false;
    for (int waited = 0; waited <= kTextLogWaitMs; waited += kCreatorPollMs) {
        engine::Result<bool> got = log->tryLock(kTextLogLock, 1, engine::io::LockKind::Exclusive);
        if (!got) return false;
        if ((locked = *got)) break;
        QThread::msleep(kCreatorPollMs);
    }
    if (!locked) return false;
    const QByteArray block =
        QByteArray::fromStdString(bytes(logTextBlock(row), engine::text::sessionCodepage()));
    engine::Result<std::uint64_t> end = log->size();
    const bool written =
        end.ok() && log->writeAt(*end, std::span<const std::uint8_t>(
                                           reinterpret_cast<const std::uint8_t*>(block.constData()),
                                           static_cast<std::size_t>(block.size())))
                        .ok();
    (void)log->unlock(kTextLogLock, 1);
    return written;
}

}  // namespace errors
