// The record finder on a search list of its own, inside a real main window.
#include "ui/controls/finder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "engine/index/index.h"
#include "engine/session/session.h"
#include "engine/session/work_area.h"
#include "framework/factory.h"
#include "ui/buttonselect/form_fixture.h"
#include "ui/record_model.h"

namespace ui::controls {

// A finder over six companies, ordered by name or ticker.
class companyfinder : public qelfindrecord {
    Q_OBJECT

public:
    static int& rows() {
        static int count = 6;
        return count;
    }

    int GetRecordList(QVariantList& taColumns) override {
        if (rows() <= 0) return 0;
        engine::index::installIndexSupport();
        m_cSearchAlias = QStringLiteral("SEARCHLIST");
        std::vector<engine::FieldSpec> fields = {
            {"PRIMARYKEY", 'C', 6}, {"NAME", 'C', 20}, {"TICKER", 'C', 6}};
        auto area = workspace().createCursor("SEARCHLIST", fields);
        if (!area) return 0;
        const char* companies[][3] = {{"K1", "BRAVO", "BRV"},  {"K2", "ACME", "ZZA"},
                                      {"K3", "ALPINE", "ALP"}, {"K4", "zulu", "ZUL"},
                                      {"K5", "ALPHA", "AAA"},  {"K6", "BETA", "BTA"}};
        for (int i = 0; i < rows() && i < 6; ++i) {
            engine::Table& table = (*area)->table();
            if (!table.appendBlank()) return 0;
            for (int f = 0; f < 3; ++f) {
                if (!table.setValue(f, engine::Value::character(companies[i][f]))) return 0;
            }
        }
        for (const char* tag : {"PRIMARYKEY", "NAME", "TICKER"}) {
            engine::index::IndexOnOptions options;
            options.key = std::string("UPPER(") + tag + ")";
            options.tag = tag;
            if (!engine::index::indexOn(**area, options)) return 0;
        }
        taColumns = {QVariantList{"NAME", "Company", 200, 10, 4},
                     QVariantList{"TICKER", "Ticker", 80, 150, 4}};
        return rows();
    }
};
KES_REGISTER_CLASS(companyfinder, "testfinders");

namespace {

class Finder : public ui::testing::FormFixture {
protected:
    void TearDown() override {
        delete m_finder.data();
        companyfinder::rows() = 6;
        FormFixture::TearDown();
    }
    // A finder created with INITIAL, shown modeless so the test can drive it.
    qelfindrecord* open(const QVariant& initial = QString()) {
        m_finder = qobject_cast<qelfindrecord*>(
            framework::createObject("testfinders,companyfinder", {initial}));
        if (!m_finder) return nullptr;
        m_finder->setProperty("WindowType", qelform::kModeless);
        m_finder->Show();
        QApplication::processEvents();
        return m_finder;
    }
    qelfindengine* engine() const { return m_finder->engine(); }
    FindBox* box() const { return engine()->findBox(); }
    // The name on the record pointer, and the grid's current row agrees with it.
    QString current() const {
        engine::WorkArea* area = engine()->searchArea();
        if (!area || area->eof()) return QStringLiteral("<eof>");
        QApplication::processEvents();
        EXPECT_EQ(engine()->property("nCurrentRecord").toInt(), static_cast<int>(area->recno()));
        const QModelIndex index = engine()->grid()->currentIndex();
        EXPECT_TRUE(index.isValid());
        const QString shown =
            engine()->grid()->model()->index(index.row(), 0).data().toString().trimmed();
        const QString name = QString::fromStdString((*area->table().value("NAME")).text).trimmed();
        EXPECT_EQ(shown, name) << "the grid's current row is the record";
        return name;
    }

    QPointer<qelfindrecord> m_finder;
};

TEST_F(Finder, NoRecordsNoFinder) {
    companyfinder::rows() = 0;
    EXPECT_EQ(framework::createObject("testfinders,companyfinder", {QString("K1")}), nullptr);
}

TEST_F(Finder, BuiltFromTheColumnRows) {
    ASSERT_NE(open(), nullptr);
    EXPECT_NE(qobject_cast<QMdiSubWindow*>(m_finder->parentWidget()), nullptr);
    qelgrid* grid = engine()->grid();
    ASSERT_EQ(grid->columnCount(), 2);
    auto* first = qobject_cast<qelFindEngineColumn*>(grid->column(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName(), "colNAME");
    EXPECT_EQ(first->number(), 1);
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "Company");
    EXPECT_EQ(grid->columnWidth(0), 200);
    EXPECT_EQ(grid->columnWidth(1), 80);
    EXPECT_EQ(grid->recordSource(), "SEARCHLIST");
    EXPECT_EQ(engine()->property("aColumns").toList().size(), 2);
    qeloptiongroup* order = engine()->orderGroup();
    ASSERT_EQ(order->buttonCount(), 2);
    EXPECT_EQ(order->button(1)->objectName(), "optNAME");
    EXPECT_EQ(order->button(1)->text(), "By Company");
    EXPECT_EQ(order->button(2)->text(), "By Ticker");
    EXPECT_EQ(order->button(2)->pos(), QPoint(150, 4));
    EXPECT_EQ(order->GetValue(), 1);
    EXPECT_EQ(engine::index::orderName(*engine()->searchArea()), "NAME");
    EXPECT_EQ(m_finder->findChild<QWidget*>("lblFind")->property("Value"), "Find:");
    EXPECT_TRUE(box()->hasFocus());
}

TEST_F(Finder, EachKeystrokeSeeksTheTextTypedSoFar) {
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(current(), "ACME") << "no initial key: the first record";
    struct Step {
        const char* keys;  // typed; "\b" is Backspace
        const char* text;  // the box afterwards
        const char* name;  // where the pointer is
    };
    const Step steps[] = {
        {"a", "a", "ACME"},                                  // upper-cased
        {"l", "al", "ALPHA"},                                // the whole text, not the last letter
        {"pi", "alpi", "ALPINE"},   {"x", "alpix", "BETA"},  // no match: the next higher key
        {"\b", "alpi", "ALPINE"},   {"\b\b\b", "a", "ACME"},
        {"\b", "", "ACME"},          // Backspace to empty: the first record
        {"  br", "  br", "BRAVO"},   // trimmed
        {"zzz", "  brzzz", "zulu"},  // past the last record: the last one
    };
    for (const Step& s : steps) {
        for (const char* k = s.keys; *k; ++k) {
            if (*k == '\b') {
                QTest::keyClick(box(), Qt::Key_Backspace);
            } else {
                QTest::keyClick(box(), *k);
            }
        }
        EXPECT_EQ(box()->text(), s.text) << s.keys;
        EXPECT_EQ(current(), s.name) << s.keys;
    }
}

TEST_F(Finder, DeleteToEmptyDoesNotMove) {
    ASSERT_NE(open(), nullptr);
    QTest::keyClicks(box(), "be");
    EXPECT_EQ(current(), "BETA");
    box()->home(false);
    QTest::keyClick(box(), Qt::Key_Delete);
    EXPECT_EQ(current(), "zulu") << "what is left, E, is sought";
    QTest::keyClick(box(), Qt::Key_Delete);
    EXPECT_EQ(box()->text(), "");
    EXPECT_EQ(current(), "zulu") << "Delete to empty stays";
    QTest::keyClicks(box(), "be");
    box()->selectAll();
    QTest::keyClick(box(), Qt::Key_Delete);
    EXPECT_EQ(box()->text(), "");
    EXPECT_EQ(current(), "BETA") << "Delete to empty stays";
    QTest::keyClicks(box(), "b");
    QTest::keyClick(box(), Qt::Key_Backspace);
    EXPECT_EQ(current(), "ACME") << "Backspace to empty goes to the first";
}

TEST_F(Finder, OrderButtonsChangeTheSearchedColumn) {
    ASSERT_NE(open(), nullptr);
    QTest::keyClicks(box(), "zz");
    EXPECT_EQ(current(), "zulu");
    QTest::mouseClick(engine()->orderGroup()->button(2), Qt::LeftButton);
    EXPECT_EQ(engine::index::orderName(*engine()->searchArea()), "TICKER");
    EXPECT_EQ(engine()->orderGroup()->GetValue(), 2);
    EXPECT_EQ(box()->text(), "") << "the find box is emptied";
    EXPECT_TRUE(box()->hasFocus());
    EXPECT_EQ(engine()->grid()->model()->index(0, 0).data().toString().trimmed(), "ALPHA")
        << "the rows in ticker order";
    QTest::keyClicks(box(), "zz");
    EXPECT_EQ(current(), "ACME") << "ticker ZZA";
    QTest::keyClicks(box(), "b");
    EXPECT_EQ(current(), "ACME") << "ZZB: past the last, the last";
}

TEST_F(Finder, KeysTypedInTheGridGoToTheFindBox) {
    ASSERT_NE(open(), nullptr);
    qelgrid* grid = engine()->grid();
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(current(), "ALPHA") << "moving in the grid";
    QTest::keyClick(grid, 'b');
    EXPECT_TRUE(box()->hasFocus());
    EXPECT_EQ(box()->text(), "b");
    EXPECT_EQ(current(), "BETA");
    grid->setFocus();
    QTest::keyClick(grid, 'r');
    EXPECT_EQ(box()->text(), "br");
    EXPECT_EQ(current(), "BRAVO");
    // Called by program: the character goes in at the cursor.
    box()->setCursorPosition(0);
    box()->SetFocus(int('z'));
    EXPECT_EQ(box()->text(), "zbr");
    EXPECT_EQ(box()->cursorPosition(), 1);
    EXPECT_EQ(current(), "zulu");
}

TEST_F(Finder, StartsOnTheInitialRecord) {
    struct Case {
        QVariant initial;
        const char* name;
    };
    const Case cases[] = {
        {QString("K1"), "BRAVO"}, {QString("K4"), "zulu"}, {QString("NOPE"), "ACME"}, {42, "ACME"}};
    for (const Case& c : cases) {
        ASSERT_NE(open(c.initial), nullptr);
        EXPECT_EQ(current(), c.name) << c.initial.toString().toStdString();
        EXPECT_EQ(m_finder->property("cInitialRecord").toString(),
                  c.initial.metaType().id() == QMetaType::QString ? c.initial.toString() : "");
        delete m_finder.data();
    }
}

TEST_F(Finder, EnterTakesTheKeyAndEscAbandons) {
    struct Case {
        const char* typed;
        Qt::Key key;
        bool success;
        QString value;
    };
    const Case cases[] = {{"alpi", Qt::Key_Return, true, "K3    "},
                          {"be", Qt::Key_Escape, false, ""}};
    for (const Case& c : cases) {
        QPointer<qelfindrecord> finder = qobject_cast<qelfindrecord*>(
            framework::createObject("testfinders,companyfinder", {QString("K1")}));
        ASSERT_NE(finder, nullptr);
        QTimer::singleShot(0, finder, [&] {
            FindBox* find = finder->engine()->findBox();
            QTest::keyClicks(find, c.typed);
            QTest::keyClick(find, c.key);
        });
        finder->Show();  // modal: returns when the window is hidden
        ASSERT_FALSE(finder.isNull());
        EXPECT_FALSE(finder->isVisible());
        EXPECT_EQ(finder->property("lSuccess").toBool(), c.success) << c.typed;
        EXPECT_EQ(finder->GetValue(), c.value) << c.typed;
        finder->Release();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ASSERT_NE(open(QString("K6")), nullptr);
    m_finder->findChild<QPushButton*>("cmdOK")->click();
    EXPECT_TRUE(m_finder->property("lSuccess").toBool());
    EXPECT_EQ(m_finder->GetValue(), "K6    ");
    m_finder->Show();
    m_finder->findChild<QPushButton*>("cmdCancel")->click();
    EXPECT_FALSE(m_finder->property("lSuccess").toBool());
    EXPECT_EQ(m_finder->GetValue(), "");
    ASSERT_FALSE(m_finder.isNull()) << "Cancel leaves the window for its creator";
}

// The user clicks a row of the grid and presses Return: the default button, OK, takes the row.
TEST_F(Finder, ReturnInTheGridPressesOk) {
    QPointer<qelfindrecord> finder = qobject_cast<qelfindrecord*>(
        framework::createObject("testfinders,companyfinder", {QString("K1")}));
    ASSERT_NE(finder, nullptr);
    QString clicked;
    QTimer::singleShot(0, finder, [&] {
        qelgrid* grid = finder->engine()->grid();
        const QRect cell = grid->visualRect(grid->model()->index(2, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        clicked = grid->model()->index(2, 0).data().toString().trimmed();
        QTest::keyClick(grid->viewport(), Qt::Key_Return);
    });
    finder->Show();  // modal: returns when the window is hidden
    ASSERT_FALSE(finder.isNull());
    EXPECT_FALSE(finder->isVisible()) << "Return left the finder waiting";
    EXPECT_TRUE(finder->property("lSuccess").toBool());
    engine::WorkArea* area = finder->engine()->searchArea();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(QString::fromStdString((*area->table().value("NAME")).text).trimmed(), clicked);
    EXPECT_EQ(finder->GetValue(),
              QString::fromStdString((*area->table().value("PRIMARYKEY")).text));
    finder->Release();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace ui::controls

#include "finder_test.moc"
