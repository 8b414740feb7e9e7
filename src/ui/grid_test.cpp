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
#include <memory>

#include "engine/base/codepage.h"
#include "engine/bind/compiled_expr.h"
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

// The grid reads the records on screen, not the table: a table of 100,000 records costs about
// one batch of rows to show, and a few more to page through.
TEST_F(BoundGrid, ReadsOnlyTheRowsOnScreen) {
    const std::string path = m_dir.file("people.dbf");
    constexpr int kRecords = 100000;
    writePeople(path, kRecords);
    readcounter counter;
    framework::ObjectResolver objects;  // the filter reaches goCounter through it
    framework::setGlobalObject(QStringLiteral("goCounter"), &counter);

    m_form = new qelform;
    m_form->setProperty("WindowType", qelform::kModeless);
    m_form->resize(420, 300);
    ASSERT_TRUE(m_form->workspace().use(path).ok());
    ASSERT_TRUE(engine::bind::setFilter(area(), "goCounter.Visit()", {&objects}).ok());
    auto* grid = new qelgrid(m_form);
    grid->setGeometry(10, 10, 400, 280);
    grid->addColumn(QStringLiteral("Column1"), QStringLiteral("Id"))
        ->setControlSource(QStringLiteral("goCounter.Cell(ID)"));
    grid->setRecordSource(QStringLiteral("people"));
    EXPECT_FALSE(grid->recordModel()->bound()) << "bound once the form initialises its members";
    m_form->Init({});
    m_form->Show();
    QTest::qWait(20);

    const int onScreen = grid->viewport()->height() / qelgrid::kRowHeight + 1;
    EXPECT_GT(grid->model()->data(grid->model()->index(0, 0)).toDouble(), 0);
    EXPECT_LE(counter.visits, 2 * RecordGridModel::kFetchBatch);
    EXPECT_LE(counter.cells,
              RecordGridModel::kBlockRows * (onScreen / RecordGridModel::kBlockRows + 2));

    // Paging down ten screens reads about ten screens more.
    grid->setFocus();
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(grid->viewport(), Qt::Key_PageDown);
        QTest::qWait(1);  // the view lays out the rows fetched
    }
    QTest::qWait(20);
    EXPECT_GE(grid->activeRow(), 8 * (onScreen - 2));
    EXPECT_LE(counter.visits, 12 * onScreen + 2 * RecordGridModel::kFetchBatch);
    EXPECT_LE(counter.cells, 12 * onScreen + 2 * RecordGridModel::kBlockRows);
    EXPECT_LT(grid->model()->rowCount(), 1000);
    delete m_form.data();
    framework::releaseGlobal(QStringLiteral("goCounter"));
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
