/*
 * Tests the scope guards, the return value array, the object scan and object creation by name. The
 * guard tests follow one pattern: set a state, make a guard in an inner block, check the changed
 * state, then check after the block what its destructor put back. The alias tests share a fixture
 * whose session serves as the current workspace; the others use widgets, small QObject classes or
 * a class registered just for the tests. Settings and global pointers that a test changes outlive
 * it unless it resets them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include "engine/index/index.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "framework/factory.h"
#include "framework/main_window.h"
#include "framework/qelcustom.h"
#include "framework/workspace_access.h"
#include "utility/objects/new_obj.h"
#include "utility/objects/return_values.h"
#include "utility/objects/scope_guards.h"
#include "utility/objects/utilities.h"

namespace utility::objects {
namespace {

// A session with two indexed tables, ORDERS (tags ID, NAME) and CUSTOMER (tag CUSTNO, none
// controlling), and CUSTOMER selected.
class ChangeAliasTest : public ::testing::Test {
protected:
    // Index support comes first because makeTable() builds tags. The tables are made and closed
    // again before they are opened in fixed areas, so the tests can rely on ORDERS being area 1
    // with order ID and CUSTOMER being area 2 without an order.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        engine::index::installIndexSupport();
        makeTable("orders", {"ID", "NAME"});
        makeTable("customer", {"CUSTNO"});
        framework::setCurrentWorkspace([this] { return &m_session; });
        engine::UseOptions use;
        use.area = 1;
        ASSERT_TRUE(m_session.use(path("orders"), use).ok());
        ASSERT_TRUE(engine::index::setOrder(m_session.area(1), "ID").ok());
        use.area = 2;
        ASSERT_TRUE(m_session.use(path("customer"), use).ok());
        ASSERT_TRUE(engine::index::setOrder(m_session.area(2), "").ok());
        ASSERT_TRUE(m_session.select(2).ok());
    }
    // The workspace function set in SetUp() captures this fixture, so it must be gone before the
    // fixture is.
    void TearDown() override { framework::setCurrentWorkspace({}); }

    std::string path(const char* name) const {
        return m_dir.filePath(QString::fromLatin1(name) + ".dbf").toStdString();
    }
    // Creates the table file, then opens it again through the session, because indexOn() works on
    // a work area and not on a bare table. Each tag name is also the name of a character field of
    // width 10 and the key of its index.
    void makeTable(const char* name, std::vector<std::string> tags) {
        std::vector<engine::FieldSpec> fields;
        for (const std::string& t : tags) fields.push_back({t, 'C', 10});
        auto table = engine::Table::create(path(name), fields);
        ASSERT_TRUE(table.ok());
        ASSERT_TRUE((*table)->close().ok());
        engine::UseOptions use;
        use.exclusive = 1;
        auto area = m_session.use(path(name), use);
        ASSERT_TRUE(area.ok());
        for (const std::string& t : tags) {
            engine::index::IndexOnOptions o;
            o.key = t;
            o.tag = t;
            ASSERT_TRUE(engine::index::indexOn(**area, o).ok()) << t;
        }
        // Frees the area, so that SetUp() can open the table again in the area it chooses.
        ASSERT_TRUE(m_session.closeArea((*area)->number()).ok());
    }
    std::string order(int area) { return engine::index::orderName(m_session.area(area)); }
    std::string selected() { return m_session.current().alias(); }

    // Declared before the session, so the session is destroyed first and the directory with its
    // files is removed last.
    QTemporaryDir m_dir;
    engine::Session m_session{engine::Session::Kind::Default};
};

// The order is changed in ORDERS while CUSTOMER was selected, so the guard has two areas to care
// for: cOldAlias is the area selected before, cOldOrder the order of the area it moved to.
TEST_F(ChangeAliasTest, AliasAndOrderAreRestored) {
    {
        auto guard = makeGuard<changealias>({"orders", "NAME"});
        ASSERT_NE(guard, nullptr);
        EXPECT_EQ(selected(), "ORDERS");
        EXPECT_EQ(order(1), "NAME");
        EXPECT_EQ(guard->property("cOldAlias").toString(), "CUSTOMER");
        EXPECT_EQ(guard->property("cOldOrder").toString(), "ID");
    }
    EXPECT_EQ(selected(), "CUSTOMER");
    EXPECT_EQ(order(1), "ID");
}

// The order is saved even when only an alias is passed, so a change made inside the block is
// undone too.
TEST_F(ChangeAliasTest, AliasOnlyRestoresTheSelection) {
    {
        auto guard = makeGuard<changealias>({"ORDERS"});
        EXPECT_EQ(selected(), "ORDERS");
        ASSERT_TRUE(engine::index::setOrder(m_session.current(), "NAME").ok());
    }
    EXPECT_EQ(selected(), "CUSTOMER");
    EXPECT_EQ(order(1), "ID");  // the order it had when the guard was made
}

// With no alias the guard has no area whose order it puts back: the selection returns to CUSTOMER,
// but ORDERS keeps NAME.
TEST_F(ChangeAliasTest, WithoutArgumentsOnlyTheSelectionReturns) {
    {
        auto guard = makeGuard<changealias>({});
        ASSERT_TRUE(m_session.select(1).ok());
        ASSERT_TRUE(engine::index::setOrder(m_session.current(), "NAME").ok());
    }
    EXPECT_EQ(selected(), "CUSTOMER");
    EXPECT_EQ(order(1), "NAME");
}

// CUSTOMER had no controlling order when the guard was made. There is nothing to go back to, so
// CUSTNO stays in force after the block.
TEST_F(ChangeAliasTest, AreaWithoutOrderKeepsTheGuardsOrder) {
    ASSERT_TRUE(m_session.select(1).ok());
    {
        auto guard = makeGuard<changealias>({"CUSTOMER", "CUSTNO"});
        EXPECT_EQ(order(2), "CUSTNO");
    }
    EXPECT_EQ(selected(), "ORDERS");
    EXPECT_EQ(order(2), "CUSTNO");
}

// Area 5 holds no table and so has no alias to return to; the check is on the area number instead.
TEST_F(ChangeAliasTest, EmptyWorkAreaIsSelectedAgain) {
    ASSERT_TRUE(m_session.select(5).ok());
    {
        auto guard = makeGuard<changealias>({"ORDERS"});
        EXPECT_EQ(selected(), "ORDERS");
    }
    EXPECT_EQ(m_session.selected(), 5);
}

// The guard acts in the workspace current at its creation, to the end.
TEST_F(ChangeAliasTest, StaysInItsWorkspace) {
    engine::Session other(engine::Session::Kind::Private);
    std::unique_ptr<changealias> guard;
    {
        framework::WorkspaceScope scope(other);
        EXPECT_EQ(&framework::currentWorkspace(), &other);
        guard = makeGuard<changealias>({});
    }
    EXPECT_EQ(&framework::currentWorkspace(), &m_session);
    ASSERT_TRUE(other.select(4).ok());
    // The guard goes while the fixture's session is current again. It must move the other session
    // from area 4 back to 1, the area selected there when the guard was made.
    guard.reset();
    EXPECT_EQ(other.selected(), 1);
    EXPECT_EQ(selected(), "CUSTOMER");  // the other workspace was not touched
}

TEST(ScopeGuardTest, LockScreen) {
    // Without a usable object no guard is made: a missing argument, a null pointer and a text all
    // give null, so callers must allow for that.
    EXPECT_EQ(makeGuard<lockscreen>({}), nullptr);
    EXPECT_EQ(makeGuard<lockscreen>({QVariant::fromValue<QObject*>(nullptr)}), nullptr);
    EXPECT_EQ(makeGuard<lockscreen>({QString("frmMain")}), nullptr);
    QWidget form;
    {
        auto guard = makeGuard<lockscreen>({QVariant::fromValue<QObject*>(&form)});
        ASSERT_NE(guard, nullptr);
        EXPECT_FALSE(form.updatesEnabled());
        {
            // A second guard on a form that is already frozen must not thaw it when it ends; only
            // the outer guard's end turns updates on again.
            auto inner = makeGuard<lockscreen>({QVariant::fromValue<QObject*>(&form)});
            EXPECT_FALSE(form.updatesEnabled());
        }
        EXPECT_FALSE(form.updatesEnabled());  // the outer freeze still holds
    }
    EXPECT_TRUE(form.updatesEnabled());
    // A form released first: the guard lets go quietly.
    auto* gone = new QWidget;
    auto guard = makeGuard<lockscreen>({QVariant::fromValue<QObject*>(gone)});
    delete gone;
    // Nothing is checked here except that releasing the guard after its widget was deleted doesn't
    // crash.
    guard.reset();
}

TEST(ScopeGuardTest, MousePointer) {
    QWidget window;
    framework::setMainWindow(&window);
    QWidget grid;
    {
        // Without a second argument the pointer is set on the main window; with one, on the object
        // given. Both guards end with the same block, and each window gets its own default pointer
        // back.
        auto onMain = makeGuard<setmousepointer>({kPointerHourglass});
        EXPECT_EQ(onMain->oObject(), &window);
        EXPECT_EQ(window.cursor().shape(), Qt::WaitCursor);
        auto onGrid = makeGuard<setmousepointer>({3, QVariant::fromValue<QObject*>(&grid)});
        EXPECT_EQ(grid.cursor().shape(), Qt::IBeamCursor);
        EXPECT_EQ(mousePointer(&grid), 3);
    }
    EXPECT_EQ(mousePointer(&window), kPointerDefault);
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(mousePointer(&grid), kPointerDefault);
    // The window is a local of this test, so the global pointer to it is cleared before it goes.
    // It also sets up the last case: a guard without any target is still made, only with no
    // object.
    framework::setMainWindow(nullptr);
    auto none = makeGuard<setmousepointer>({kPointerHourglass});
    EXPECT_NE(none, nullptr);
    EXPECT_EQ(none->oObject(), nullptr);
}

// The array starts with one false and grows on demand. Writing position 3 fills position 2 with
// false, giving false, false, "x". Positions run from 1 to 65000; outside that range SetValue()
// refuses and GetValue() answers false.
TEST(ReturnValuesTest, Positions) {
    returnvalues r;
    EXPECT_EQ(r.aReturnValue(), QVariantList{false});
    EXPECT_EQ(r.GetValue(1), QVariant(false));
    EXPECT_TRUE(r.SetValue("x", 3));
    EXPECT_EQ(r.aReturnValue(), (QVariantList{false, false, "x"}));
    EXPECT_EQ(r.GetValue(3).toString(), "x");
    EXPECT_EQ(r.GetValue(4), QVariant(false));  // beyond the array
    EXPECT_TRUE(r.SetValue(7, 2));              // inside: no growth
    EXPECT_EQ(r.aReturnValue().size(), 3);
    EXPECT_EQ(r.GetValue(2).toInt(), 7);
    EXPECT_FALSE(r.SetValue(1, "2"));  // not a number
    EXPECT_EQ(r.GetValue("2"), QVariant(false));
    EXPECT_FALSE(r.SetValue(1, 65001));
    EXPECT_FALSE(r.SetValue(1, 0));  // below 1 is refused, not a crash
    EXPECT_FALSE(r.SetValue(1, -5));
    EXPECT_EQ(r.GetValue(0), QVariant(false));
    EXPECT_TRUE(r.SetValue("last", 65000));
    EXPECT_EQ(r.aReturnValue().size(), 65000);
    EXPECT_EQ(r.GetValue(65000).toString(), "last");
    EXPECT_EQ(r.GetValue(64999), QVariant(false));
}

// The property is a QVariant, so one class can hold a text, a number or a null for the scan.
class Item : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant cName MEMBER m_name)
public:
    explicit Item(QVariant name) : m_name(std::move(name)) {}
    QVariant m_name;
};

// The positions expected below follow from this list: 1 is a text, 2 an object without cName, 3
// Smithers, 4 the null name, 5 the number and 6 Smith.
TEST(AScanObjectsTest, Cases) {
    framework::setCurrentWorkspace({});
    Item smith(QString("Smith")), smithers(QString("Smithers")), none{QVariant()}, number(5);
    QObject plain;
    auto obj = [](QObject* o) { return QVariant::fromValue(o); };
    const QVariantList list{QString("not an object"),
                            obj(&plain),
                            obj(&smithers),
                            obj(&none),
                            obj(&number),
                            obj(&smith)};
    struct Case {
        QVariant sought;
        int expected;
    };
    const bool exact = framework::currentWorkspace().settings().exact;
    // The first table of cases holds only with the setting off, so the test stops here if that
    // isn't so.
    ASSERT_FALSE(exact);
    const Case cases[] = {
        {QString("Smith"), 3},  // EXACT off: "Smithers" = "Smith"
        {QString("Smithers"), 3},
        {QVariant(), 4},  // null finds the first null property
        {5, 5},           // numbers: same type and equal
        {5.0, 5},
        {QString("5"), 0},  // other type
        {QString("Jones"), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scanObjects(list, "cName", c.sought), c.expected)
            << c.sought.toString().toStdString();
    }
    framework::currentWorkspace().settings().exact = true;
    // Now "Smithers" at 3 no longer matches and the scan goes on to "Smith" at 6. Trailing blanks
    // in the sought text make no difference.
    EXPECT_EQ(scanObjects(list, "cName", QVariant(QString("Smith"))), 6);
    EXPECT_EQ(scanObjects(list, "cName", QVariant(QString("Smith   "))), 6);
    // The setting belongs to the workspace and not to this test, so it is put back for whatever
    // runs next.
    framework::currentWorkspace().settings().exact = false;
    // Wrong arguments.
    EXPECT_EQ(scanObjects(list, "cName", std::nullopt), 0);
    EXPECT_EQ(scanObjects(list, 5, QVariant(QString("Smith"))), 0);
    EXPECT_EQ(scanObjects(list, "nosuch", QVariant(QString("Smith"))), 0);
    // Two dimensions: positions count element by element, row after row.
    const QVariantList rows{QVariantList{QString("a"), obj(&number)},
                            QVariantList{obj(&plain), obj(&smith)}};
    // "a" is 1, the number 2, the plain object 3 and Smith 4.
    EXPECT_EQ(scanObjects(rows, "cName", QVariant(QString("Smith"))), 4);
    EXPECT_EQ(scanObjects(rows, "cName", QVariant(5)), 2);
}

// Registered in a library of its own, so the tests can watch it being opened and closed.
class Probe : public framework::qelcustom {
    Q_OBJECT
public:
    // Notes the arguments and the libraries open at that moment, which the test could not see
    // afterwards. Returning false makes the creation fail.
    bool Init(const QVariantList& args) override {
        seenArgs = args;
        seenLibraries = classLibraryList();
        return args.value(0).toString() != "refuse";
    }
    QVariantList seenArgs;
    QString seenLibraries;
};
KES_REGISTER_CLASS(Probe, "probelib");

TEST(NewObjTest, LibrariesOpenedOnlyForTheCall) {
    std::unique_ptr<QObject> a(NewObj("probelib,probe", {1, 2, 3, 4, 5}));
    auto* probe = qobject_cast<Probe*>(a.get());
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->seenArgs, (QVariantList{1, 2, 3, 4}));  // at most four are passed
    EXPECT_EQ(probe->seenLibraries, "PROBELIB");             // opened for the call
    EXPECT_TRUE(openClassLibraries().isEmpty());             // and closed again

    ASSERT_TRUE(openClassLibrary("probelib"));
    // Case and the blanks around both names are ignored. The library was opened by the test
    // beforehand, so NewObj() must leave it open, and the test closes it itself.
    std::unique_ptr<QObject> b(NewObj(" ProbeLib , Probe "));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(openClassLibraries(), QStringList{"PROBELIB"});  // already open: stays open
    closeClassLibrary("PROBELIB");

    EXPECT_EQ(NewObj("probe", {"refuse"}), nullptr);  // Init refused: no object
    EXPECT_EQ(NewObj("nosuchlib,probe"), nullptr);
    EXPECT_EQ(NewObj("nosuchclass"), nullptr);
    EXPECT_TRUE(openClassLibraries().isEmpty());
    EXPECT_EQ(NewObj(",probe"), nullptr);  // a leading comma belongs to the class name
    std::unique_ptr<QObject> guard(NewObj("utility,returnvalues"));
    EXPECT_NE(qobject_cast<returnvalues*>(guard.get()), nullptr);
}

}  // namespace
}  // namespace utility::objects

#include "utility_test.moc"
