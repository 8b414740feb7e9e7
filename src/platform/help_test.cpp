// The help file: topics by context number, the default topic, a missing file.
#include "platform/help.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/message_service.h"
#include "platform/scripted_message_service.h"

namespace platform {
namespace {

class RecordingViewer : public HelpViewer {
public:
    explicit RecordingViewer(QStringList* shown) : m_shown(shown) {}
    void show(const QString& file, const QString& anchor) override {
        *m_shown << file + u'#' + anchor;
    }

private:
    QStringList* m_shown;
};

class Help : public ::testing::Test {
protected:
    void SetUp() override {
        auto service = std::make_unique<ScriptedMessageService>();
        m_service = service.get();
        m_previousService = setMessageService(std::move(service));
        m_previousViewer = setHelpViewer(std::make_unique<RecordingViewer>(&m_shown));
    }
    void TearDown() override {
        setHelpViewer(std::move(m_previousViewer));
        setMessageService(std::move(m_previousService));
        setHelpFile({});
    }
    QStringList m_shown;
    ScriptedMessageService* m_service = nullptr;
    std::unique_ptr<MessageService> m_previousService;
    std::unique_ptr<HelpViewer> m_previousViewer;
};

const QString kShipped = QStringLiteral(KES_SOURCE_DIR "/src/platform/help/kestrine-help.html");

TEST_F(Help, TopicsByContextNumberAndTheDefaultTopic) {
    setHelpFile(kShipped);
    struct Case {
        std::optional<int> topic;
        QString anchor;
    };
    const Case cases[] = {
        {std::nullopt, ""}, {200, "topic-200"}, {1, "topic-1"}, {999, ""}, {-5, ""},
    };
    for (const Case& c : cases) {
        m_shown.clear();
        EXPECT_TRUE(showHelp(c.topic));
        EXPECT_EQ(m_shown, QStringList{kShipped + u'#' + c.anchor}) << c.topic.value_or(0);
    }
    EXPECT_TRUE(m_service->boxes().isEmpty());
}

TEST_F(Help, ShippedFileLinksOnlyToTopicsItHas) {
    QFile file(kShipped);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    const QRegularExpression link(QStringLiteral("href=\"#(topic-\\d+)\""));
    int links = 0;
    for (const QRegularExpressionMatch& m : link.globalMatch(html)) {
        ++links;
        EXPECT_TRUE(html.contains(QStringLiteral("name=\"%1\"").arg(m.captured(1))))
            << m.captured(1).toStdString();
    }
    EXPECT_GT(links, 5);
}

TEST_F(Help, MissingHelpFileIsReportedClearly) {
    QTemporaryDir dir;
    setHelpFile(dir.filePath("nohelp.html"));
    EXPECT_FALSE(showHelp(120));
    EXPECT_TRUE(m_shown.isEmpty());
    ASSERT_EQ(m_service->boxes().size(), 1);
    const MessageBoxRequest box = m_service->boxes()[0];
    EXPECT_TRUE(box.text.contains("nohelp.html")) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("could not be found")) << box.text.toStdString();
    EXPECT_EQ(box.icon, Icon::Exclamation);
}

}  // namespace
}  // namespace platform
