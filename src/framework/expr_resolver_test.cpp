// Expressions over globals and objects, through the expression language.
#include "framework/expr_resolver.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>

#include "framework/evaluator.h"
#include "framework/globals.h"
#include "framework/qelcustom.h"

namespace framework {

class exprprobe : public qelcustom {
    Q_OBJECT
    Q_PROPERTY(QString cCaption MEMBER m_caption)
    Q_PROPERTY(double nCount MEMBER m_count)

public:
    Q_INVOKABLE double Twice(double n) { return 2 * n; }
    Q_INVOKABLE void Touch() { ++touched; }
    QString m_caption = QStringLiteral("Kestrine Utilities");
    double m_count = 3;
    int touched = 0;
};

namespace {

class ExprResolver : public ::testing::Test {
protected:
    void SetUp() override {
        m_inner = new exprprobe;
        m_inner->setParent(&m_app);
        m_inner->setObjectName(QStringLiteral("oInner"));
        m_inner->m_caption = QStringLiteral("inner");
        setGlobalObject(kGoApp, &m_app);
        setGlobal(QStringLiteral("gnLimit"), 10);
    }
    void TearDown() override {
        releaseGlobal(kGoApp);
        releaseGlobal(QStringLiteral("gnLimit"));
    }
    exprprobe m_app;
    exprprobe* m_inner = nullptr;
};

TEST_F(ExprResolver, PathsMethodsAndVariables) {
    struct Case {
        const char* text;
        QVariant expected;
    } cases[] = {
        {"goApp.cCaption", QStringLiteral("Kestrine Utilities")},
        {"GOAPP.CCAPTION + '!'", QStringLiteral("Kestrine Utilities!")},
        {"UPPER(goApp.oInner.cCaption)", QStringLiteral("INNER")},
        {"goApp.Twice(goApp.nCount) + gnLimit", 16.0},
        {"goApp.nCount > 2", true},
    };
    for (const Case& c : cases) {
        engine::Result<QVariant> result = evaluate(QString::fromLatin1(c.text));
        ASSERT_TRUE(result.ok()) << c.text << ": " << result.error().message;
        EXPECT_EQ(result.value(), c.expected) << c.text;
    }
    ASSERT_TRUE(evaluate(QStringLiteral("goApp.Touch()")).ok());
    EXPECT_EQ(m_app.touched, 1);
}

TEST_F(ExprResolver, BadNamesFailWithThePlatformsErrors) {
    struct Case {
        const char* text;
        int error;
    } cases[] = {
        {"goNothing.cCaption", engine::err::kVariableNotFound},
        {"goApp.cNothing", engine::err::kPropertyNotFound},
        {"goApp.Fly()", engine::err::kUnknownMember},
        {"goApp.cCaption.x", engine::err::kNotAnObject},
        {"goApp.oInner", engine::err::kIsMethodOrObject},
    };
    for (const Case& c : cases) {
        engine::Result<QVariant> result = evaluate(QString::fromLatin1(c.text));
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error().number, c.error) << c.text << ": " << result.error().message;
    }
}

TEST_F(ExprResolver, AssignableNamesWriteThrough) {
    ObjectResolver resolver;
    engine::expr::NameRef name;
    name.parts = {"goApp", "oInner", "cCaption"};
    engine::Result<engine::expr::Binding> binding = resolver.bind(name);
    ASSERT_TRUE(binding.ok());
    EXPECT_TRUE(binding->assignable);
    ASSERT_TRUE(resolver.write(binding->handle, engine::Value::character("changed")).ok());
    EXPECT_EQ(m_inner->m_caption, QStringLiteral("changed"));

    // Bound once, looked up on every read: a replaced global is seen.
    exprprobe other;
    other.m_caption = QStringLiteral("other");
    name.parts = {"goApp", "cCaption"};
    binding = resolver.bind(name);
    setGlobalObject(kGoApp, &other);
    engine::Value out;
    ASSERT_TRUE(resolver.read(binding->handle, {}, out).ok());
    EXPECT_EQ(out.text, "other");
}

TEST(ValueConversion, RoundTrips) {
    const QDate date(2001, 3, 5);
    const QDateTime stamp(date, QTime(13, 4, 5));
    const QVariant values[] = {QStringLiteral("abc"),
                               true,
                               2.5,
                               QVariant(date),
                               QVariant(stamp),
                               QVariant(QByteArray("\x01\x02", 2))};
    for (const QVariant& value : values) {
        engine::Result<engine::Value> converted = toValue(value);
        ASSERT_TRUE(converted.ok()) << value.typeName();
        EXPECT_EQ(fromValue(converted.value()), value) << value.typeName();
    }
    EXPECT_EQ(fromValue(toValue(7).value()), QVariant(7.0));
    EXPECT_TRUE(toValue(QVariant()).value().null);
    EXPECT_FALSE(fromValue(engine::Value::nullOf()).isValid());
    EXPECT_EQ(toValue(2.25).value().decimals, 2);
}

}  // namespace
}  // namespace framework

#include "expr_resolver_test.moc"
