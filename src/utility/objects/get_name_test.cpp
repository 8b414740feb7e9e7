#include "utility/objects/get_name.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "framework/factory.h"

namespace utility::objects {
namespace {

// The calling object: its verify method accepts names that are not "taken".
class Caller : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE bool VerifyName(QObject* dialog) {
        seen = dialog;
        return dialog->property("cName").toString() != "taken";
    }
    Q_INVOKABLE bool CheckOther(QObject*) { return true; }
    QObject* seen = nullptr;
};

// Created by class name with all five arguments (NewObj passes at most four).
std::unique_ptr<getname> make(const QVariantList& args) {
    return std::unique_ptr<getname>(
        qobject_cast<getname*>(framework::createObject("utility,getname", args)));
}

TEST(GetNameTest, CreationAndOkButton) {
    Caller caller;
    auto dialog = make({QString("  My screen  "), QString("Big caps"), QString("Screen"),
                        QVariant::fromValue<QObject*>(&caller)});
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Save Screen");
    EXPECT_EQ(dialog->cName(), "My screen");
    EXPECT_EQ(dialog->cDescription(), "Big caps");
    EXPECT_EQ(dialog->property("cVerifyMethod").toString(), "VerifyName");
    auto* name = dialog->findChild<QLineEdit*>("txtName");
    auto* ok = dialog->findChild<QPushButton*>("cmdOK");
    EXPECT_EQ(name->maxLength(), getname::kNameLength);
    EXPECT_TRUE(ok->isEnabled());
    // Every change of the name, by program or user, enables OK exactly when it is not empty.
    name->setText("");
    name->textEdited("");
    EXPECT_FALSE(ok->isEnabled());
    name->setText("taken");
    name->textEdited("taken");
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(dialog->cName(), "taken");
    // Refused: the dialog stays.
    dialog->show();
    ok->click();
    EXPECT_FALSE(dialog->lSuccess());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(caller.seen, dialog.get());
    name->setText("fresh");
    name->textEdited("fresh");
    ok->click();
    EXPECT_TRUE(dialog->lSuccess());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->cName(), "fresh");
}

TEST(GetNameTest, CancelAndVerifyMethod) {
    Caller caller;
    auto dialog = make({QString("a"), QString("b"), QString("View"),
                        QVariant::fromValue<QObject*>(&caller), QString("CheckOther")});
    EXPECT_EQ(dialog->property("cVerifyMethod").toString(), "CheckOther");
    dialog->show();
    dialog->findChild<QPushButton*>("cmdCancel")->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->lSuccess());
    EXPECT_EQ(dialog->cName(), "");
    EXPECT_EQ(dialog->cDescription(), "");
    // A verify method that is not a text falls back to VerifyName.
    auto other =
        make({QString("x"), QString(), QString("View"), QVariant::fromValue<QObject*>(&caller), 5});
    EXPECT_EQ(other->property("cVerifyMethod").toString(), "VerifyName");
}

TEST(GetNameTest, ModalWaitEndsWithOk) {
    Caller caller;
    auto dialog = make(
        {QString("name"), QString(), QString("Screen"), QVariant::fromValue<QObject*>(&caller)});
    QTimer::singleShot(0, [&] { dialog->findChild<QPushButton*>("cmdOK")->click(); });
    dialog->Show();
    EXPECT_TRUE(dialog->lSuccess());
}

}  // namespace
}  // namespace utility::objects

#include "get_name_test.moc"
