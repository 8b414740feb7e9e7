// The object runtime: factory, guarded globals, access by name, error routing, procedures.
#include <gtest/gtest.h>

#include <QPointer>

#include "framework/error_router.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/meta_access.h"
#include "framework/procedures.h"
#include "framework/qelcustom.h"
#include "platform/message_service.h"
#include "platform/scripted_message_service.h"

namespace framework {

// A class whose Init refuses when its first argument is false, and records what it was given.
class probeobject : public qelcustom {
    Q_OBJECT
    Q_PROPERTY(QString cName MEMBER m_name)
    Q_PROPERTY(int nCount READ nCount)

public:
    bool Init(const QVariantList& args) override {
        m_args = args;
        return args.value(0, true).toBool();
    }
    int nCount() const { return static_cast<int>(m_args.size()); }
    Q_INVOKABLE int Add(int a, int b) { return a + b; }
    Q_INVOKABLE QVariant Echo(const QVariant& x) { return x; }
    Q_INVOKABLE void Touch() { m_name = QStringLiteral("touched"); }
    Q_INVOKABLE QObject* Self() { return this; }

    QVariantList m_args;
    QString m_name;
};

KES_REGISTER_CLASS(probeobject, "testlib");

// Two libraries with a class of the same name.
namespace first {
class twin : public qelcustom {
    Q_OBJECT
};
KES_REGISTER_CLASS(twin, "firstlib");
}  // namespace first
namespace second {
class twin : public qelcustom {
    Q_OBJECT
};
KES_REGISTER_CLASS(twin, "secondlib");
}  // namespace second

namespace {

TEST(Factory, CreatesByNameOrLibraryAndClass) {
    std::unique_ptr<QObject> plain(createObject(QStringLiteral("PROBEOBJECT")));
    ASSERT_NE(plain, nullptr);
    std::unique_ptr<QObject> withLibrary(
        createObject(QStringLiteral(" TestLib , probeObject "), {true, QStringLiteral("x")}));
    ASSERT_NE(withLibrary, nullptr);
    EXPECT_EQ(qobject_cast<probeobject*>(withLibrary.get())->nCount(), 2);
    EXPECT_EQ(className(withLibrary.get()), QStringLiteral("probeobject"));

    EXPECT_EQ(createObject(QStringLiteral("nosuchlib,probeobject")), nullptr);
    EXPECT_EQ(createObject(QStringLiteral("nosuchclass")), nullptr);
    EXPECT_TRUE(classExists(QStringLiteral("baseclass,qelcustom")));
}

TEST(Factory, LibrariesKeepTheirOwnClassOfASharedName) {
    std::unique_ptr<QObject> a(createObject(QStringLiteral("FirstLib,Twin")));
    std::unique_ptr<QObject> b(createObject(QStringLiteral("secondlib,twin")));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(qobject_cast<first::twin*>(a.get()), nullptr);
    EXPECT_NE(qobject_cast<second::twin*>(b.get()), nullptr);
    EXPECT_EQ(className(a.get()), QStringLiteral("twin"));
    EXPECT_EQ(className(b.get()), QStringLiteral("twin"));
    EXPECT_EQ(createObject(QStringLiteral("testlib,twin")), nullptr) << "not in that library";
    std::unique_ptr<QObject> latest(createObject(QStringLiteral("twin")));
    EXPECT_NE(latest, nullptr);
}

TEST(Factory, RefusedInitYieldsNoObject) {
    EXPECT_EQ(createObject(QStringLiteral("probeobject"), {false}), nullptr);
}

TEST(Qelcustom, ValueOfAnyTypeAndReleaseNullsReferences) {
    auto* object = new qelcustom;
    for (const QVariant& value : {QVariant(), QVariant(3.5), QVariant(QStringLiteral("t")),
                                  QVariant(true), QVariant(QVariantList{1, 2})}) {
        EXPECT_TRUE(object->SetValue(value));
        EXPECT_EQ(object->GetValue(), value);
    }
    setGlobalObject(QStringLiteral("goThing"), object);
    QPointer<QObject> reference(object);
    object->Release();
    EXPECT_TRUE(reference.isNull());
    EXPECT_EQ(globalObject(QStringLiteral("GOTHING")), nullptr);
    EXPECT_TRUE(globalExists(QStringLiteral("goThing")));
    releaseGlobal(QStringLiteral("goThing"));
}

TEST(MetaAccess, PropertiesMembersAndMethodsByName) {
    probeobject object;
    object.setObjectName(QStringLiteral("oProbe"));
    auto* child = new qelcustom(&object);
    child->setObjectName(QStringLiteral("cntInner"));

    ASSERT_TRUE(setProperty(&object, QStringLiteral("CNAME"), QStringLiteral("abc")).ok());
    EXPECT_EQ(getProperty(&object, QStringLiteral("cname")).value(), QStringLiteral("abc"));
    EXPECT_EQ(toObject(getProperty(&object, QStringLiteral("CNTINNER")).value()), child);
    EXPECT_EQ(getProperty(&object, QStringLiteral("nothere")).error().number,
              engine::err::kPropertyNotFound);
    EXPECT_EQ(setProperty(&object, QStringLiteral("nCount"), 3).number(),
              engine::err::kReadOnlyProperty);

    EXPECT_EQ(callMethod(&object, QStringLiteral("add"), {2, 3.0}).value(), QVariant(5));
    EXPECT_EQ(callMethod(&object, QStringLiteral("echo"), {QStringLiteral("x")}).value(),
              QVariant(QStringLiteral("x")));
    EXPECT_EQ(callMethod(&object, QStringLiteral("touch")).value(), QVariant(true));
    EXPECT_EQ(object.m_name, QStringLiteral("touched"));
    EXPECT_EQ(toObject(callMethod(&object, QStringLiteral("self")).value()), &object);
    EXPECT_EQ(callMethod(&object, QStringLiteral("add"), {QStringLiteral("x"), 1}).error().number,
              engine::err::kDataTypeMismatch);
    EXPECT_EQ(callMethod(&object, QStringLiteral("add"), {1}).error().number,
              engine::err::kInvalidArgument);
    EXPECT_EQ(callMethod(&object, QStringLiteral("fly")).error().number,
              engine::err::kUnknownMember);
    EXPECT_EQ(callMethod(&object, QStringLiteral("cName")).error().number,
              engine::err::kNotAMethod);
    EXPECT_EQ(callMethod(nullptr, QStringLiteral("x")).error().number, engine::err::kNotAnObject);
}

TEST(MetaAccess, PathsStartAtGlobals) {
    probeobject object;
    object.m_name = QStringLiteral("n");
    auto* child = new probeobject;
    child->setParent(&object);
    child->setObjectName(QStringLiteral("oInner"));
    setGlobalObject(kGoApp, &object);

    EXPECT_EQ(resolvePath(QStringLiteral("goapp.cName")).value(), QStringLiteral("n"));
    ASSERT_TRUE(assignPath(QStringLiteral("goApp.oInner.cName"), QStringLiteral("deep")).ok());
    EXPECT_EQ(child->m_name, QStringLiteral("deep"));
    EXPECT_EQ(resolvePath(QStringLiteral("goNothing.x")).error().number,
              engine::err::kVariableNotFound);
    EXPECT_EQ(resolvePath(QStringLiteral("goApp.cName.x")).error().number,
              engine::err::kNotAnObject);
    releaseGlobal(kGoApp);
}

TEST(ErrorRouter, DefaultIsTheLastResortBoxAndCanBeReplaced) {
    auto scripted = std::make_unique<platform::ScriptedMessageService>();
    auto* service = scripted.get();
    platform::setMessageService(std::move(scripted));

    qelcustom object;
    object.setObjectName(QStringLiteral("oThing"));
    service->answer(platform::Answer::Yes);
    EXPECT_EQ(object.Error(12, QStringLiteral("Run"), 7), kResolutionDebug);
    service->answer(platform::Answer::No);
    EXPECT_EQ(object.Error(12, QStringLiteral("Run"), 7), QString());
    ASSERT_EQ(service->boxes().size(), 2);
    const platform::MessageBoxRequest box = service->boxes().front();
    EXPECT_EQ(box.icon, platform::Icon::Stop);
    EXPECT_EQ(box.buttons, platform::Buttons::YesNoCancel);
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("Error #: 12\rMessage: \rLine: 7\r")));
    EXPECT_TRUE(box.text.contains(QStringLiteral("Method: Run\rObject: oThing\r\rChoose Yes")));

    ErrorEvent seen;
    setErrorRouter([&seen](const ErrorEvent& event) {
        seen = event;
        return kResolutionRetry;
    });
    EXPECT_EQ(object.Error(1, QStringLiteral("txt.Valid"), 3), kResolutionRetry);
    EXPECT_EQ(seen.object, &object);
    EXPECT_EQ(seen.method, QStringLiteral("txt.Valid"));
    setErrorRouter({});
    platform::setMessageService(nullptr);
}

TEST(Procedures, LookedUpWhenCalledAndShutdownHook) {
    int calls = 0;
    EXPECT_EQ(callProcedure(kExitApplication).error().number, engine::err::kNotAFunction);
    registerProcedure(kExitApplication, [&calls](const QVariantList&) {
        ++calls;
        return QVariant();
    });
    EXPECT_FALSE(runShutdownHook());
    setShutdownHook(kExitApplication);
    EXPECT_TRUE(runShutdownHook());
    EXPECT_TRUE(callProcedure(QStringLiteral("exitapplication")).ok());
    EXPECT_EQ(calls, 2);
    clearShutdownHook();
    EXPECT_FALSE(runShutdownHook());
    unregisterProcedure(kExitApplication);
}

}  // namespace
}  // namespace framework

#include "runtime_test.moc"
