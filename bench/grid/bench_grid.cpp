// bench_grid [--records N] [--dir DIR]
//
// End in a bound grid inside the main window, over PEOPLE.DBF of N records (default 1,000,000;
// ID, NAME), with the form's workspace hiding deleted records and ten records deleted: in record
// order, in the order of a tag on NAME, and under a filter that keeps one record in seven. Each
// case binds the grid, presses End and repaints, and prints the time from the key to the last
// rows painted with the rows read on the way (cell evaluations) and the records the filter
// looked at. SQLite, on a file with its defaults holding the same rows, answers the rows a grid
// of that height shows at the end of the same order (ORDER BY ... DESC LIMIT, the index on NAME
// for the second case) and the count of the rows; the ratios are printed.
#include <sqlite3.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/bind/compiled_expr.h"
#include "engine/index/index.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "exit_on_failure.h"
#include "framework/expr_resolver.h"
#include "framework/globals.h"
#include "framework/test_application.h"
#include "ui/grid.h"
#include "ui/main_window.h"
#include "ui/qelform.h"
#include "ui/record_model.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class benchcounter : public QObject {
    Q_OBJECT

public:
    long visits = 0;
    long cells = 0;
    Q_INVOKABLE bool Visit(double id) {
        ++visits;
        return static_cast<long>(id) % 7 == 0;
    }
    Q_INVOKABLE double Cell(double id) {
        ++cells;
        return id;
    }
};

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string nameOf(int id) { return "Name" + std::to_string(id); }

void writeTable(const std::string& path, int records) {
    const engine::FieldSpec fields[] = {{"ID", 'N', 7, 0}, {"NAME", 'C', 20, 0}};
    auto table = engine::Table::create(path, fields);
    bench::check(table.status(), "create");
    for (int id = 1; id <= records; ++id) {
        bench::check((*table)->appendBlank(), "append");
        bench::check((*table)->setValue(0, engine::Value::num(id)), "ID");
        bench::check((*table)->setValue(1, engine::Value::character(nameOf(id))), "NAME");
        if (id % (records / 10) == 0) bench::check((*table)->deleteRecord(), "delete");
    }
    bench::check((*table)->close(), "close");
}

void writeSqlite(const std::string& path, int records) {
    fs::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::exit(1);
    bench::sql(db, "CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT, deleted INTEGER)");
    bench::sql(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO people VALUES(?, ?, ?)", -1, &insert, nullptr);
    for (int id = 1; id <= records; ++id) {
        const std::string name = nameOf(id);
        sqlite3_bind_int(insert, 1, id);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 3, id % (records / 10) == 0 ? 1 : 0);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    bench::sql(db, "COMMIT");
    bench::sql(db, "CREATE INDEX people_name ON people(name)");
    sqlite3_close(db);
}

// The time SQLite takes for the count of the shown rows and the last SCREEN of them.
double sqliteEnd(const std::string& path, const char* where, const char* order, int screen) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::exit(1);
    const std::string count = std::string("SELECT count(*) FROM people WHERE ") + where;
    const std::string last = std::string("SELECT id, name FROM people WHERE ") + where +
                             " ORDER BY " + order + " DESC LIMIT " + std::to_string(screen);
    const auto start = Clock::now();
    long sum = 0;
    for (const std::string& text : {count, last}) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    const double took = ms(Clock::now() - start);
    sqlite3_close(db);
    return sum > 0 ? took : -1;
}

struct Case {
    const char* name;
    std::function<void(engine::WorkArea&)> prepare;
    const char* where;
    const char* order;
};

}  // namespace

int main(int argc, char** argv) {
    int records = 1000000;
    fs::path dir = fs::temp_directory_path() / "kes_bench_grid";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--records") == 0) records = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    }
    if (records < 10) records = 10;
    framework::testing::ensureApplication();
    fs::create_directories(dir);
    const std::string table = (dir / "people.dbf").string();
    const std::string lite = (dir / "people.sqlite").string();
    std::printf("writing %d records ...\n", records);
    writeTable(table, records);
    writeSqlite(lite, records);
    {
        engine::Session session;
        engine::UseOptions exclusive;
        exclusive.exclusive = 1;
        auto area = session.use(table, exclusive);
        bench::check(area.status(), "use");
        engine::index::IndexOnOptions name;
        name.key = "NAME";
        name.tag = "NAME";
        bench::check(engine::index::indexOn(**area, name), "INDEX ON NAME");
        bench::check((*area)->close(), "close");
    }

    benchcounter counter;
    framework::ObjectResolver objects;
    framework::setGlobalObject(QStringLiteral("goCounter"), &counter);
    ui::MainWindow main;
    main.resize(700, 500);
    main.show();

    const Case cases[] = {
        {"record order",
         [](engine::WorkArea& a) { bench::check(engine::index::setOrder(a, 0), "SET ORDER TO 0"); },
         "deleted = 0", "id"},
        {"tag NAME",
         [](engine::WorkArea& a) {
             bench::check(engine::index::setOrder(a, "NAME"), "SET ORDER TO NAME");
         },
         "deleted = 0", "name"},
        {"filter 1 in 7",
         [&objects](engine::WorkArea& a) {
             bench::check(engine::index::setOrder(a, 0), "SET ORDER TO 0");
             bench::check(engine::bind::setFilter(a, "goCounter.Visit(ID)", {&objects}),
                          "SET FILTER");
         },
         "deleted = 0 AND id % 7 = 0", "id"},
    };
    std::printf("%-14s %10s %10s %10s %10s %10s %8s\n", "case", "bind ms", "End ms", "rows read",
                "visited", "sqlite ms", "ratio");
    for (const Case& c : cases) {
        auto* form = new ui::qelform;
        form->setProperty("WindowType", ui::qelform::kModeless);
        form->resize(420, 300);
        bench::check(form->workspace().use(table).status(), "use");
        engine::WorkArea& area = *form->workspace().findAlias("people");
        c.prepare(area);
        auto* grid = new ui::qelgrid(form);
        grid->setGeometry(10, 10, 400, 280);
        grid->addColumn(QStringLiteral("Column1"), QStringLiteral("Id"))
            ->setControlSource(QStringLiteral("goCounter.Cell(ID)"));
        grid->addColumn(QStringLiteral("Column2"), QStringLiteral("Name"))
            ->setControlSource(QStringLiteral("NAME"));
        const auto bindStart = Clock::now();
        grid->setRecordSource(QStringLiteral("people"));
        form->Init({});
        form->Show();
        grid->viewport()->repaint();
        const double bind = ms(Clock::now() - bindStart);
        grid->setFocus();
        counter.cells = 0;
        counter.visits = 0;
        // The key goes through the event queue, behind whatever the background reading does.
        const auto start = Clock::now();
        QCoreApplication::postEvent(grid->viewport(),
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier));
        QCoreApplication::postEvent(grid->viewport(),
                                    new QKeyEvent(QEvent::KeyRelease, Qt::Key_End, Qt::NoModifier));
        const bool early = !grid->recordModel()->complete();
        while (grid->activeRow() != grid->model()->rowCount()) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        grid->viewport()->repaint();
        const double end = ms(Clock::now() - start);
        const long cells = counter.cells;
        const long visits = counter.visits;
        const int screen = grid->viewport()->height() / ui::qelgrid::kRowHeight + 1;
        const double sqlite = sqliteEnd(lite, c.where, c.order, screen);
        const std::uint32_t at = area.recno();
        const int row = grid->activeRow();
        const auto countStart = Clock::now();
        while (!grid->recordModel()->complete()) QApplication::processEvents();
        const double counted = ms(Clock::now() - countStart);
        std::printf(
            "%-14s %10.1f %10.2f %10ld %10ld %10.2f %8.2f   last record %u on row %d; "
            "all %d rows known %.0f ms later%s\n",
            c.name, bind, end, cells, visits, sqlite, sqlite > 0 ? end / sqlite : 0.0, at, row,
            grid->model()->rowCount(), counted, early ? " (End pressed while they were read)" : "");
        delete form;
    }
    framework::releaseGlobal(QStringLiteral("goCounter"));
    return 0;
}

#include "bench_grid.moc"
