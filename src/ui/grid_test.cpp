// A grid bound to a work area of its form's workspace, shown inside the main window.
#include "ui/grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/base/codepage.h"
#include "engine/bind/compiled_expr.h"
#include "engine/index/index.h"
#include "engine/io/test_support.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "framework/error_router.h"
#include "framework/expr_resolver.h"
#include "framework/globals.h"
#include "ui/main_window.h"
#include "ui/qelform.h"
#include "ui/record_model.h"
#include "ui/ui_test_support.h"

namespace ui {

// Counts what the engine evaluates on the grid's behalf: Visit() in the filter runs for every
// record navigation looks at, Cell(n) in a column for every row whose values are read.
class readcounter : public QObject {
    Q_OBJECT

public:
    int visits = 0;
    int cells = 0;
    Q_INVOKABLE bool Visit() {
        ++visits;
        return true;
    }
    Q_INVOKABLE double Cell(double id) {
        ++cells;
        return id;
    }
};

namespace {

using engine::testing::TempDir;

// Writes PEOPLE.DBF with COUNT records: ID 1..COUNT, NAME "Name<ID>".
void writePeople(const std::string& path, int count) {
    const engine::FieldSpec fields[] = {{"ID", 'N', 7, 0}, {"NAME", 'C', 12, 0}};
    auto table = engine::Table::create(path, fields);
    ASSERT_TRUE(table.ok());
    for (int id = 1; id <= count; ++id) {
        ASSERT_TRUE((*table)->appendBlank().ok());
        ASSERT_TRUE((*table)->setValue(0, engine::Value::num(id)).ok());
        ASSERT_TRUE(
            (*table)->setValue(1, engine::Value::character("Name" + std::to_string(id))).ok());
    }
    ASSERT_TRUE((*table)->close().ok());
}

class BoundGrid : public ::testing::Test {
protected:
    void SetUp() override {
        framework::testing::ensureApplication();
        m_main = std::make_unique<MainWindow>();
        m_main->resize(700, 500);
        m_main->show();
    }
    void TearDown() override {
        delete m_form.data();
        m_main.reset();
    }

    // A modeless form inside the main window with a grid over PEOPLE.
    qelgrid& showGrid(const std::string& table, const QList<RecordColumn>& columns) {
        m_form = new qelform;
        m_form->setProperty("WindowType", qelform::kModeless);
        m_form->resize(420, 300);
        EXPECT_TRUE(m_form->workspace().use(table).ok());
        auto* grid = new qelgrid(m_form);
        grid->setObjectName(QStringLiteral("grdPeople"));
        grid->setGeometry(10, 10, 400, 280);
        int n = 0;
        for (const RecordColumn& def : columns) {
            qelColumn* col =
                grid->addColumn(QStringLiteral("Column%1").arg(++n), def.controlSource);
            col->setControlSource(def.controlSource);
            col->setReadOnly(def.readOnly);
        }
        m_form->Init({});
        grid->setRecordSource(QStringLiteral("people"));
        m_form->Show();
        QTest::qWait(20);
        return *grid;
    }
    engine::WorkArea& area() { return *m_form->workspace().findAlias("people"); }

    // Every row of the grid's model, discovered to the end, as the text of COLUMN.
    static QStringList columnTexts(qelgrid& grid, int column) {
        QAbstractItemModel* model = grid.model();
        while (model->canFetchMore({})) model->fetchMore({});
        QStringList texts;
        for (int row = 0; row < model->rowCount(); ++row) {
            texts << model->data(model->index(row, column)).toString();
        }
        return texts;
    }

    TempDir m_dir;
    std::unique_ptr<MainWindow> m_main;
    QPointer<qelform> m_form;
};

TEST_F(BoundGrid, RowsAreTheVisibleRecordsAndColumnsTheirControlSources) {
    const std::string path = m_dir.file("people.dbf");
    writePeople(path, 10);
    qelgrid& grid = showGrid(path, {{"ID", false}, {"UPPER(NAME)", false}, {"NAME", true}});
    ASSERT_TRUE(grid.recordModel()->bound());
    EXPECT_EQ(columnTexts(grid, 1).value(3), QStringLiteral("NAME4"));
    EXPECT_EQ(testing::headerData(grid, 1).toString(), QStringLiteral("UPPER(NAME)"));

    // Deleted records leave the grid on the next refresh (the form's workspace hides them).
    ASSERT_TRUE(area().go(3).ok());
    ASSERT_TRUE(area().table().deleteRecord().ok());
    ASSERT_TRUE(area().go(7).ok());
    ASSERT_TRUE(area().table().deleteRecord().ok());
    grid.Refresh();
    EXPECT_EQ(columnTexts(grid, 0), (QStringList{"1", "2", "4", "5", "6", "8", "9", "10"}));

    ASSERT_TRUE(engine::bind::setFilter(area(), "ID > 5").ok());
    grid.Refresh();
    EXPECT_EQ(columnTexts(grid, 0), (QStringList{"6", "8", "9", "10"}));

    m_form->workspace().settings().deleted = false;
    area().clearFilter();
    grid.Refresh();
    EXPECT_EQ(columnTexts(grid, 0).size(), 10);

    // Only a plain field that is not marked read-only can be edited, and the edit is written.
    QAbstractItemModel* model = grid.model();
    EXPECT_TRUE(model->flags(model->index(0, 0)).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(model->flags(model->index(0, 1)).testFlag(Qt::ItemIsEditable)) << "expression";
    EXPECT_FALSE(model->flags(model->index(0, 2)).testFlag(Qt::ItemIsEditable)) << "ReadOnly";
    ASSERT_TRUE(model->setData(model->index(4, 0), 55.0));
    EXPECT_EQ(area().recno(), 5u) << "the edit is made on the row's record";
    EXPECT_EQ(area().table().value(0)->number, 55);
    EXPECT_EQ(model->data(model->index(4, 0)).toDouble(), 55);
}

// Number fields show their decimals and stand to the right; texts stand to the left.
TEST_F(BoundGrid, NumberFieldsShowTheirDecimalsRightAligned) {
    const std::string path = m_dir.file("people.dbf");
    {
        const engine::FieldSpec fields[] = {{"PRICE", 'N', 12, 2}, {"NAME", 'C', 10, 0}};
        auto table = engine::Table::create(path, fields);
        ASSERT_TRUE(table.ok());
        for (double price : {59.6, 372.4, -0.5}) {
            ASSERT_TRUE((*table)->appendBlank().ok());
            ASSERT_TRUE((*table)->setValue(0, engine::Value::num(price)).ok());
            ASSERT_TRUE((*table)->setValue(1, engine::Value::character("Item")).ok());
        }
        ASSERT_TRUE((*table)->close().ok());
    }
    qelgrid& grid = showGrid(path, {{"PRICE", true}, {"NAME", true}, {"PRICE * 2", true}});
    EXPECT_EQ(columnTexts(grid, 0), (QStringList{"59.60", "372.40", "-0.50"}));
    QAbstractItemModel* model = grid.model();
    const auto alignment = [model](int column) {
        return model->data(model->index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>() &
               Qt::AlignHorizontal_Mask;
    };
    EXPECT_EQ(alignment(0), Qt::AlignRight);
    EXPECT_EQ(alignment(1), Qt::AlignLeft);
    EXPECT_EQ(alignment(2), Qt::AlignRight) << "a number of an expression too";
    EXPECT_EQ(model->data(model->index(0, 0), Qt::EditRole).toDouble(), 59.6) << "the value itself";
}

TEST_F(BoundGrid, CurrentRowAndRecordPointerFollowEachOther) {
    const std::string path = m_dir.file("people.dbf");
    writePeople(path, 200);
    qelgrid& grid = showGrid(path, {{"ID", true}, {"NAME", true}});
    EXPECT_EQ(grid.activeRow(), 1) << "the pointer starts on the first record";

    // The program moves the pointer: the grid follows once control is back in the event loop,
    // and reads the rows up to it.
    ASSERT_TRUE(area().go(150).ok());
    QTest::qWait(10);
    EXPECT_EQ(grid.activeRow(), 150);
    EXPECT_EQ(area().recno(), 150u) << "following the pointer does not move it";

    // The user moves the current row: with the keyboard, then with the mouse.
    grid.setFocus();
    QTest::keyClick(grid.viewport(), Qt::Key_Up);
    EXPECT_EQ(area().recno(), 149u);
    const int row = grid.rowAt(grid.viewport()->height() / 2);
    ASSERT_GE(row, 0);
    const QRect cell = grid.visualRect(grid.model()->index(row, 1));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(area().recno(), grid.recordModel()->recnoAt(row));
    EXPECT_EQ(grid.activeRow(), row + 1);

    // A pointer on a record the grid does not show leaves no current row.
    ASSERT_TRUE(area().table().deleteRecord().ok());
    grid.Refresh();
    EXPECT_EQ(grid.activeRow(), 0);
    ASSERT_TRUE(area().goBottom().ok());
    QTest::qWait(10);
    EXPECT_EQ(grid.activeRow(), 199);
    EXPECT_EQ(area().recno(), 200u);

    // A record appended by the program is a row once the pointer goes to it, in record order
    // and under a filter (rows read from the order).
    for (bool filtered : {false, true}) {
        SCOPED_TRACE(filtered ? "filter" : "record order");
        if (filtered) {
            ASSERT_TRUE(engine::bind::setFilter(area(), "ID >= 0").ok());
            grid.Refresh();
        }
        ASSERT_TRUE(area().table().appendBlank().ok());
        const std::uint32_t added = area().table().recordCount();
        ASSERT_TRUE(area().table().setValue(0, engine::Value::num(added)).ok());
        ASSERT_TRUE(area().go(added).ok());
        QTest::qWait(10);
        EXPECT_EQ(grid.recordModel()->recnoAt(grid.activeRow() - 1), added);
        EXPECT_EQ(grid.model()->rowCount(), grid.activeRow());
    }
}

// A change the user has pending in a row buffer is neither committed nor lost by the grid's reads.
TEST_F(BoundGrid, PaintingNeverLeavesAPendingRowBuffer) {
    const std::string path = m_dir.file("people.dbf");
    writePeople(path, 30);
    qelgrid& grid = showGrid(path, {{"ID", true}, {"NAME", true}});
    ASSERT_TRUE(area().setBuffering(engine::Buffering::OptimisticRow).ok());
    ASSERT_TRUE(area().go(3).ok());
    ASSERT_TRUE(area().table().setValue(1, engine::Value::character("Changed")).ok());
    grid.Refresh();
    grid.viewport()->repaint();
    QTest::qWait(10);
    EXPECT_TRUE(area().table().hasPendingChanges()) << "a read committed the pending row";
    EXPECT_EQ(area().recno(), 3u);
    EXPECT_EQ(grid.model()->data(grid.model()->index(2, 1)).toString(), QStringLiteral("Changed"));

    ASSERT_TRUE(area().table().commitBuffer(false, false).ok());
    grid.Refresh();
    EXPECT_EQ(grid.model()->data(grid.model()->index(10, 1)).toString(), QStringLiteral("Name11"))
        << "the other rows are read once nothing is pending";
}

// A grid over PEOPLE showing goCounter.Cell(ID), so that every row read is counted.
class LargeGrid : public BoundGrid {
protected:
    void TearDown() override {
        BoundGrid::TearDown();
        framework::releaseGlobal(QStringLiteral("goCounter"));
    }
    // PREPARE runs on the open area before the grid binds (an order, a filter, deletions).
    qelgrid& showCounted(const std::string& path,
                         const std::function<void(engine::WorkArea&)>& prepare = {}) {
        framework::setGlobalObject(QStringLiteral("goCounter"), &m_counter);
        m_form = new qelform;
        m_form->setProperty("WindowType", qelform::kModeless);
        m_form->resize(420, 300);
        engine::UseOptions exclusive;
        exclusive.exclusive = 1;  // an index can be built on it
        EXPECT_TRUE(m_form->workspace().use(path, exclusive).ok());
        if (prepare) prepare(area());
        auto* grid = new qelgrid(m_form);
        grid->setGeometry(10, 10, 400, 280);
        grid->addColumn(QStringLiteral("Column1"), QStringLiteral("Id"))
            ->setControlSource(QStringLiteral("goCounter.Cell(ID)"));
        grid->setRecordSource(QStringLiteral("people"));
        m_form->Init({});
        m_form->Show();
        QTest::qWait(20);
        grid->setFocus();
        return *grid;
    }
    int onScreen(qelgrid& grid) const {
        return grid.viewport()->height() / qelgrid::kRowHeight + 1;
    }
    static double idAt(qelgrid& grid, int row) {
        return grid.model()->data(grid.model()->index(row, 0)).toDouble();
    }
    static void deleteRecords(engine::WorkArea& area, std::initializer_list<std::uint32_t> recnos) {
        for (std::uint32_t recno : recnos) {
            ASSERT_TRUE(area.go(recno).ok());
            ASSERT_TRUE(area.table().deleteRecord().ok());
        }
        ASSERT_TRUE(area.goTop().ok());
    }

    readcounter m_counter;
    framework::ObjectResolver m_objects;
};

// In record order the grid knows its rows from the record count and the deletion marks: End,
// Ctrl+End, PageDown and the scroll bar reach the last record at once, reading the rows shown.
TEST_F(LargeGrid, RecordOrderReachesTheLastRecordReadingOnlyTheRowsShown) {
    const std::string path = m_dir.file("people.dbf");
    constexpr int kRecords = 100000;
    writePeople(path, kRecords);
    qelgrid& grid = showCounted(path, [](engine::WorkArea& a) {
        deleteRecords(a, {2, 50000, kRecords});  // the form's workspace hides them
    });
    const int screen = onScreen(grid);
    const int block = RecordGridModel::kBlockRows;
    EXPECT_EQ(grid.model()->rowCount(), kRecords - 3);
    EXPECT_TRUE(grid.recordModel()->complete());
    EXPECT_EQ(idAt(grid, 1), 3) << "a deleted record is no row";
    EXPECT_LE(m_counter.cells, block * (screen / block + 2));

    // Paging down ten screens reads about ten screens more.
    for (int i = 0; i < 10; ++i) QTest::keyClick(grid.viewport(), Qt::Key_PageDown);
    QTest::qWait(10);
    EXPECT_GE(grid.activeRow(), 8 * (screen - 2));
    EXPECT_LE(m_counter.cells, 12 * screen + 2 * block);

    struct Case {
        const char* name;
        std::function<void()> go;
    };
    const Case toTheEnd[] = {
        {"End", [&] { QTest::keyClick(grid.viewport(), Qt::Key_End); }},
        {"Ctrl+End", [&] { QTest::keyClick(grid.viewport(), Qt::Key_End, Qt::ControlModifier); }},
        {"scroll bar",
         [&] {
             QScrollBar* bar = grid.verticalScrollBar();
             bar->setValue(bar->maximum());
             QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                               QPoint(20, grid.viewport()->height() - 4));
         }},
    };
    for (const Case& c : toTheEnd) {
        SCOPED_TRACE(c.name);
        QTest::keyClick(grid.viewport(), Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(grid.activeRow(), 1);
        const int before = m_counter.cells;
        c.go();
        QTest::qWait(10);
        EXPECT_EQ(grid.activeRow(), kRecords - 3);
        EXPECT_EQ(area().recno(), std::uint32_t{kRecords - 1});
        EXPECT_EQ(idAt(grid, kRecords - 4), kRecords - 1);
        EXPECT_LE(m_counter.cells - before, 2 * screen + 2 * block) << "only the rows shown";
    }

    // The pointer moved by the program to a record far down: its row, without a read up to it.
    ASSERT_TRUE(area().go(70000).ok());
    QTest::qWait(10);
    EXPECT_EQ(grid.activeRow(), 70000 - 2);
}

// In an index order the rows are as many as the records shown; the last ones are read from the
// bottom of the order, and the rows between come in the background.
TEST_F(LargeGrid, IndexOrderCountsItsRowsAndReadsTheEndFromTheBottom) {
    const std::string path = m_dir.file("people.dbf");
    constexpr int kRecords = 20000;
    writePeople(path, kRecords);
    qelgrid& grid = showCounted(path, [](engine::WorkArea& a) {
        engine::index::IndexOnOptions name;
        name.key = "NAME";
        name.tag = "NAME";
        const engine::Status built = engine::index::indexOn(a, name);
        ASSERT_TRUE(built.ok()) << built.error().message;
        deleteRecords(a, {9999, 10});  // "Name9999" sorts last, "Name10" second
    });
    EXPECT_EQ(grid.model()->rowCount(), kRecords - 2);
    EXPECT_EQ(idAt(grid, 0), 1);
    EXPECT_EQ(idAt(grid, 1), 100);

    const int before = m_counter.cells;
    QTest::keyClick(grid.viewport(), Qt::Key_End, Qt::ControlModifier);
    QTest::qWait(10);
    EXPECT_EQ(grid.activeRow(), kRecords - 2);
    EXPECT_EQ(area().recno(), 9998u) << "Name9998 is the last name shown";
    EXPECT_LE(m_counter.cells - before, 2 * onScreen(grid) + 2 * RecordGridModel::kBlockRows);

    // The rows between are found in the background; the count was right from the start.
    QTRY_VERIFY_WITH_TIMEOUT(grid.recordModel()->complete(), 20000);
    EXPECT_EQ(grid.model()->rowCount(), kRecords - 2);
    EXPECT_EQ(grid.activeRow(), kRecords - 2);
    EXPECT_EQ(idAt(grid, 2), 1000);
    EXPECT_EQ(idAt(grid, kRecords - 3), 9998);
}

// With a filter only a scan can tell the rows: the last visible record is there at once, and the
// scroll bar grows as the rows before it are found, the rows on screen staying where they are.
TEST_F(LargeGrid, FilteredRowsAreFoundInTheBackgroundWhileEndGoesToTheLast) {
    const std::string path = m_dir.file("people.dbf");
    constexpr int kRecords = 30000;
    writePeople(path, kRecords);
    qelgrid& grid = showCounted(path, [this](engine::WorkArea& a) {
        ASSERT_TRUE(engine::bind::setFilter(a, "MOD(ID, 7) = 0", {&m_objects}).ok());
    });
    EXPECT_FALSE(grid.recordModel()->complete())
        << "binding read every record (the pointer stood on a record the filter hides)";
    QTest::keyClick(grid.viewport(), Qt::Key_End);
    QTest::qWait(1);
    EXPECT_EQ(area().recno(), 29995u);
    EXPECT_EQ(grid.activeRow(), grid.model()->rowCount());

    QTRY_VERIFY_WITH_TIMEOUT(grid.recordModel()->complete(), 20000);
    QTest::qWait(10);
    constexpr int kShown = kRecords / 7;
    ASSERT_EQ(grid.model()->rowCount(), kShown);
    EXPECT_EQ(grid.activeRow(), kShown);
    EXPECT_EQ(area().recno(), 29995u);
    EXPECT_GE(grid.rowAt(grid.viewport()->height() - 2), kShown - 3)
        << "the view stays on the last rows while rows come in above them";
    for (int row : {0, 1, kShown / 2, kShown - 1}) {
        EXPECT_EQ(idAt(grid, row), 7.0 * (row + 1)) << row;
    }
}

TEST_F(BoundGrid, ErrorsOfHeadersAndSourcesGoThroughTheErrorRouting) {
    std::vector<framework::ErrorEvent> routed;
    auto previous = framework::setErrorRouter([&routed](const framework::ErrorEvent& event) {
        routed.push_back(event);
        return QString();
    });
    const std::string path = m_dir.file("people.dbf");
    writePeople(path, 3);
    qelgrid& grid = showGrid(path, {{"ID", true}, {"NOSUCHFIELD + 1", true}});
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0].object, &grid);
    EXPECT_EQ(routed[0].method, QStringLiteral("ControlSource"));
    EXPECT_EQ(routed[0].statement, QStringLiteral("NOSUCHFIELD + 1"));
    EXPECT_FALSE(routed[0].message.isEmpty());
    EXPECT_EQ(columnTexts(grid, 0).size(), 3) << "the other columns still show";

    qelHeader* header = grid.column(1)->header();
    header->setProperty("cHeaderClickMethod", QStringLiteral("nosuchobject.Sort()"));
    emit grid.horizontalHeader()->sectionClicked(0);
    header->setProperty("cUpdateExpression", QStringLiteral("1 +"));
    header->Refresh();
    ASSERT_EQ(routed.size(), 3u);
    EXPECT_EQ(routed[1].object, header);
    EXPECT_EQ(routed[1].method, QStringLiteral("Click"));
    EXPECT_EQ(routed[2].method, QStringLiteral("Refresh"));
    EXPECT_EQ(header->caption(), QStringLiteral("ID")) << "a failed update keeps the caption";
    framework::setErrorRouter(std::move(previous));
}

// Text of a table's code page on the screen and typed back, in a grid inside the main window.
TEST_F(BoundGrid, TextShowsAndIsTypedInTheTablesCodePage) {
    std::vector<framework::ErrorEvent> routed;
    auto previous = framework::setErrorRouter([&routed](const framework::ErrorEvent& event) {
        routed.push_back(event);
        return QString();
    });
    const struct {
        int codepage;
        const char* stored;  // UTF-8
        const char* upper;
        const char* typed;
        const char* foreign;  // a character the code page has no place for
    } cases[] = {
        {1252, "Café €uro “quoted” …", "CAFÉ €URO “QUOTED” …", "Müller – Co", "Ł"},
        {1250, "Šibenik Łódź", "ŠIBENIK ŁÓDŹ", "Žluťoučký", "Ж"},
        {1251, "Отчёт Ж", "ОТЧЁТ Ж", "Ёлка", "Ł"},
        {866, "Жук ёж", "ЖУК ЁЖ", "Привет", "€"},
        {932, "日本語テキスト", "日本語テキスト", "ソフト", "Ł"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::string dir = m_dir.file("cp" + std::to_string(++n));
        std::filesystem::create_directories(dir);
        const std::string path = dir + "/people.dbf";
        const engine::FieldSpec fields[] = {{"ID", 'N', 7, 0}, {"NAME", 'C', 30, 0}};
        engine::CreateOptions options;
        options.codepageMark = engine::markOfCodepage(c.codepage);
        auto table = engine::Table::create(path, fields, options);
        ASSERT_TRUE(table.ok());
        ASSERT_TRUE((*table)->appendBlank().ok());
        ASSERT_TRUE((*table)->setTextValue(1, engine::Value::character(c.stored)).ok());
        ASSERT_TRUE((*table)->close().ok());

        qelgrid& grid = showGrid(path, {{"NAME", false}, {"UPPER(NAME)", true}});
        EXPECT_EQ(columnTexts(grid, 0).value(0).trimmed(), QString::fromUtf8(c.stored));
        EXPECT_EQ(columnTexts(grid, 1).value(0).trimmed(), QString::fromUtf8(c.upper));

        // Typed into the cell's editor and written as the code page has it.
        const auto type = [&](const char* text) {
            const QModelIndex cell = grid.model()->index(0, 0);
            grid.setCurrentIndex(cell);
            grid.edit(cell);
            auto* editor = grid.viewport()->findChild<QLineEdit*>();
            EXPECT_NE(editor, nullptr);
            if (!editor) return;
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            // Keys of a keyboard that has these letters: each press carries its character.
            for (const QChar ch : QString::fromUtf8(text)) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                QApplication::sendEvent(editor, &press);
                QApplication::sendEvent(editor, &release);
            }
            QTest::keyClick(editor, Qt::Key_Return);
            QCoreApplication::processEvents();  // the delegate commits the edit queued
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        type(c.typed);
        std::string written = area().table().value(1)->text;
        written.erase(written.find_last_not_of(' ') + 1);
        EXPECT_EQ(written, *engine::text::fromUtf8(c.typed, c.codepage));
        EXPECT_EQ(columnTexts(grid, 0).value(0).trimmed(), QString::fromUtf8(c.typed));

        // What the code page cannot hold is refused through the error routing; the field keeps
        // its value.
        routed.clear();
        type((std::string(c.typed) + c.foreign).c_str());
        ASSERT_EQ(routed.size(), 1u);
        EXPECT_NE(routed[0].message.indexOf(QString::fromUtf8(c.foreign)), -1)
            << routed[0].message.toStdString();
        std::string kept = area().table().value(1)->text;
        kept.erase(kept.find_last_not_of(' ') + 1);
        EXPECT_EQ(kept, written);
        delete m_form.data();
    }
    framework::setErrorRouter(std::move(previous));
}

}  // namespace
}  // namespace ui

#include "grid_test.moc"
