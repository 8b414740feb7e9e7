// The program's help file, opened at a topic by its context number.
//
// A help file is an HTML page of our own. Each topic starts with an anchor named "topic-" and its
// context number (<a name="topic-120"></a>); the top of the page is the default topic. The
// program's help file is kestrine-help.html beside the program unless setHelpFile() names another.
//
// The help is shown by a viewer: a text browser window in the program, one that prints the topic
// when no display is available, a recording one in tests.
#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace platform {

class HelpViewer {
public:
    virtual ~HelpViewer() = default;
    // Shows FILE, scrolled to ANCHOR (empty: the top).
    virtual void show(const QString& file, const QString& anchor) = 0;
};

// Installs VIEWER and answers the one it replaces (null: the built-in choice, a text browser
// with a display and the console viewer without one).
std::unique_ptr<HelpViewer> setHelpViewer(std::unique_ptr<HelpViewer> viewer);

void setHelpFile(const QString& path);
QString helpFile();

// The anchor of topic TOPIC in the help text HTML: "topic-N" when the text has it, else empty
// (the default topic).
QString topicAnchor(const QString& html, std::optional<int> topic);

// Opens the help file at TOPIC (no topic, or one the file lacks: the default topic). A help file
// that cannot be read is reported in a message box; answers whether the help was shown.
bool showHelp(std::optional<int> topic = std::nullopt);

}  // namespace platform
