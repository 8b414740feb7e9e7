// bench_custom_fields [--companies N] [--fields F]
//
// Writes a sample installation of N companies (default 10,000) whose UDFLDS holds F custom
// fields (default 50, at most 99) of the kinds users write: growth functions, ratios of sums of
// fields of several company tables, IIF with NVL, products that exceed the values a custom field
// keeps, and differences of other custom fields; VY_UDF gets one nullable column for each.
// Then, each side in a child process of its own:
//   engine: CalculateCustomFields with "ALL" (ordering, one compiled formula per field, one
//           sweep of VY_UDF per field with the relations positioning the company tables);
//   sqlite: the same tables loaded (untimed) into a database with company_id indexed, then one
//           UPDATE per field in the same order, in one transaction, over the tables joined by
//           company_id, with the same bounds on what is kept; once in a file with SQLite's
//           defaults, once in memory.
// Prints the times, the ratios (goal: engine at most SQLite's time on a file), the peak
// resident memory of each side, and how many stored values the engine and SQLite in memory
// agree on.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/expr/number_text.h"
#include "engine/index/index.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "platform/scripted_message_service.h"
#include "sample/catalogue.h"
#include "sample/directories.h"
#include "sample/installation.h"
#include "screening/calculate_custom_fields.h"
#include "screening/growth.h"
#include "sqlite_copy.h"
#include "ui/qelform.h"

namespace fs = std::filesystem;

namespace {

// The two texts must compute the same value, since main counts how many results agree. Width also
// serves as a limit: the UPDATE on the SQLite side stores null for a text longer than this.
struct Formula {
    std::string udfno;
    std::string expform;  // the engine's formula
    std::string sql;      // the value as SQLite computes it, over u (VY_UDF) and the joined tables
    int width = 10;       // of the text the formula writes
};

// printf() of SQLite writes a null as 0, where STR() of a null is null: the CASE keeps it null.
std::string printed(const std::string& format, const std::string& value) {
    return "CASE WHEN (" + value + ") IS NULL THEN NULL ELSE printf('" + format + "', " + value +
           ") END";
}

// Number 7 gives UDEF07. The remainder keeps the number to two digits, so names stay distinct for
// 1 to 99, the range main clamps the field count to.
std::string udfno(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "UDEF%02d", n % 100);
    return b;
}

// Five kinds in turn; the fifth reads the first two of its group.
std::vector<Formula> formulas(int count) {
    std::vector<Formula> out;
    for (int n = 1; n <= count; ++n) {
        const int kind = (n - 1) % 5;
        const int base = n - kind;
        const std::string periods = std::to_string(2 + (n % 3));
        Formula f;
        f.udfno = udfno(n);
        switch (kind) {
            case 0:
                f.expform = "Growth(VY_ISA.SALES_Y1, VY_ISA.SALES_Y5, " + periods + ")";
                f.sql = "growth(isa.SALES_Y1, isa.SALES_Y5, " + periods + ")";
                f.width = 6;
                break;
            case 1:
                f.expform = "STR((VY_ISA.NETINC_Y1 + VY_CFA.CASHFL_Y1) / VY_BSA.TASSETS_Y1 * " +
                            periods + "00, 8, 2)";
                f.sql = printed("%8.2f", "(isa.NETINC_Y1 + cfa.CASHFL_Y1) / bsa.TASSETS_Y1 * " +
                                             periods + "00");
                f.width = 8;
                break;
            case 2:
                f.expform =
                    "IIF(NVL(VY_EE.NUM_EST, 0) > 0, STR(NVL(VY_EE.EPS_EST1, 0) / VY_ISA.EPS_Y1 * "
                    "100 - 100, 8, 1), .NULL.)";
                f.sql = "CASE WHEN COALESCE(ee.NUM_EST, 0) > 0 THEN " +
                        printed("%8.1f", "COALESCE(ee.EPS_EST1, 0) / isa.EPS_Y1 * 100 - 100") +
                        " END";
                f.width = 8;
                break;
            case 3:
                f.expform = "STR(VY_PSD.PRICE * VY_PSD.VOLUME / " + periods + ", 10, 0)";
                f.sql = printed("%10.0f", "psd.PRICE * psd.VOLUME / " + periods);
                f.width = 10;
                break;
            default: {
                const std::string a = udfno(base), b = udfno(base + 1);
                f.expform = "STR(VAL(VY_UDF." + a + ") - VAL(VY_UDF." + b + "), 8, 2)";
                f.sql = "CASE WHEN u." + a + " IS NOT NULL AND u." + b +
                        " IS NOT NULL THEN printf('%8.2f', CAST(u." + a + " AS REAL) - CAST(u." +
                        b + " AS REAL)) END";
                f.width = 8;
            }
        }
        out.push_back(f);
    }
    return out;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// This is the high-water mark of the calling process and does not go down again, which is why the
// sides must not share a process.
long peakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The result is false whatever the status, so a caller can report and leave in one return
// statement. An ok status has no error to read and prints a question mark.
bool fail(const std::string& what, const engine::Status& s) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), s.ok() ? "?" : s.error().message.c_str());
    return false;
}

// UDFLDS with FORMULAS, and VY_UDF rebuilt with one nullable column per formula.
bool writeDefinitions(const std::string& home, const std::vector<Formula>& list) {
    engine::index::installIndexSupport();
    engine::Session session(engine::Session::Kind::Private);
    engine::UseOptions exclusive;
    // The same options serve twice: UDFLDS is emptied under them, and the rebuilt VY_UDF is
    // indexed under them.
    exclusive.exclusive = 1;
    auto udflds = session.use(home + "/user/UDFLDS.DBF", exclusive);
    if (!udflds) return fail("UDFLDS", udflds.status());
    if (auto s = (*udflds)->zap(); !s.ok()) return fail("zap UDFLDS", s);
    engine::Table& t = (*udflds)->table();
    for (const Formula& f : list) {
        // The blank record has to be appended first, because setValue writes to the current
        // record. The chain stops at the first failure.
        if (!t.appendBlank().ok() || !t.setValue("UDFNO", engine::Value::character(f.udfno)).ok() ||
            !t.setValue("NAME", engine::Value::character("Field " + f.udfno)).ok() ||
            !t.setValue("EXPFORM", engine::Value::character(f.expform)).ok()) {
            return fail("UDFLDS row", engine::Status::fail(engine::err::kDataTypeMismatch));
        }
    }
    // The company ids, in the order of the table written by the sample.
    std::vector<std::string> ids;
    {
        // The ids must be read before the file is created anew below. The block ends the life of
        // this table object before that happens.
        auto old = engine::Table::open(home + "/dbfs/VY_UDF.DBF");
        if (!old) return fail("VY_UDF", old.status());
        for (std::uint32_t r = 1; r <= (*old)->recordCount(); ++r) {
            (void)(*old)->goTo(r);
            // Record order is kept: the id of record r becomes the id of record r in the rebuilt
            // table.
            ids.push_back((*old)->value("COMPANY_ID")->text);
        }
    }
    (void)session.closeAll();
    // The old index describes the records about to be replaced; indexOn builds a new one once the
    // rows are written.
    fs::remove(home + "/dbfs/VY_UDF.CDX");
    // Two formulas give "COMPANY_ID C(6), UDEF01 C(10) NULL, UDEF02 C(10) NULL". Ten characters
    // hold the widest text the formulas write. COMPANY_ID must stay first, since later code reads
    // it as field 0.
    std::string fieldList = "COMPANY_ID C(6)";
    for (const Formula& f : list) fieldList += ", " + f.udfno + " C(10) NULL";
    auto specs = engine::parseFieldList(fieldList);
    if (!specs) return fail("fields", specs.status());
    {
        // The block closes the new table before the session opens the same file exclusively.
        auto created = engine::Table::create(home + "/dbfs/VY_UDF.DBF", *specs);
        if (!created) return fail("create VY_UDF", created.status());
        engine::Table& u = **created;
        const engine::Value null = engine::Value::nullOf(engine::ValueType::Character);
        for (const std::string& id : ids) {
            if (!u.appendBlank().ok() || !u.setValue(0, engine::Value::character(id)).ok()) {
                return fail("VY_UDF row", engine::Status::fail(engine::err::kDataTypeMismatch));
            }
            // Custom columns start as null rather than blank, so a value that is never stored
            // compares as null.
            for (int i = 1; i < u.fieldCount(); ++i) (void)u.setValue(i, null);
        }
        (void)u.close();
    }
    auto udf = session.use(home + "/dbfs/VY_UDF.DBF", exclusive);
    if (!udf) return fail("VY_UDF", udf.status());
    engine::index::IndexOnOptions o;
    o.key = "COMPANY_ID";
    o.tag = "COMPANY_ID";
    if (auto s = engine::index::indexOn(**udf, o); !s.ok()) return fail("index VY_UDF", s);
    return session.closeAll().ok();
}

// This struct travels through a pipe as raw bytes, so it must stay trivially copyable, without
// strings or pointers. A negative ms means the side did not finish.
struct Side {
    double ms = -1;
    double setupMs = 0;
    long peakKb = 0;
};

// ---- engine side

Side runEngine(const std::string& home, int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt picks its platform plugin while the application object is constructed, so the environment
    // variable is set before this line. The object is created in the child, which keeps Qt's
    // application state out of the parent.
    QApplication app(argc, argv);
    // The run is unattended, so waiting for a dialog to be answered would hang it. The scripted
    // message service below stands in for message boxes.
    ui::setModalWaitEnabled(false);
    platform::setMessageService(std::make_unique<platform::ScriptedMessageService>());
    // The global registered next is a pointer to this local object, so it has to be released
    // before the function returns normally.
    sample::AppDirectories type(home);
    framework::setGlobalObject(framework::kOAppType, &type);
    Side side;
    // Creating the window is timed apart from the calculation and does not enter the ratio.
    const auto open = std::chrono::steady_clock::now();
    std::unique_ptr<QObject> object(
        framework::createObject(QStringLiteral("CalculateCustomFields"), {QStringLiteral("ALL")}));
    auto* window = qobject_cast<screening::CalculateCustomFields*>(object.get());
    // A null pointer means that no object was created or that it has another class. The result
    // still holds ms = -1, which main reports as a failed side.
    if (!window) return side;
    side.setupMs = msSince(open);
    const auto start = std::chrono::steady_clock::now();
    window->CalculateAll();
    side.ms = msSince(start);
    // The window goes first, then the global, so the window's destructor still finds the
    // application object in place.
    object.reset();
    framework::releaseGlobal(framework::kOAppType);
    side.peakKb = peakKb();
    return side;
}

// ---- SQLite side

void growthFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    engine::Value args[3];
    for (int i = 0; i < argc && i < 3; ++i) {
        // An SQL null becomes a numeric null instead of the 0 that sqlite3_value_double would
        // return for it.
        args[i] = sqlite3_value_type(argv[i]) == SQLITE_NULL
                      ? engine::Value::nullOf(engine::ValueType::Number)
                      : engine::Value::num(sqlite3_value_double(argv[i]));
    }
    engine::Value g = screening::Growth(std::span<const engine::Value>(args, argc));
    if (g.null) {
        sqlite3_result_null(context);
    } else {
        // SQLITE_TRANSIENT makes SQLite copy the text at once. The string belongs to g, which is
        // destroyed when the function returns.
        sqlite3_result_text(context, g.text.data(), static_cast<int>(g.text.size()),
                            SQLITE_TRANSIENT);
    }
}

// The first pair is the root of the FROM clause and the rest are joined to it. The aliases are the
// ones the SQL texts in formulas use, so the two must change together.
const char* const kTables[][2] = {{"VY_UDF", "u"},   {"VY_ISA", "isa"}, {"VY_BSA", "bsa"},
                                  {"VY_CFA", "cfa"}, {"VY_EE", "ee"},   {"VY_PSD", "psd"}};

// DATABASE: ":memory:", or a file SQLite keeps with its defaults (rollback journal, full sync).
Side runSqlite(const std::string& home, const std::vector<Formula>& list, const std::string& dumpTo,
               const std::string& database) {
    Side side;
    sqlite3* db = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) return side;
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close);
    sqlite3_create_function(db, "growth", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            growthFunction, nullptr, nullptr);
    const auto load = std::chrono::steady_clock::now();
    if (!bench::exec(db, "BEGIN")) return side;
    for (const auto& [name, alias] : kTables) {
        const sample::TableDef* def = sample::productCatalogue().find(name);
        if (!def ||
            !bench::copyTable(db, home + "/" + def->directory() + "/" + name + ".DBF", name)) {
            return side;
        }
    }
    if (!bench::exec(db, "COMMIT; ANALYZE")) return side;
    side.setupMs = msSince(load);

    std::string from = "VY_UDF u";
    for (std::size_t i = 1; i < std::size(kTables); ++i) {
        from += std::string(" LEFT JOIN ") + kTables[i][0] + " " + kTables[i][1] + " ON " +
                kTables[i][1] + ".COMPANY_ID = u.COMPANY_ID";
    }
    // The calculation order of the engine's: the fields without references first.
    std::vector<const Formula*> order;
    for (const Formula& f : list) {
        if (f.expform.find("VY_UDF.") == std::string::npos) order.push_back(&f);
    }
    for (const Formula& f : list) {
        if (f.expform.find("VY_UDF.") != std::string::npos) order.push_back(&f);
    }
    const auto start = std::chrono::steady_clock::now();
    if (!bench::exec(db, "BEGIN")) return side;
    for (const Formula* f : order) {
        const std::string w = std::to_string(f->width);
        const std::string sql =
            "UPDATE VY_UDF SET " + f->udfno + " = CASE WHEN s.v IS NULL OR length(s.v) > " + w +
            " OR substr(s.v, 1, 1) = '*' OR CAST(s.v AS REAL) > 99999999.99 OR CAST(s.v AS REAL) "
            "< -9999999.99 THEN NULL ELSE s.v END FROM (SELECT u.COMPANY_ID AS id, " +
            f->sql + " AS v FROM " + from + ") s WHERE s.id = VY_UDF.COMPANY_ID";
        if (!bench::exec(db, sql)) return side;
    }
    if (!bench::exec(db, "COMMIT")) return side;
    side.ms = msSince(start);
    side.peakKb = peakKb();
    // The values, for the comparison: "company|udfno|value" lines.
    if (FILE* out = dumpTo.empty() ? nullptr : std::fopen(dumpTo.c_str(), "w")) {
        for (const Formula& f : list) {
            sqlite3_stmt* stmt = nullptr;
            const std::string q = "SELECT COMPANY_ID, " + f.udfno + " FROM VY_UDF";
            if (sqlite3_prepare_v2(db, q.c_str(), -1, &stmt, nullptr) != SQLITE_OK) continue;
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                const unsigned char* v = sqlite3_column_text(stmt, 1);
                std::fprintf(out, "%s|%s|%s\n", sqlite3_column_text(stmt, 0), f.udfno.c_str(),
                             v ? reinterpret_cast<const char*>(v) : "\x01");
            }
            sqlite3_finalize(stmt);
        }
        std::fclose(out);
    }
    return side;
}

// Runs BODY in a child process; its Side comes back through a pipe.
Side inChild(const std::function<Side()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    // The child leaves through _exit, so it runs none of the destructors or exit handlers it
    // inherited from the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const Side s = body();
        (void)!::write(fds[1], &s, sizeof s);
        ::_exit(0);
    }
    ::close(fds[1]);
    Side s;
    // The parent has closed its own write end, so a child that dies early produces end of file
    // here instead of a wait without end. The short read then yields a default Side with ms = -1.
    if (::read(fds[0], &s, sizeof s) != static_cast<ssize_t>(sizeof s)) s = {};
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int companies = 10000;
    int count = 50;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--companies") && i + 1 < argc) {
            companies = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--fields") && i + 1 < argc) {
            count = std::clamp(std::atoi(argv[++i]), 5, 99);
        } else {
            std::fprintf(stderr, "usage: bench_custom_fields [--companies N] [--fields F]\n");
            return 2;
        }
    }
    const std::string home =
        (fs::temp_directory_path() / ("kes_bench_custom_" + std::to_string(::getpid()))).string();
    std::printf("writing a sample installation of %d companies with %d custom fields in %s\n",
                companies, count, home.c_str());
    std::fflush(stdout);
    sample::InstallationOptions options;
    options.companies = companies;
    if (engine::Status s = sample::writeInstallation(home, options); !s.ok()) {
        std::fprintf(stderr, "sample installation: %s\n", s.error().message.c_str());
        return 1;
    }
    const std::vector<Formula> list = formulas(count);
    if (!writeDefinitions(home, list)) return 1;

    const std::string dump = home + "/sqlite_values.txt";
    const Side q = inChild([&] { return runSqlite(home, list, dump, ":memory:"); });
    const Side qf = inChild([&] { return runSqlite(home, list, {}, home + "/custom.sqlite"); });
    const Side e = inChild([&] { return runEngine(home, argc, argv); });
    int status = 0;
    if (e.ms < 0 || q.ms < 0 || qf.ms < 0) {
        std::fprintf(stderr, "a side failed\n");
        status = 1;
    } else {
        // How many values agree (null with null, numbers within half a unit of the last digit).
        std::map<std::string, std::optional<std::string>> sqlite;
        if (FILE* in = std::fopen(dump.c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, in)) {
                std::string s(line);
                if (!s.empty() && s.back() == '\n') s.pop_back();
                const auto bar = s.rfind('|');
                std::string v = s.substr(bar + 1);
                sqlite[s.substr(0, bar)] =
                    v == "\x01" ? std::nullopt : std::optional<std::string>(v);
            }
            std::fclose(in);
        }
        long agree = 0, total = 0;
        auto t = engine::Table::open(home + "/dbfs/VY_UDF.DBF");
        if (t) {
            for (std::uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
                (void)(*t)->goTo(r);
                const std::string id = (*t)->value(0)->text;
                for (int i = 1; i < (*t)->fieldCount(); ++i) {
                    ++total;
                    const std::string key =
                        id + "|" + (*t)->fields()[static_cast<std::size_t>(i)].name;
                    const auto it = sqlite.find(key);
                    if (it == sqlite.end()) continue;
                    const bool null = (*t)->isNull(i);
                    if (null || !it->second) {
                        agree += null && !it->second;
                        continue;
                    }
                    const double a = engine::expr::readNumber((*t)->value(i)->text);
                    const double b = engine::expr::readNumber(*it->second);
                    agree += std::fabs(a - b) <= 0.5 + 1e-9 * std::fabs(a);
                }
            }
        }
        std::printf(
            "engine: %d fields of %d companies in %.1f ms (window created in %.1f ms), "
            "peak %ld KB\n",
            count, companies, e.ms, e.setupMs, e.peakKb);
        std::printf(
            "sqlite on a file: %d UPDATE statements in %.1f ms (tables loaded in %.1f ms), "
            "peak %ld KB\n",
            count, qf.ms, qf.setupMs, qf.peakKb);
        std::printf(
            "sqlite in memory: %d UPDATE statements in %.1f ms (tables loaded in %.1f ms), "
            "peak %ld KB\n",
            count, q.ms, q.setupMs, q.peakKb);
        std::printf("values that agree: %ld of %ld\n", agree, total);
        std::printf("ratio engine / sqlite on a file: %.2f (goal: at most 1.0)\n", e.ms / qf.ms);
        std::printf("ratio engine / sqlite in memory: %.2f\n", e.ms / q.ms);
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    return status;
}
