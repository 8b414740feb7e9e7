#include "platform/registry.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("registry"));
        qputenv("KESTRINE_REGISTRY", m_path.toLocal8Bit());
    }
    void TearDown() override { qunsetenv("KESTRINE_REGISTRY"); }
    void write(const QByteArray& text) {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QTemporaryDir m_dir;
    QString m_path;
};

const QString kKey = QStringLiteral("Software\\Quorvel\\Kestrine Professional\\3.5");

TEST_F(RegistryTest, ReadsValuesUnderTheKeyPath) {
    write(
        "# installation\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
        "StaticDataLocation=X\n"
        "[hkey_local_machine\\software\\quorvel\\kestrine professional\\3.5\\]\r\n"
        "staticdatalocation = C \r\n"
        "\"Quoted\" = \" a \\\"b\\\" \\\\ \"\n");
    platform::Registry registry;
    registry.setCAppPathKey(kKey);

    struct Case {
        const char* name;
        int code;
        const char* value;
    } cases[] = {
        {"StaticDataLocation", platform::kErrorSuccess, "C"},
        {"STATICDATALOCATION", platform::kErrorSuccess, "C"},
        {"Quoted", platform::kErrorSuccess, " a \"b\" \\ "},
        {"Missing", platform::kErrorFileNotFound, "unchanged"},
    };
    for (const Case& c : cases) {
        QString value = QStringLiteral("unchanged");
        EXPECT_EQ(registry.GetRegKey(QString::fromLatin1(c.name), value), c.code) << c.name;
        EXPECT_EQ(value, QString::fromLatin1(c.value)) << c.name;
    }
    QString value;
    EXPECT_EQ(registry.GetRegKey(QStringLiteral("StaticDataLocation"), value, {},
                                 platform::kHkeyCurrentUser),
              platform::kErrorFileNotFound);
    EXPECT_EQ(registry.GetRegKey(QStringLiteral("StaticDataLocation"), value,
                                 QStringLiteral("Software\\Other")),
              platform::kErrorSuccess);
    EXPECT_EQ(value, QStringLiteral("X"));
    EXPECT_EQ(registry.GetRegValue(QStringLiteral("StaticDataLocation")).toString(), "C");
    EXPECT_TRUE(registry.GetRegValue(QStringLiteral("Missing")).isNull());
}

TEST_F(RegistryTest, BadOrMissingStoresAnswerErrorCodes) {
    platform::Registry registry;
    registry.setCAppPathKey(kKey);
    QString value;
    EXPECT_EQ(registry.GetRegKey(QStringLiteral("StaticDataLocation"), value),
              platform::kErrorFileNotFound);  // no file at all

    write("[HKEY_LOCAL_MACHINE\\Software\\Quorvel\\Kestrine Professional\\3.5\n");
    EXPECT_EQ(registry.GetRegKey(QStringLiteral("StaticDataLocation"), value),
              platform::kErrorBadFormat);
    write("[HKEY_LOCAL_MACHINE\\Software\\Quorvel\\Kestrine Professional\\3.5]\nno equals\n");
    EXPECT_EQ(registry.GetRegKey(QStringLiteral("StaticDataLocation"), value),
              platform::kErrorBadFormat);
    write(QByteArray(2 << 20, 'x'));
    EXPECT_EQ(registry.GetRegKey(QStringLiteral("StaticDataLocation"), value),
              platform::kErrorBadFormat);
    EXPECT_TRUE(value.isEmpty());
}

}  // namespace
