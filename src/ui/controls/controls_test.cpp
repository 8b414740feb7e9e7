// The composite controls of the controls library, on forms inside a real main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>

#include "engine/session/session.h"
#include "engine/session/work_area.h"
#include "framework/error_router.h"
#include "framework/factory.h"
#include "platform/help.h"
#include "ui/buttonselect/form_fixture.h"
#include "ui/controls/checkboxes.h"
#include "ui/controls/progress.h"
#include "ui/controls/small_controls.h"
#include "ui/controls/vcrbar.h"

namespace ui::controls {

// A navigation bar that counts its hooks and may refuse moves.
class countingvcrbar : public qelvcrbar {
    Q_OBJECT

public:
    bool BeforeMove() override {
        ++before;
        return allow;
    }
    void AfterMove() override { ++after; }
    int before = 0;
    int after = 0;
    bool allow = true;
};

namespace {

using Controls = ui::testing::FormFixture;

TEST_F(Controls, ProgressBarRangeScaleAndSteps) {
    auto* bar = place<qelprogressbar>("controls,qelprogressbar");
    ASSERT_NE(bar, nullptr);
    bar->resize(200, 20);
    EXPECT_EQ(bar->GetValue(), QString()) << "no position before SetBar";
    bar->Increment();
    EXPECT_EQ(bar->GetValue(), QString()) << "Increment before SetBar changes nothing";

    struct Case {
        const char* what;
        QVariantList args;
        double start, finish, increment, value;
        int filled;
    };
    const Case cases[] = {
        {"0 to 100", {0, 100}, 0, 100, 2, 0, 0},
        {"0 to 0", {0, 0}, 0, 0, 1, 0, 0},
        {"start above 0", {10, 60, 20}, 10, 60, 4, 20, 80},
        {"not numbers keep the range", {QString("a"), QVariant()}, 10, 60, 4, 10, 40},
        {"backwards", {100, 0, 50}, 100, 0, 2, 50, 100},
    };
    for (const Case& c : cases) {
        QMetaObject::invokeMethod(bar, "SetBar", Q_ARG(QVariant, c.args.value(0)),
                                  Q_ARG(QVariant, c.args.value(1)),
                                  Q_ARG(QVariant, c.args.value(2)));
        EXPECT_EQ(bar->property("nStart").toDouble(), c.start) << c.what;
        EXPECT_EQ(bar->property("nFinish").toDouble(), c.finish) << c.what;
        EXPECT_EQ(bar->property("nIncrement").toDouble(), c.increment) << c.what;
        EXPECT_EQ(bar->GetValue().toDouble(), c.value) << c.what;
        EXPECT_EQ(bar->completed()->width(), c.filled) << c.what;
        EXPECT_EQ(bar->completed()->y(), 2) << "BorderWidth below the top";
        EXPECT_EQ(bar->completed()->height(), 20 - 2 * 2);
    }

    bar->SetBar(0, 10);
    struct Step {
        QVariant by;
        double value;
    };
    const Step steps[] = {{QVariant(), 1},  {3, 4},    {QString("x"), 5}, {5, 10},
                          {QVariant(), 10}, {-11, 10}, {-10, 0},          {-1, 0}};
    for (const Step& s : steps) {
        bar->Increment(s.by);
        EXPECT_EQ(bar->GetValue().toDouble(), s.value) << s.by.toString().toStdString();
    }
    EXPECT_EQ(bar->completed()->width(), 0);
    bar->SetValue(QString("5"));
    EXPECT_EQ(bar->GetValue().toDouble(), 0) << "only numbers are taken";
    bar->SetValue(7);
    EXPECT_EQ(bar->completed()->width(), 140);
}

TEST_F(Controls, ProgressWindowsInsideTheMainWindow) {
    struct Case {
        QVariantList args;
        QString caption;
        double value;
    };
    const Case cases[] = {
        {{QString("Calculating custom fields"), 0, 4}, "Calculating custom fields", 0},
        {{5, 0, 4, 2}, "Processing...", 2},
        {{}, "Processing...", 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QObject> made(
            framework::createObject("controls,qelprogressbarmirror", c.args));
        auto* window = qobject_cast<qelprogressbarmirror*>(made.get());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), c.caption);
        EXPECT_EQ(window->bar()->GetValue().toDouble(), c.value);
    }

    std::unique_ptr<QObject> made(
        framework::createObject("controls,qelprogressbarmirror", {QString("Work"), 0, 3}));
    auto* window = qobject_cast<qelprogressbarmirror*>(made.get());
    window->Show();  // modeless: returns at once
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(qobject_cast<QMdiSubWindow*>(window->parentWidget()), nullptr);
    EXPECT_EQ(window->cursor().shape(), Qt::WaitCursor);
    const Qt::WindowFlags flags = window->parentWidget()->windowFlags();
    EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    QVariant result;
    QMetaObject::invokeMethod(window, "Execute", Q_RETURN_ARG(QVariant, result),
                              Q_ARG(QVariant, QString("handed back")));
    EXPECT_EQ(result, "handed back");
    EXPECT_EQ(window->bar()->GetValue().toDouble(), 1);
    window->Increment();
    window->Increment(5);  // beyond the end: stays
    EXPECT_EQ(window->bar()->GetValue().toDouble(), 2);
    window->parentWidget()->close();
    EXPECT_TRUE(window->isVisible()) << "the user cannot close it";

    std::unique_ptr<QObject> plain(framework::createObject("controls,qelprogressbarform"));
    auto* form = qobject_cast<qelprogressbarform*>(plain.get());
    ASSERT_NE(form, nullptr);
    form->bar()->SetBar(0, 2);
    form->Execute(2);
    EXPECT_EQ(form->bar()->GetValue().toDouble(), 2);
}

// The table the navigation bar moves in: three records in the form's workspace.
engine::WorkArea* openCompanies(qelform& form) {
    std::vector<engine::FieldSpec> fields = {{"NAME", 'C', 10}};
    auto area = form.workspace().createCursor("COMPANY", fields);
    if (!area) return nullptr;
    for (const char* name : {"ALPHA", "BETA", "GAMMA"}) {
        if (!(*area)->table().appendBlank() ||
            !(*area)->table().setValue(0, engine::Value::character(name)))
            return nullptr;
    }
    (void)(*area)->goTop();
    return *area;
}

TEST_F(Controls, NavigationBarMovesInTheNamedTable) {
    auto* bar = place<qelvcrbar>("controls,qelvcrbar");
    ASSERT_NE(bar, nullptr);
    engine::WorkArea* company = openCompanies(*m_form);
    ASSERT_NE(company, nullptr);
    std::vector<engine::FieldSpec> other = {{"X", 'N', 3}};
    ASSERT_TRUE(m_form->workspace().createCursor("OTHER", other).ok());
    bar->SetValue(QString("'company'"));

    struct Button {
        const char* name;
        const char* tip;
    };
    const Button buttons[] = {{"cmdTop", "First Record"},
                              {"cmdPrevious", "Previous Record"},
                              {"cmdNext", "Next Record"},
                              {"cmdBottom", "Last record"}};
    for (const Button& b : buttons) {
        auto* button = bar->findChild<qelvcrbutton*>(b.name);
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->toolTip(), b.tip);
        EXPECT_EQ(button->text(), "");
        EXPECT_FALSE(button->icon().isNull()) << b.name << ": its picture is a resource";
    }
    auto press = [&](const char* name) {
        QTest::mouseClick(bar->findChild<qelvcrbutton*>(name), Qt::LeftButton);
        return company->recno();
    };
    struct Move {
        const char* button;
        std::uint32_t recno;
        bool bof;
        bool eof;
    };
    const Move moves[] = {
        {"cmdNext", 2, false, false},     {"cmdNext", 3, false, false},
        {"cmdNext", 3, false, false},  // Next on the last record stays there
        {"cmdPrevious", 2, false, false}, {"cmdTop", 1, false, false},
        {"cmdPrevious", 1, true, false},  // the beginning-of-file position of the first record
        {"cmdPrevious", 1, true, false},  {"cmdBottom", 3, false, false},
    };
    for (const Move& m : moves) {
        EXPECT_EQ(press(m.button), m.recno) << m.button;
        EXPECT_EQ(company->bof(), m.bof) << m.button;
        EXPECT_EQ(company->eof(), m.eof) << m.button;
        EXPECT_EQ(m_form->workspace().current().alias(), "COMPANY") << "stays selected";
    }
    EXPECT_TRUE(m_form->updatesEnabled()) << "the window's repainting is put back";

    // Standing past the last record, Next goes to the last.
    ASSERT_TRUE(company->skip(1).ok());
    ASSERT_TRUE(company->eof());
    EXPECT_EQ(press("cmdNext"), 3u);
    EXPECT_FALSE(company->eof());
}

TEST_F(Controls, NavigationHooksAndAnAliasThatIsNotOpen) {
    auto* bar = new countingvcrbar;
    bar->setParent(m_form);
    m_form->Init({});
    m_form->Show();
    engine::WorkArea* company = openCompanies(*m_form);
    ASSERT_NE(company, nullptr);
    bar->SetValue(QString("'COMPANY'"));
    bar->allow = false;
    QTest::mouseClick(bar->findChild<QPushButton*>("cmdBottom"), Qt::LeftButton);
    EXPECT_EQ(company->recno(), 1u) << "BeforeMove answering false cancels the move";
    EXPECT_EQ(bar->before, 1);
    EXPECT_EQ(bar->after, 0);
    bar->allow = true;
    QTest::mouseClick(bar->findChild<QPushButton*>("cmdBottom"), Qt::LeftButton);
    EXPECT_EQ(company->recno(), 3u);
    EXPECT_EQ(bar->after, 1);

    QList<int> errors;
    QStringList methods;
    framework::ErrorRouter previous =
        framework::setErrorRouter([&](const framework::ErrorEvent& e) {
            errors << e.number;
            methods << e.method;
            return framework::kResolutionContinue;
        });
    bar->SetValue(QString("'NOSUCH'"));
    QTest::mouseClick(bar->findChild<QPushButton*>("cmdTop"), Qt::LeftButton);
    bar->SetValue(QString("nosuchvariable"));
    QTest::mouseClick(bar->findChild<QPushButton*>("cmdTop"), Qt::LeftButton);
    framework::setErrorRouter(previous);
    ASSERT_EQ(errors.size(), 2) << "both failures go through the error routing";
    EXPECT_EQ(errors[0], 13) << "alias not found";
    EXPECT_EQ(methods[0], "Click");
    EXPECT_EQ(company->recno(), 3u) << "no other table is moved instead";
    EXPECT_EQ(bar->before, 2);
    EXPECT_TRUE(m_form->updatesEnabled());
}

TEST_F(Controls, DurationsShownAsHoursMinutesSeconds) {
    auto* box = place<qeldisplayseconds>("controls,qeldisplayseconds");
    ASSERT_NE(box, nullptr);
    struct Case {
        QVariant value;
        QString shown;
    };
    const Case cases[] = {
        {65, "  0:01:05"},
        {3725, "  1:02:05"},
        {59.9, "  0:00:59"},
        {0, "  0:00:00"},
        {-1, ""},
        {QVariant(), "NA"},
        {QVariant(QMetaType::fromType<double>()), "NA"},
        {QString("65"), ""},
        {359999, " 99:59:59"},
        {3600000, "1000:00:00"},
    };
    for (const Case& c : cases) {
        box->SetValue(c.value);
        EXPECT_EQ(box->text(), c.shown) << c.value.toString().toStdString();
        EXPECT_EQ(box->GetValue(), c.value) << "the value itself is kept";
    }
    box->SetValue(65);
    box->setFocus();
    QTest::keyClicks(box, "12");
    EXPECT_EQ(box->text(), "  0:01:05") << "cannot be typed over";
}

// Numbers beyond any integer reach every conversion to whole numbers for display and pixels:
// each is clamped first (the sanitizers of the debug build catch an overflowing conversion).
TEST_F(Controls, NumbersBeyondAnyIntegerAreClampedForDisplayAndPixels) {
    auto* seconds = place<qeldisplayseconds>("controls,qeldisplayseconds");
    auto* bar = place<qelprogressbar>("controls,qelprogressbar");
    auto* group = place<qelcheckboxvaluedgroup>("controls,qelcheckboxvaluedgroup");
    ASSERT_TRUE(seconds && bar && group);
    bar->resize(200, 20);
    group->resize(200, 100);
    auto* filled = bar->findChild<QWidget*>("shpCompleted");
    ASSERT_NE(filled, nullptr);
    const int full = bar->width() - 2 * bar->property("BorderWidth").toInt();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        QString seconds;  // what the duration box shows
        int filled;       // the width of a 0..100 bar's filled part
    };
    const Case cases[] = {
        {1e19, "*********", full},
        {1e300, "*********", full},
        {-1e300, "", 0},
        {inf, "", full},
        {-inf, "", 0},
        {nan, "", 0},
        {1e9, "277777:46:40", full},
        {50, "  0:00:50", 100},  // 2 px a unit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        seconds->SetValue(c.value);
        EXPECT_EQ(seconds->text(), c.seconds);
        bar->SetBar(0, 100, 0);
        bar->SetValue(c.value);
        EXPECT_EQ(filled->width(), c.filled);
        const double kept = bar->GetValue().toDouble();
        EXPECT_TRUE(kept == c.value || (std::isnan(kept) && std::isnan(c.value)))
            << "the position itself is kept";

        group->setProperty("nCurrentRow", c.value);
        group->setProperty("nCurrentColumn", 0);
        // Placed, found and set by a number of any size.
        EXPECT_NE(group->AddCheckBox(QVariant(), "controls,qelcheckboxvalued"), nullptr);
        group->setProperty("nGetMethod", 0);
        (void)group->GetValue(c.value);
        (void)group->SetValue(c.value, 1);
    }
}

TEST_F(Controls, ValuedCheckBoxAnswersTheValueOfItsState) {
    auto* box = place<qelcheckboxvalued>("controls,qelcheckboxvalued");
    ASSERT_NE(box, nullptr);
    box->setProperty("xValueFalse", "off");
    box->setProperty("xValueTrue", 42);
    box->setProperty("xValueMixed", QDate(2001, 3, 5));
    struct Case {
        QVariant state;
        QVariant value;
    };
    const Case cases[] = {{0, "off"}, {1, 42}, {2, QDate(2001, 3, 5)}, {true, 42}, {false, "off"}};
    for (const Case& c : cases) {
        box->SetValue(c.state);
        EXPECT_EQ(box->GetValue(), c.value) << c.state.toString().toStdString();
    }
    auto* clicked = place<qelcheckboxvalued>("controls,qelcheckboxvalued", 80);
    clicked->setProperty("xValueTrue", QString("on"));
    clicked->SetValue(false);
    clicked->click();
    EXPECT_EQ(clicked->GetValue(), "on") << "a click by the user";
}

TEST_F(Controls, GroupNamesPlacesAndRefuses) {
    auto* group = place<qelcheckboxvaluedgroup>("controls,qelcheckboxvaluedgroup");
    ASSERT_NE(group, nullptr);
    group->resize(200, 30);
    const char* valued = "controls,qelcheckboxvalued";
    for (int i = 0; i < 3; ++i) group->AddCheckBox(QVariant(), valued);
    const QList<QWidget*> boxes = group->controls();
    for (int i = 0; i + 1 < boxes.size(); ++i) {
        EXPECT_FALSE(boxes[i]->geometry().intersects(boxes[i + 1]->geometry()))
            << "check boxes 12 pixels apart do not overlap";
    }
    QStringList names;
    QList<QPoint> places;
    for (QWidget* control : group->controls()) {
        names << control->objectName();
        places << control->pos();
        EXPECT_EQ(qobject_cast<QCheckBox*>(control)->text(), "Default caption");
        EXPECT_TRUE(control->isVisible());
    }
    EXPECT_EQ(names, (QStringList{"chkName01", "chkName02", "chkName03"}));
    // Top to bottom while there is room (rows 12 pixels apart), then the next column.
    EXPECT_EQ(places, (QList<QPoint>{{0, 0}, {0, 12}, {0, 24}}));
    EXPECT_EQ(group->property("nCurrentRow").toInt(), 0);
    EXPECT_EQ(group->property("nCurrentColumn").toInt(), 1);

    // A name already taken is replaced by a generated one; the counter stays on a free number.
    QObject* taken = group->AddCheckBox(QString("CHKNAME02"), valued, QString("Named"));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->objectName(), "chkName04");
    EXPECT_EQ(group->property("cNextDefaultName").toInt(), 4);
    QObject* own = group->AddCheckBox(QString("chkOwn"), valued, QString("Own"));
    EXPECT_EQ(own->objectName(), "chkOwn");
    // Past 99 the number simply grows a digit.
    group->setProperty("cNextDefaultName", 99);
    EXPECT_EQ(group->AddCheckBox(QVariant(), valued)->objectName(), "chkName99");
    group->setProperty("cNextDefaultName", 100);
    EXPECT_EQ(group->AddCheckBox(QVariant(), valued)->objectName(), "chkName100");

    // Refused: a class that is not a text, or that is not a check box.
    const int before = group->controlCount();
    EXPECT_EQ(group->AddCheckBox(QString("x"), 5), nullptr);
    EXPECT_EQ(group->AddCheckBox(QString("y"), QString("baseclass,qeltextbox")), nullptr);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(group->controlCount(), before);
    ASSERT_EQ(m_service->boxes().size(), 2);
    for (const platform::MessageBoxRequest& box : m_service->boxes()) {
        EXPECT_EQ(box.text, qelcheckboxvaluedgroup::kWrongClass);
        EXPECT_EQ(box.icon, platform::Icon::Exclamation);
        EXPECT_EQ(box.buttons, platform::Buttons::Ok);
        EXPECT_EQ(box.title, "Test window");
    }
}

TEST_F(Controls, GroupPlacesLeftToRightInColumns) {
    auto* group = place<qelcheckboxvaluedgroup>("controls,qelcheckboxvaluedgroup");
    ASSERT_NE(group, nullptr);
    group->resize(300, 100);
    group->setProperty("lLeftToRight", true);
    group->setProperty("nColumnCount", 3);
    for (int i = 0; i < 4; ++i) group->AddCheckBox(QVariant(), "controls,qelcheckboxvalued");
    QList<QPoint> places;
    for (QWidget* control : group->controls()) places << control->pos();
    EXPECT_EQ(places, (QList<QPoint>{{0, 0}, {100, 0}, {200, 0}, {0, 12}}));
    // A cursor that is not a number places nothing.
    group->setProperty("nCurrentRow", QString("top"));
    QObject* unplaced = group->AddCheckBox(QVariant(), "controls,qelcheckboxvalued");
    EXPECT_EQ(qobject_cast<QWidget*>(unplaced)->pos(), QPoint(0, 0));
}

TEST_F(Controls, GroupValuesByGetMethod) {
    auto* group = place<qelcheckboxvaluedgroup>("controls,qelcheckboxvaluedgroup");
    ASSERT_NE(group, nullptr);
    group->resize(200, 100);
    const char* valued = "controls,qelcheckboxvalued";
    group->AddCheckBox(QVariant(), valued, QString("First"), QString(), QString(" x "));
    group->AddCheckBox(QVariant(), valued, QString("Second"), QString(), QString(""));
    group->AddCheckBox(QVariant(), valued, QString("Third"), QString("no"), QString("y"));
    EXPECT_TRUE(group->SetValueAll(true));
    struct Case {
        int method;
        QVariant input;
        QVariant expected;
    };
    const Case cases[] = {
        {1, {}, R"("x","y")"},
        {2, {}, "x,,y"},
        {0, 1, " x "},
        {0, QString("THIRD"), "y"},
        {0, 4, false},
        {0, QString("fourth"), false},
        // The positions at both ends of the group, and just outside them.
        {0, 3, "y"},
        {0, 0, false},
        {0, -1, false},
    };
    for (const Case& c : cases) {
        group->setProperty("nGetMethod", c.method);
        EXPECT_EQ(group->GetValue(c.input), c.expected) << c.method;
    }
    // Setting states: by position or caption, only with a state value.
    EXPECT_TRUE(group->SetValue(3, false));
    EXPECT_TRUE(group->SetValue(QString("first"), 0));
    EXPECT_FALSE(group->SetValue(2, 3));
    EXPECT_FALSE(group->SetValue(9, true));
    EXPECT_FALSE(group->SetValue(4, true));
    EXPECT_FALSE(group->SetValue(0, true));
    EXPECT_FALSE(group->SetValueAll(QString("yes")));
    EXPECT_FALSE(group->SetValueAll(QVariant()));
    group->setProperty("nGetMethod", 2);
    EXPECT_EQ(group->GetValue(), ",,no");
    group->setProperty("nGetMethod", 1);
    EXPECT_EQ(group->GetValue(), R"("no")");
    EXPECT_TRUE(group->SetValueAll(2));
    EXPECT_EQ(group->GetValue(), "") << "the mixed values are all empty";
}

TEST_F(Controls, EditWindowShowsTextAndFollowsItsSize) {
    QPointer<QObject> made = framework::createObject("controls,qeleditform");
    auto* window = qobject_cast<qeleditform*>(made.data());
    ASSERT_NE(window, nullptr);
    window->setProperty("WindowType", qelform::kModeless);
    auto* box = window->findChild<QPlainTextEdit*>("edtDisplay");
    ASSERT_NE(box, nullptr);
    window->SetValue(QString("Line one\nLine two"));
    window->SetValue(12);  // ignored
    EXPECT_EQ(box->toPlainText(), "Line one\nLine two");
    EXPECT_TRUE(box->isReadOnly());
    window->Show();
    EXPECT_EQ(window->nBorderStyle(), 3);
    for (QSize size : {QSize(500, 400), QSize(430, 300), QSize(500, 400)}) {
        window->resize(size);
        EXPECT_EQ(box->geometry().right() + 1, size.width() - 15);
        EXPECT_LE(box->geometry().bottom() + 1, size.height() - 48);
        EXPECT_TRUE(box->contentsRect().contains(box->viewport()->geometry()))
            << "the text covers the box's frame after a resize to " << size.height();
    }
    auto* ok = window->findChild<QPushButton*>("cmdOk");
    EXPECT_EQ(ok->text(), "Ok");
    EXPECT_EQ(ok->y(), 400 - 34);
    EXPECT_EQ(ok->x(), (500 - ok->width()) / 2);
    window->resize(100, 100);
    EXPECT_GE(window->width(), 375) << "minimum size";
    EXPECT_GE(window->height(), 250);
    ok->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(made.isNull());
    EXPECT_TRUE(m_main->isVisible());
}

class RecordingViewer : public platform::HelpViewer {
public:
    explicit RecordingViewer(QStringList* shown) : m_shown(shown) {}
    void show(const QString&, const QString& anchor) override { *m_shown << anchor; }

private:
    QStringList* m_shown;
};

TEST_F(Controls, HelpButtonOpensItsTopic) {
    auto* help = place<qelhelpbutton>("controls,qelhelpbutton");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(), "Help");
    EXPECT_FALSE(help->property("nHelpTopicID").isValid());
    QStringList shown;
    auto previous = platform::setHelpViewer(std::make_unique<RecordingViewer>(&shown));
    platform::setHelpFile(QStringLiteral(KES_SOURCE_DIR "/src/platform/help/kestrine-help.html"));
    help->click();
    help->setProperty("nHelpTopicID", 210);
    help->click();
    help->setProperty("nHelpTopicID", QString("210"));
    help->click();
    EXPECT_EQ(shown, (QStringList{"", "topic-210", ""}));
    QTemporaryDir dir;
    platform::setHelpFile(dir.filePath("gone.html"));
    help->click();
    EXPECT_EQ(shown.size(), 3);
    ASSERT_EQ(m_service->boxes().size(), 1);
    EXPECT_EQ(m_service->boxes()[0].title, "Test window") << "titled with the window's caption";
    platform::setHelpFile({});
    platform::setHelpViewer(std::move(previous));
}

TEST_F(Controls, CategorySelectIsAPlainContainer) {
    auto* category = place<qelcategoryselect>("controls,qelcategoryselect");
    ASSERT_NE(category, nullptr);
    EXPECT_TRUE(category->children().isEmpty());
    EXPECT_TRUE(category->SetValue(5));
    EXPECT_EQ(category->GetValue(), 5);
}

}  // namespace
}  // namespace ui::controls

#include "controls_test.moc"
