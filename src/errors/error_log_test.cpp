#include "errors/error_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "engine/session/session.h"
#include "engine/table/table.h"

namespace errors {
namespace {

// Runs each test in a fresh current directory, where the log is created.
class ErrorLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    }
    void TearDown() override { QDir::setCurrent(m_previous); }

    static ErrorRow row(int number, const QString& message, const QString& method, int line) {
        ErrorRow r;
        r[cnAERR_NUMBER] = number;
        r[cnAERR_MESSAGE] = message;
        r[cnAERR_METHOD] = method;
        r[cnAERR_LINE] = line;
        r[cnAERR_DATETIME] = QDateTime(QDate(2026, 12, 22), QTime(3, 4, 5));
        return r;
    }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_dir;
    QString m_previous;
};

// What python3-dbfread reads from the log: the field list and every record.
QJsonObject readWithDbfread(const QString& dbf) {
    const char* script = R"(
import json, sys
from dbfread import DBF
t = DBF(sys.argv[1], char_decode_errors='replace')
fields = [[f.name, f.type, f.length] for f in t.fields]
recs = []
for r in t:
    recs.append({k: (v.isoformat() if hasattr(v, 'isoformat') else v) for k, v in r.items()})
print(json.dumps({'fields': fields, 'records': recs}))
)";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QString::fromLatin1(script), dbf});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

TEST_F(ErrorLogTest, FirstErrorCreatesTheTableLaterOnesAppend) {
    engine::Session session(engine::Session::Kind::Default);
    ASSERT_FALSE(QFile::exists(path("ERRORLOG.DBF")));

    ErrorRow first = row(12, QString(140, u'm') + "END", "frmMain.txtName.Valid", 17);
    first[cnAERR_SOURCE] = "x = lcNoSuch";
    first[cnAERR_WORKAREA] = "Excel.Application";  // an automation server's name
    first[cnAERR_TRIGGER] = 2;                     // not the trigger error: logged blank
    first[cnAERR_EXTRA1] = "extra one";
    first[cnAERR_EXTRA2] = 5;  // not text: blank
    ASSERT_TRUE(appendToLogTable(session, "ERRORLOG.DBF", first, "GOAPP  Pub  O  App\r\n"));
    EXPECT_TRUE(QFile::exists(path("ERRORLOG.DBF")));
    EXPECT_TRUE(QFile::exists(path("ERRORLOG.FPT")) || QFile::exists(path("ERRORLOG.fpt")));

    ErrorRow second = row(cnERR_TRIGGER_FAILED, "Trigger failed.", "PROCEDURE SAVE save.cpp", 3);
    second[cnAERR_TRIGGER] = 2;
    ASSERT_TRUE(appendToLogTable(session, "ERRORLOG.DBF", second, QString()));
    // The log is closed again and nothing is left selected or open.
    EXPECT_TRUE(session.usedAreas().empty());

    // Read back by our engine.
    auto table = engine::Table::open(path("ERRORLOG.DBF").toStdString(), {false, true});
    ASSERT_TRUE(table.ok()) << table.error().message;
    engine::Table& t = **table;
    EXPECT_EQ(t.variant(), engine::TableVariant::Newer);
    ASSERT_EQ(t.recordCount(), 2u);
    const char* names[] = {"DATETIME", "USER",  "ERR_NUM", "MESSAGE", "LINE",   "METHOD",
                           "SOURCE",   "ALIAS", "TRIGGER", "OTHER1",  "OTHER2", "MEMVARS"};
    const char types[] = {'T', 'C', 'I', 'C', 'I', 'C', 'C', 'C', 'C', 'C', 'C', 'M'};
    const int widths[] = {8, 10, 4, 128, 4, 128, 128, 128, 6, 128, 128, 4};
    ASSERT_EQ(t.fieldCount(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(t.fields()[static_cast<size_t>(i)].name, names[i]);
        EXPECT_EQ(t.fields()[static_cast<size_t>(i)].type, types[i]) << names[i];
        EXPECT_EQ(t.fields()[static_cast<size_t>(i)].length, widths[i]) << names[i];
    }
    ASSERT_TRUE(t.goTo(1).ok());
    EXPECT_EQ(t.value("ERR_NUM")->integer, 12);
    EXPECT_EQ(t.value("LINE")->integer, 17);
    EXPECT_EQ(t.value("MESSAGE")->text, std::string(128, 'm'));
    EXPECT_EQ(t.value("ALIAS")->text, "Excel.Application" + std::string(128 - 17, ' '));
    EXPECT_EQ(t.value("TRIGGER")->text, "      ");
    EXPECT_EQ(t.value("USER")->text, std::string(10, ' '));
    EXPECT_EQ(t.value("MEMVARS")->text, "GOAPP  Pub  O  App\r\n");
    ASSERT_TRUE(t.goTo(2).ok());
    EXPECT_EQ(t.value("TRIGGER")->text, "Update");
    EXPECT_EQ(t.value("ERR_NUM")->integer, 1539);

    // Read back by an independent reader.
    const QJsonObject read = readWithDbfread(path("ERRORLOG.DBF"));
    const QJsonArray fields = read["fields"].toArray();
    ASSERT_EQ(fields.size(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(fields[i].toArray()[0].toString().toStdString(), names[i]);
        EXPECT_EQ(fields[i].toArray()[2].toInt(), widths[i]) << names[i];
    }
    const QJsonArray records = read["records"].toArray();
    ASSERT_EQ(records.size(), 2);
    const QJsonObject r1 = records[0].toObject();
    EXPECT_EQ(r1["DATETIME"].toString(), "2026-12-22T03:04:05");
    EXPECT_EQ(r1["USER"].toString(), "");
    EXPECT_EQ(r1["ERR_NUM"].toInt(), 12);
    EXPECT_EQ(r1["MESSAGE"].toString().size(), 128);
    EXPECT_EQ(r1["LINE"].toInt(), 17);
    EXPECT_EQ(r1["METHOD"].toString(), "frmMain.txtName.Valid");
    EXPECT_EQ(r1["SOURCE"].toString(), "x = lcNoSuch");
    EXPECT_EQ(r1["ALIAS"].toString(), "Excel.Application");
    EXPECT_EQ(r1["TRIGGER"].toString(), "");
    EXPECT_EQ(r1["OTHER1"].toString(), "extra one");
    EXPECT_EQ(r1["OTHER2"].toString(), "");
    EXPECT_EQ(r1["MEMVARS"].toString(), "GOAPP  Pub  O  App\r\n");
    const QJsonObject r2 = records[1].toObject();
    EXPECT_EQ(r2["TRIGGER"].toString(), "Update");
    EXPECT_EQ(r2["SOURCE"].toString(), "");
    EXPECT_EQ(r2["METHOD"].toString(), "PROCEDURE SAVE save.cpp");
}

// A message holds any character: what the log's code page has is kept as the code page has it,
// the rest is '?', and the record is written either way.
TEST_F(ErrorLogTest, MessagesAreKeptInTheLogsCodePage) {
    engine::Session session(engine::Session::Kind::Default);
    ASSERT_TRUE(appendToLogTable(session, "ERRORLOG.DBF",
                                 row(1, QStringLiteral("File 'Müller €.dbf' / Łódź"), "m", 1),
                                 QString()));
    auto table = engine::Table::open(path("ERRORLOG.DBF").toStdString(), {false, true});
    ASSERT_TRUE(table.ok()) << table.error().message;
    ASSERT_EQ((*table)->textCodepage(), 1252);
    ASSERT_TRUE((*table)->goTo(1).ok());
    std::string message = (*table)->value("MESSAGE")->text;
    message.erase(message.find_last_not_of(' ') + 1);
    EXPECT_EQ(message,
              "File 'M\xFCller \x80.dbf' / ?\xF3"
              "d?");
}

TEST_F(ErrorLogTest, AliasAndTriggerRules) {
    engine::Session session(engine::Session::Kind::Default);
    {
        auto t = engine::Table::create(path("orders.dbf").toStdString(),
                                       std::vector<engine::FieldSpec>{{"ID", 'I'}});
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE((*t)->close().ok());
    }
    engine::UseOptions use;
    use.area = 3;
    ASSERT_TRUE(session.use(path("orders.dbf").toStdString(), use).ok());
    ASSERT_TRUE(session.select(3).ok());

    ErrorRow r = row(9, "Data type mismatch.", "m", 1);
    EXPECT_EQ(logAlias(session, r), "ORDERS");  // empty entry 4: the selected area
    r[cnAERR_WORKAREA] = 3;
    ASSERT_TRUE(session.select(1).ok());
    EXPECT_EQ(logAlias(session, r), "ORDERS");  // a number: that area
    r[cnAERR_WORKAREA] = 40000;
    EXPECT_EQ(logAlias(session, r), "");  // out of range: no alias, no crash
    r[cnAERR_WORKAREA] = "Word.Application";
    EXPECT_EQ(logAlias(session, r), "Word.Application");

    struct Case {
        int number;
        QVariant trigger;
        const char* expected;
    };
    const Case cases[] = {
        {cnERR_TRIGGER_FAILED, 1, "Insert"},
        {cnERR_TRIGGER_FAILED, 2, "Update"},
        {cnERR_TRIGGER_FAILED, 3, "Delete"},
        {cnERR_TRIGGER_FAILED, 7, "Delete"},
        {cnERR_TRIGGER_FAILED, QVariant(), ""},
        {cnERR_TRIGGER_FAILED, QString(), ""},
        {12, 2, ""},
    };
    for (const Case& c : cases) {
        ErrorRow t = row(c.number, "x", "m", 1);
        t[cnAERR_TRIGGER] = c.trigger;
        EXPECT_EQ(logTrigger(t), c.expected)
            << c.number << " " << c.trigger.toString().toStdString();
    }
    // Logging leaves the selected work area where it was.
    ASSERT_TRUE(session.select(3).ok());
    ASSERT_TRUE(appendToLogTable(session, "ERRORLOG.DBF", row(1, "x", "m", 1), {}));
    EXPECT_EQ(session.selected(), 3);
    EXPECT_EQ(session.current().alias(), "ORDERS");
}

TEST_F(ErrorLogTest, UnopenableLogIsNotLogged) {
    engine::Session session(engine::Session::Kind::Default);
    QFile junk(path("ERRORLOG.DBF"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a table at all");
    junk.close();
    EXPECT_FALSE(appendToLogTable(session, "ERRORLOG.DBF", row(1, "x", "m", 1), {}));
    EXPECT_TRUE(session.usedAreas().empty());
    EXPECT_FALSE(appendToLogTable(session, "nodir/sub/ERRORLOG.DBF", row(1, "x", "m", 1), {}));

    // A table of another layout under the log's name is left untouched.
    ASSERT_TRUE(QFile::remove(path("ERRORLOG.DBF")));
    {
        auto t = engine::Table::create(path("ERRORLOG.DBF").toStdString(),
                                       std::vector<engine::FieldSpec>{{"MESSAGE", 'C', 20}});
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE((*t)->close().ok());
    }
    EXPECT_FALSE(appendToLogTable(session, "ERRORLOG.DBF", row(1, "x", "m", 1), {}));
    auto t = engine::Table::open(path("ERRORLOG.DBF").toStdString(), {false, true});
    ASSERT_TRUE(t.ok());
    EXPECT_EQ((*t)->recordCount(), 0u);
    EXPECT_TRUE(session.usedAreas().empty());
}

// Two processes logging their first errors at the same moment both create the log: one wins,
// the other waits for it and appends.
TEST_F(ErrorLogTest, TwoProcessesCreatingTheLogAtOnce) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            char start = 0;
            if (read(go[0], &start, 1) != 1) _exit(2);
            engine::Session session(engine::Session::Kind::Default);
            const bool ok =
                appendToLogTable(session, "ERRORLOG.DBF", row(100 + c, "m", "m", 0), {});
            _exit(ok ? 0 : 1);
        }
    }
    const char start[2] = {1, 1};
    ASSERT_EQ(write(go[1], start, 2), 2);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    close(go[0]);
    close(go[1]);
    auto table = engine::Table::open(path("ERRORLOG.DBF").toStdString(), {false, true});
    ASSERT_TRUE(table.ok());
    EXPECT_EQ((*table)->recordCount(), 2u);
}

// Two processes logging at the same time lose no record.
TEST_F(ErrorLogTest, TwoProcessesLoggingAtOnce) {
    constexpr int kEach = 40;
    {
        engine::Session session(engine::Session::Kind::Default);
        ASSERT_TRUE(appendToLogTable(session, "ERRORLOG.DBF", row(0, "start", "m", 0), {}));
    }
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            engine::Session session(engine::Session::Kind::Default);
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                const QString memo = QStringLiteral("child %1 record %2").arg(c).arg(i);
                if (!appendToLogTable(session, "ERRORLOG.DBF", row(100 + c, memo, "m", i), memo)) {
                    ++failures;
                }
            }
            _exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto table = engine::Table::open(path("ERRORLOG.DBF").toStdString(), {false, true});
    ASSERT_TRUE(table.ok());
    engine::Table& t = **table;
    ASSERT_EQ(t.recordCount(), 1u + 2 * kEach);
    int seen[2][kEach] = {};
    for (std::uint32_t n = 2; n <= t.recordCount(); ++n) {
        ASSERT_TRUE(t.goTo(n).ok());
        const int child = static_cast<int>(t.value("ERR_NUM")->integer) - 100;
        const int line = static_cast<int>(t.value("LINE")->integer);
        ASSERT_TRUE(child == 0 || child == 1) << n;
        ASSERT_TRUE(line >= 0 && line < kEach) << n;
        ++seen[child][line];
        EXPECT_EQ(t.value("MEMVARS")->text,
                  QStringLiteral("child %1 record %2").arg(child).arg(line).toStdString());
    }
    for (auto& child : seen) {
        for (int count : child) EXPECT_EQ(count, 1);
    }
}

// Two processes writing the text log at the same time: every block arrives whole.
TEST_F(ErrorLogTest, TwoProcessesWritingTheTextLogAtOnce) {
    constexpr int kEach = 200;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                if (!appendToLogText("errors.txt", row(100 + c, "child", "m", i))) ++failures;
            }
            _exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    QFile f(path("errors.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(f.readAll());
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kEach; ++i) {
            EXPECT_EQ(text.count(logTextBlock(row(100 + c, "child", "m", i))), 1) << c << " " << i;
        }
    }
    EXPECT_EQ(text.count(QStringLiteral("Error #: ")), 2 * kEach);
}

TEST_F(ErrorLogTest, TextLog) {
    ErrorRow full = row(1539, "Trigger failed for 'ORDERS'.", "frm.Save", 12);
    full[cnAERR_OBJECT] = "CUSTOMER";  // not within the message: listed
    full[cnAERR_WORKAREA] = 4;
    full[cnAERR_TRIGGER] = 2;
    full[cnAERR_EXTRA1] = "first";
    full[cnAERR_EXTRA2] = "second";
    full[cnAERR_SOURCE] = "REPLACE x WITH 1";
    EXPECT_EQ(logTextBlock(full),
              "Error #: 1539\r\nMessage: Trigger failed for 'ORDERS'.\r\nLine: 12\r\n"
              "Method: frm.Save\r\nObject: CUSTOMER\r\nCode: REPLACE x WITH 1\r\n"
              "Work area: 4\r\nTrigger: 2\r\nOther information: first\r\n"
              "Other information: second\r\nDate/time: 12/22/2026 03:04:05 AM\r\nUser: \r\n\r\n");

    ErrorRow bare = row(12, "Variable 'LCX' is not found.", "PROCEDURE P p.cpp", 3);
    bare[cnAERR_OBJECT] = "LCX";  // within the message: left out
    bare[cnAERR_WORKAREA] = "Excel.Application";
    bare[cnAERR_EXTRA1] = 5;  // not text: left out
    EXPECT_EQ(logTextBlock(bare),
              "Error #: 12\r\nMessage: Variable 'LCX' is not found.\r\nLine: 3\r\n"
              "Method: PROCEDURE P p.cpp\r\nAutomation server: Excel.Application\r\n"
              "Date/time: 12/22/2026 03:04:05 AM\r\nUser: \r\n\r\n");

    ASSERT_TRUE(appendToLogText("errors.txt", bare));
    ASSERT_TRUE(appendToLogText("errors.txt", full));
    QFile f(path("errors.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(f.readAll()), logTextBlock(bare) + logTextBlock(full));
    EXPECT_FALSE(appendToLogText("nodir/sub/errors.txt", bare));
}

}  // namespace
}  // namespace errors
