// What a call or a property by name can reach: the program's own declared members, never the
// toolkit's slots, signals or properties, whether asked directly or from a text.
#include "framework/meta_access.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include "framework/expr_resolver.h"
#include "framework/framework_object.h"
#include "framework/globals.h"
#include "framework/test_application.h"

namespace framework {

// A window of the program: it declares a few members of its own over QWidget's.
class probewindow : public QWidget, public FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QString cCaption MEMBER m_caption)
    Q_PROPERTY(bool Visible READ isVisible)

public:
    QObject* asObject() override { return this; }
    Q_INVOKABLE int Twice(int n) { return 2 * n; }
    Q_INVOKABLE void Show() { show(); }
    QString m_caption = QStringLiteral("probe");
};

namespace {

TEST(MetaAccessReach, TheToolkitsOwnMembersAreUnknownAndChangeNothing) {
    testing::ensureApplication();
    QWidget owner;
    QPointer<probewindow> window = new probewindow;
    window->setParent(&owner);
    window->setObjectName(QStringLiteral("frmProbe"));
    owner.show();
    window->Show();
    setGlobalObject(QStringLiteral("goProbe"), window.data());

    // Slots and signals of QObject and QWidget, and invokables of the toolkit's classes.
    const char* const calls[] = {
        "deleteLater", "close",  "hide",  "setParent",  "destroyed", "objectNameChanged",
        "lower",       "update", "raise", "setVisible", "grab",      "setFocus"};
    for (const char* name : calls) {
        const QString method = QString::fromLatin1(name);
        EXPECT_FALSE(hasMethod(window, method)) << name;
        engine::Result<QVariant> direct = callMethod(window, method);
        ASSERT_FALSE(direct.ok()) << name;
        EXPECT_EQ(direct.error().number, engine::err::kUnknownMember) << name;
        // From a text: refused when the text is compiled, before anything runs.
        engine::Result<QVariant> text =
            evaluateWithObjects(QStringLiteral("goProbe.%1()").arg(method));
        ASSERT_FALSE(text.ok()) << name;
        EXPECT_EQ(text.error().number, engine::err::kUnknownMember) << name;
    }
    // The toolkit's properties are not the program's either; its own are.
    for (const char* name : {"objectName", "enabled", "geometry", "windowTitle", "focus"}) {
        const QString property = QString::fromLatin1(name);
        EXPECT_FALSE(hasProperty(window, property)) << name;
        EXPECT_EQ(getProperty(window, property).error().number, engine::err::kPropertyNotFound)
            << name;
        EXPECT_EQ(setProperty(window, property, false).number(), engine::err::kPropertyNotFound)
            << name;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->parentWidget(), &owner);
    EXPECT_EQ(window->objectName(), QStringLiteral("frmProbe"));

    // What the program declares is reached as before, a property before the toolkit's of the
    // same name without case.
    EXPECT_EQ(callMethod(window, QStringLiteral("twice"), {4}).value(), QVariant(8));
    EXPECT_EQ(evaluateWithObjects(QStringLiteral("goProbe.Twice(3) + 1")).value(), QVariant(7.0));
    EXPECT_EQ(getProperty(window, QStringLiteral("VISIBLE")).value(), QVariant(true));
    EXPECT_EQ(evaluateWithObjects(QStringLiteral("goProbe.cCaption")).value(),
              QVariant(QStringLiteral("probe")));
    releaseGlobal(QStringLiteral("goProbe"));
}

TEST(MetaAccessReach, AnObjectOfAToolkitClassAloneOffersNothing) {
    QObject plain;
    plain.setProperty("cDynamic", 5);  // dynamic properties are the program's own
    EXPECT_EQ(callMethod(&plain, QStringLiteral("deleteLater")).error().number,
              engine::err::kUnknownMember);
    EXPECT_EQ(getProperty(&plain, QStringLiteral("objectName")).error().number,
              engine::err::kPropertyNotFound);
    EXPECT_EQ(getProperty(&plain, QStringLiteral("cdynamic")).value(), QVariant(5));
}

}  // namespace
}  // namespace framework

#include "meta_access_test.moc"
