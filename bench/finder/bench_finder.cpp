// bench_finder [--companies N] [--dir DIR]
//
// One keystroke in the record finder: the characters of company names typed into the find box
// one by one (each an insertion, a near seek of the whole text and a repaint of the grid that
// reads only the rows on screen), then erased with Backspace. The companies come from VY_CI of a
// sample installation of N companies (default 10,000). SQLite answers the same texts with the
// rows a grid of that height shows (an indexed range query with a limit), in the same process,
// from a file with SQLite's defaults and from memory, and a grid of fixed texts of the same size
// is repainted as often, the machine's bound for the paint. The engine's part alone, the same
// work as SQLite's query (the near seek of the text in the list's order and the rows a grid of
// that height shows, read field by field), is timed apart from the toolkit's handling of the
// key. Prints the time per keystroke of each, and the ratios.
#include <sqlite3.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QTableWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/index/index.h"
#include "engine/session/session.h"
#include "engine/session/work_area.h"
#include "framework/factory.h"
#include "platform/message_service.h"
#include "platform/scripted_message_service.h"
#include "sample/installation.h"
#include "ui/controls/finder.h"
#include "ui/main_window.h"
#include "ui/record_model.h"

namespace fs = std::filesystem;

namespace {

// One row of VY_CI with its padding cut. sqliteSide binds pointers to these strings without
// copying them, so an entry must stay unchanged while a statement still refers to it.
struct Company {
    std::string id;
    std::string name;
    std::string ticker;
};

// The one list shared by both sides of the comparison. readCompanies has to fill it before
// GetRecordList, keystrokeTexts and sqliteSide read it, and nothing may add to it afterwards, or
// the finder and SQLite would hold different rows.
std::vector<Company>& companies() {
    static std::vector<Company> list;
    return list;
}

// Cuts trailing spaces and leaves leading ones: "ACME  " becomes "ACME", and a field of nothing
// but spaces becomes an empty string. The result is a copy, independent of the buffer behind the
// view.
std::string trimmed(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    return std::string(text.substr(0, end));
}

std::string upper(std::string text) {
    // The cast to unsigned char is needed because std::toupper is undefined for a negative value,
    // which a plain char above 127 can be.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The company finder of the benchmark: the search list is a cursor of the companies.
class benchfinder : public ui::controls::qelfindrecord {
public:
    int GetRecordList(QVariantList& taColumns) override {
        engine::index::installIndexSupport();
        m_cSearchAlias = QStringLiteral("SEARCHLIST");
        std::vector<engine::FieldSpec> fields = {
            {"PRIMARYKEY", 'C', 6}, {"COMPANY", 'C', 30}, {"TICKER", 'C', 6}};
        auto area = workspace().createCursor("SEARCHLIST", fields);
        if (!area) return 0;
        engine::Table& table = (*area)->table();
        // Copies the shared list into the cursor, with the field numbers 0, 1 and 2 following the
        // order of the field list above. Any failure returns 0 and leaves taColumns as it came in.
        for (const Company& c : companies()) {
            if (!table.appendBlank() || !table.setValue(0, engine::Value::character(c.id)) ||
                !table.setValue(1, engine::Value::character(c.name)) ||
                !table.setValue(2, engine::Value::character(c.ticker)))
                return 0;
        }
        // Each field gets a tag of its own name over its uppercase value, so COMPANY is keyed on
        // UPPER(COMPANY). sqliteSide gets the same case folding from its ucompany column.
        for (const char* tag : {"PRIMARYKEY", "COMPANY", "TICKER"}) {
            engine::index::IndexOnOptions options;
            options.key = std::string("UPPER(") + tag + ")";
            options.tag = tag;
            if (!engine::index::indexOn(**area, options)) return 0;
        }
        taColumns = {QVariantList{"COMPANY", "Company", 260, 10, 4},
                     QVariantList{"TICKER", "Ticker", 80, 200, 4}};
        // The result is the number of rows copied, so 0 stands both for a failure and for an empty
        // list.
        return static_cast<int>(table.recordCount());
    }
};
KES_REGISTER_CLASS(benchfinder, "bench");

// Fills the shared list in record order through a private session of its own, which ends with this
// function. It doesn't test for deleted records, so a marked record counts as a company too.
bool readCompanies(const std::string& home) {
    engine::Session session(engine::Session::Kind::Private);
    auto area = session.use(home + "/static/vy_ci.dbf");
    if (!area) {
        std::fprintf(stderr, "VY_CI: %s\n", area.error().message.c_str());
        return false;
    }
    engine::Table& table = (*area)->table();
    const int id = table.fieldIndex("COMPANY_ID");
    const int name = table.fieldIndex("COMPANY");
    const int ticker = table.fieldIndex("TICKER");
    // Record numbers start at 1, hence the inclusive upper bound.
    for (std::uint32_t r = 1; r <= table.recordCount(); ++r) {
        if (!table.goTo(r)) return false;
        companies().push_back({trimmed(table.textView(id)), trimmed(table.textView(name)),
                               trimmed(table.textView(ticker))});
    }
    return true;
}

// The texts typed: every prefix of a spread of names, then erased one character at a time.
std::vector<std::string> keystrokeTexts(std::vector<char>& keys) {
    // The two lists grow in step: texts[i] is the uppercase content the box should have after
    // keys[i]. The typing loop in main relies on that pairing to check itself.
    std::vector<std::string> texts;
    // Spreads about 40 names over the list: 10,000 companies give a step of 250 and the names 0,
    // 250, up to 9,750. Below 40 companies the division gives 0, and the floor of 1 keeps the loop
    // moving.
    const size_t step = std::max<size_t>(1, companies().size() / 40);
    for (size_t i = 0; i < companies().size(); i += step) {
        const std::string name = companies()[i].name.substr(0, 8);
        std::string typed;
        for (char c : name) {
            typed += c;
            // The text is uppercased but the key keeps its case, so the box receives the name as
            // written while SQLite is asked in the case of its index.
            texts.push_back(upper(typed));
            keys.push_back(c);
        }
        // Erasing runs down to the empty text, so the next name starts in an empty box. "AB"
        // yields the texts A, AB, A and the empty one, four keystrokes in all.
        while (!typed.empty()) {
            typed.pop_back();
            texts.push_back(upper(typed));
            keys.push_back('\b');
        }
    }
    return texts;
}

// DATABASE: ":memory:", or a file, written and then opened again with SQLite's defaults.
double sqliteSide(const std::vector<std::string>& texts, int visibleRows,
                  const std::string& database) {
    sqlite3* db = nullptr;
    sqlite3_open(database.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE ci(primarykey TEXT, company TEXT, ticker TEXT, ucompany TEXT);"
                 "BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ci VALUES(?,?,?,?)", -1, &insert, nullptr);
    for (const Company& c : companies()) {
        sqlite3_bind_text(insert, 1, c.id.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, c.name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, c.ticker.c_str(), -1, SQLITE_STATIC);
        const std::string u = upper(c.name);
        sqlite3_bind_text(insert, 4, u.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT; CREATE INDEX ci_company ON ci(ucompany);", nullptr, nullptr, nullptr);
    if (database != ":memory:") {
        sqlite3_close(db);
        sqlite3_open(database.c_str(), &db);
    }
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT company, ticker FROM ci WHERE ucompany >= ?1 ORDER BY ucompany "
                       "LIMIT ?2",
                       -1, &query, nullptr);
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& text : texts) {
        sqlite3_bind_text(query, 1, text.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(query, 2, visibleRows);
        while (sqlite3_step(query) == SQLITE_ROW) {
            bytes += static_cast<size_t>(sqlite3_column_bytes(query, 0));
        }
        sqlite3_reset(query);
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sqlite3_finalize(query);
    sqlite3_close(db);
    if (bytes == 0) std::fprintf(stderr, "sqlite read nothing\n");
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 10000;
    std::string dir = (fs::temp_directory_path() / "kestrine-bench-finder").string();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--companies") == 0 && i + 1 < argc) {
            count = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            dir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: bench_finder [--companies N] [--dir DIR]\n");
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::setMessageService(std::make_unique<platform::ScriptedMessageService>());

    std::fprintf(stderr, "writing a sample installation of %d companies to %s\n", count,
                 dir.c_str());
    sample::InstallationOptions options;
    options.companies = count;
    options.buildIndexes = false;
    if (engine::Status written = sample::writeInstallation(dir, options); !written) {
        std::fprintf(stderr, "sample installation: %s\n", written.error().message.c_str());
        return 1;
    }
    if (!readCompanies(dir)) return 1;

    ui::MainWindow main;
    main.resize(1000, 760);
    main.show();
    auto* finder = qobject_cast<ui::controls::qelfindrecord*>(
        framework::createObject(QStringLiteral("bench,benchfinder"), {QString("000001")}));
    if (!finder) {
        std::fprintf(stderr, "the finder was not created\n");
        return 1;
    }
    finder->setProperty("WindowType", ui::qelform::kModeless);
    const QSize size = finder->size();
    finder->Show();
    // The window at its full size, so the grid paints every row it shows.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(finder->parentWidget())) {
        frame->setMinimumSize(0, 0);
        frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        frame->resize(size + QSize(8, 32));
    }
    QApplication::processEvents();
    if (finder->width() < size.width() || finder->height() < size.height()) {
        std::fprintf(stderr, "the finder is shown at %dx%d\n", finder->width(), finder->height());
    }
    ui::controls::qelfindengine* engine = finder->engine();
    engine->findBox()->setFocus();
    ui::controls::FindBox* box = engine->findBox();
    ui::qelgrid* grid = engine->grid();
    const int visibleRows = std::max(1, grid->viewport()->height() / ui::qelgrid::kRowHeight);

    std::vector<char> keys;
    const std::vector<std::string> texts = keystrokeTexts(keys);
    // Types every text once; with REPAINT the grid is painted after each keystroke.
    double slowest = 0;
    auto typeAll = [&](bool repaint, int& wrong) {
        wrong = 0;
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < keys.size(); ++i) {
            const auto keyStart = std::chrono::steady_clock::now();
            // A real key press on the focused box: the box edits itself and seeks.
            const bool erase = keys[i] == '\b';
            const QString text = erase ? QString() : QString(QChar::fromLatin1(keys[i]));
            QKeyEvent press(QEvent::KeyPress, erase ? Qt::Key_Backspace : Qt::Key_unknown,
                            Qt::NoModifier, text);
            QApplication::sendEvent(box, &press);
            if (repaint) grid->viewport()->repaint();
            slowest = std::max(slowest, std::chrono::duration<double, std::milli>(
                                            std::chrono::steady_clock::now() - keyStart)
                                            .count());
            if (box->text().toUpper().toStdString() != texts[i]) ++wrong;
        }
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    // The engine alone: what one keystroke asks of it, without the box and the grid.
    auto seekAll = [&]() -> double {
        engine::WorkArea* area = engine->searchArea();
        if (!area) return 0;
        engine::Table& table = area->table();
        const int name = table.fieldIndex("COMPANY");
        const int ticker = table.fieldIndex("TICKER");
        engine::Settings& settings = area->session().settings();
        std::size_t bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& text : texts) {
            settings.nearSeek = true;
            const bool sought = engine::index::seek(*area, engine::Value::character(text)).ok();
            settings.nearSeek = false;
            if (!sought) return 0;
            if (area->eof() && !area->goBottom()) return 0;
            for (int r = 0; r < visibleRows && !area->eof(); ++r) {
                bytes += table.textView(name).size() + table.textView(ticker).size();
                if (!area->skip(1)) return 0;
            }
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (bytes == 0) std::fprintf(stderr, "the engine read nothing\n");
        return ms;
    };
    const double engineSeeks = seekAll();
    int wrong = 0;
    const double seeks = typeAll(false, wrong);
    const double ours = typeAll(true, wrong);
    if (wrong > 0) std::fprintf(stderr, "%d keystrokes left another text in the box\n", wrong);

    // The machine's bound for the repaint: a grid of fixed texts, as many rows, same size.
    QTableWidget still(visibleRows, 2);
    still.setGeometry(grid->geometry());
    still.setColumnWidth(0, grid->columnWidth(0));
    still.setColumnWidth(1, grid->columnWidth(1));
    for (int r = 0; r < visibleRows; ++r) {
        still.setRowHeight(r, ui::qelgrid::kRowHeight);
        still.setItem(r, 0, new QTableWidgetItem(QString::fromStdString(companies()[r].name)));
        still.setItem(r, 1, new QTableWidgetItem(QString::fromStdString(companies()[r].ticker)));
    }
    still.show();
    QApplication::processEvents();
    const auto paintStart = std::chrono::steady_clock::now();
    for (size_t i = 0; i < keys.size(); ++i) still.viewport()->repaint();
    const double paint =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - paintStart)
            .count();

    const double peer = sqliteSide(texts, visibleRows, ":memory:");
    const std::string file = dir + "/finder.sqlite";
    std::filesystem::remove(file);
    const double peerFile = sqliteSide(texts, visibleRows, file);
    std::filesystem::remove(file);
    const double n = static_cast<double>(keys.size());
    std::printf("finder over %zu companies, %zu keystrokes, %d rows on screen\n",
                companies().size(), keys.size(), visibleRows);
    std::printf("finder keystroke (edit, seek, repaint): %.3f ms\n", ours / n);
    std::printf("  of which edit and seek:               %.3f ms\n", seeks / n);
    std::printf("slowest keystroke:                      %.3f ms\n", slowest);
    std::printf("engine near seek and rows on screen:    %.4f ms\n", engineSeeks / n);
    std::printf("sqlite range query, file:               %.4f ms\n", peerFile / n);
    std::printf("sqlite range query, in memory:          %.4f ms\n", peer / n);
    std::printf("repaint of a grid of fixed texts:       %.3f ms\n", paint / n);
    std::printf("ratio finder / (sqlite on a file + fixed repaint): %.2f\n",
                ours / (peerFile + paint));
    std::printf("ratio engine seek / sqlite on a file: %.2f (goal: at most 1)\n",
                engineSeeks / peerFile);
    std::printf("ratio engine seek / sqlite in memory: %.2f\n", engineSeeks / peer);
    std::printf("ratio edit and seek / sqlite on a file: %.1f\n", seeks / peerFile);
    delete finder;
    return 0;
}
