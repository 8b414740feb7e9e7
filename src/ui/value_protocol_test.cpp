// The value protocol of every class: what SetValue accepts, what GetValue answers, what shows.
#include <gtest/gtest.h>

#include "framework/qelcustom.h"
#include "ui/buttons.h"
#include "ui/containers.h"
#include "ui/grid.h"
#include "ui/list_controls.h"
#include "ui/qelform.h"
#include "ui/qeltextbox.h"
#include "ui/qeltoolbar.h"
#include "ui/simple_controls.h"
#include "ui/ui_test_support.h"

namespace ui {
namespace {

// Shared fixture: Qt widgets can be constructed only once an application object exists, so it is
// ensured before each test body runs.
class ValueProtocol : public ::testing::Test {
protected:
    void SetUp() override { framework::testing::ensureApplication(); }
};

// Calls SetValue and GetValue by name through QObject, which lets one loop cover classes with
// different bases and also shows that both methods are invokable with these signatures.
TEST_F(ValueProtocol, PlainClassesTakeAnyValueUnchecked) {
    qelcommandbutton button;
    qelcommandgroup group;
    qelcontainer container;
    qelimage image;
    qeloptionbutton option;
    qelpageframe frame;
    qelshape shape;
    qelform form;
    qeltoolbar toolbar;
    qeleditbox edit;
    qeltextbox text;
    framework::qelcustom custom;
    QList<QObject*> objects{&button, &group, &container, &image, &option, &frame,
                            &shape,  &form,  &toolbar,   &edit,  &text,   &custom};
    // One sample of each kind: null, whole number, fraction, text, logical and a mixed list. Each
    // must come back equal to what went in.
    const QVariantList values{QVariant(),          42,   3.5,
                              QStringLiteral("x"), true, QVariantList{1, QStringLiteral("a")}};
    for (QObject* object : objects) {
        for (const QVariant& value : values) {
            bool accepted = false;
            // An assertion rather than an expectation: if the call by name fails, the results
            // checked below would mean nothing.
            ASSERT_TRUE(QMetaObject::invokeMethod(object, "SetValue", Q_RETURN_ARG(bool, accepted),
                                                  Q_ARG(QVariant, value)))
                << object->metaObject()->className();
            EXPECT_TRUE(accepted);
            QVariant back;
            ASSERT_TRUE(
                QMetaObject::invokeMethod(object, "GetValue", Q_RETURN_ARG(QVariant, back)));
            EXPECT_EQ(back, value) << object->metaObject()->className();
        }
    }
}

TEST_F(ValueProtocol, TypedControlsIgnoreWhatTheyDoNotAccept) {
    qellabel label;
    label.SetValue(QStringLiteral("Name:"));
    // A number, a variant without a type, and a null that is typed as text. The last one passes
    // the type check in SetValue and is stopped only by the null check.
    for (const QVariant& refused :
         {QVariant(5), QVariant(), QVariant(QMetaType(QMetaType::QString))}) {
        label.SetValue(refused);
        EXPECT_EQ(label.GetValue(), QVariant(QStringLiteral("Name:")));
        EXPECT_EQ(label.text(), QStringLiteral("Name:"));
    }

    qelspinner spinner;
    spinner.SetValue(12);
    // Text is refused even though it would convert to 13, so the earlier 12 must remain.
    spinner.SetValue(QStringLiteral("13"));
    spinner.SetValue(QVariant(QMetaType(QMetaType::Double)));  // a null number
    EXPECT_EQ(spinner.GetValue(), QVariant(12));
    EXPECT_DOUBLE_EQ(spinner.value(), 12.0);

    // Each row gives the value set, whether it is taken, and the state shown afterwards. Refused
    // rows expect the defaults of a new box: the value false, unchecked.
    struct Case {
        QVariant value;
        bool accepted;
        Qt::CheckState state;
    } cases[] = {
        {0, true, Qt::Unchecked},
        {1, true, Qt::Checked},
        {2, true, Qt::PartiallyChecked},
        {true, true, Qt::Checked},
        {false, true, Qt::Unchecked},
        {3, false, Qt::Unchecked},
        {-1, false, Qt::Unchecked},
        {QStringLiteral("1"), false, Qt::Unchecked},
        {QVariant(QMetaType(QMetaType::Int)), false, Qt::Unchecked},
    };
    for (const Case& c : cases) {
        // A new box for each row, so that a refused value is compared with the defaults and not
        // with what the row before left behind.
        qelcheckbox box;
        box.SetValue(c.value);
        EXPECT_EQ(box.GetValue(), c.accepted ? c.value : QVariant(false))
            << c.value.toString().toStdString();
        EXPECT_EQ(box.checkState(), c.state) << c.value.toString().toStdString();
    }
}

// A null value must show as a single blank, in the one-line box and in the edit box alike, while a
// number shows as its plain text.
TEST_F(ValueProtocol, TextBoxesShowNullAsOneBlank) {
    qeltextbox text;
    text.SetValue(QVariant());
    EXPECT_EQ(text.text(), QStringLiteral(" "));
    text.SetValue(2.5);
    EXPECT_EQ(text.text(), QStringLiteral("2.5"));

    qeleditbox edit;
    edit.SetValue(QVariant());
    EXPECT_EQ(edit.toPlainText(), QStringLiteral(" "));

    // The value must be the same by all three routes: GetValue, the xRealValue property and the
    // visible text.
    qeltextboxnoedit shown;
    shown.SetValue(QStringLiteral("real"));
    EXPECT_EQ(shown.GetValue(), QVariant(QStringLiteral("real")));
    EXPECT_EQ(shown.property("xRealValue"), QVariant(QStringLiteral("real")));
    EXPECT_EQ(shown.text(), QStringLiteral("real"));
}

// What is stored and what is shown part ways for null: GetValue still answers null while the
// header reads NA.
TEST_F(ValueProtocol, HeaderShowsItsValueAndNullAsNA) {
    qelgrid grid;
    qelColumn* column = grid.addColumn(QStringLiteral("colName"), QStringLiteral("Name"));
    column->header()->SetValue(QStringLiteral("Sales"));
    EXPECT_EQ(testing::headerData(grid, 0).toString(), QStringLiteral("Sales"));
    column->header()->SetValue(QVariant());
    EXPECT_TRUE(column->header()->GetValue().isNull());
    EXPECT_EQ(testing::headerData(grid, 0).toString(), QStringLiteral("NA"));
}

// With no button chosen the group answers 0. Turning on lReturnCaption changes only the form of
// the answer, so the test switches it back before checking numbers.
TEST_F(ValueProtocol, OptionGroupSelectsByNumberOrCaption) {
    qeloptiongroup group;
    group.addButton(QStringLiteral("optA"), QStringLiteral("Alpha"));
    group.addButton(QStringLiteral("optB"), QStringLiteral("Beta"));
    group.addButton(QStringLiteral("optC"), QStringLiteral("Gamma"));
    EXPECT_EQ(group.GetValue(), QVariant(0));
    group.setProperty("lReturnCaption", true);
    EXPECT_EQ(group.GetValue(), QVariant(QString()));
    group.setProperty("lReturnCaption", false);

    // The rows run in order on one group, so a refused row expects the selection of the row before
    // it. After 2 is chosen, 4 is refused because there are three buttons, and the selection stays
    // 2; "gAMMA" then finds the third button regardless of case.
    struct Case {
        QVariant value;
        bool byCaption;
        bool selected;
        int expected;  // the selection afterwards
    } cases[] = {
        {2, false, true, 2},
        {4, false, false, 2},
        {0, false, false, 2},
        {QVariant(QMetaType(QMetaType::Int)), false, false, 2},
        {1.5, false, false, 2},
        {QStringLiteral("gAMMA"), true, true, 3},
        {QStringLiteral("Delta"), true, false, 3},
        {3, false, true, 3},
        {1, false, true, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(group.SetValue(c.value, c.byCaption), c.selected)
            << c.value.toString().toStdString();
        EXPECT_EQ(group.GetValue(), QVariant(c.expected));
    }
    // The last row left button 1 selected, so the answer by caption is Alpha.
    group.setProperty("lReturnCaption", true);
    EXPECT_EQ(group.GetValue(), QVariant(QStringLiteral("Alpha")));
}

// Entries are pairs of caption and bound value. Setting 20 selects the second row, which answers
// 20, or Two once lReturnCaption is on.
TEST_F(ValueProtocol, ComboAndListAnswerBoundValueOrCaption) {
    qelcombobox combo;
    EXPECT_EQ(combo.aItems().size(), 1) << "one empty entry after initialisation";
    combo.setAItems(
        {QVariantList{QStringLiteral("One"), 10}, QVariantList{QStringLiteral("Two"), 20}});
    EXPECT_EQ(combo.GetValue(), QVariant(QString())) << "no row selected";
    combo.SetValue(20);
    EXPECT_EQ(combo.GetValue(), QVariant(20));
    combo.setProperty("lReturnCaption", true);
    EXPECT_EQ(combo.GetValue(), QVariant(QStringLiteral("Two")));
    combo.setProperty("lReturnCaption", false);
    // No entry is bound to 99, so the earlier selection is dropped instead of kept.
    combo.SetValue(99);
    EXPECT_EQ(combo.currentIndex(), -1);

    qellistbox list;
    list.setAItems({QVariantList{QStringLiteral("Backup"), QStringLiteral("d1")},
                    QVariantList{QStringLiteral("Restore"), QStringLiteral("d2")}});
    // The list answers in the form it was last given: the number 2 after a number, the caption
    // after a text.
    list.SetValue(2);
    EXPECT_EQ(list.GetValue(), QVariant(2));
    EXPECT_EQ(list.listIndex(), 2);
    list.SetValue(QStringLiteral("Backup"));
    EXPECT_EQ(list.GetValue(), QVariant(QStringLiteral("Backup")));
    list.setProperty("lReturnCaption", true);
    EXPECT_EQ(list.GetValue(), QVariant(QStringLiteral("Backup")));
}

}  // namespace
}  // namespace ui
