// The reindexing's progress window on screen: a light grey panel of 5.5 rows and 45 columns in
// a fixed-pitch font, inside the main window, always on top and centred.
#pragma once

#include <QFrame>
#include <memory>
#include <string>
#include <vector>

#include "utility/core/reindex_progress.h"

class QLabel;

namespace utility {

class ReindexWindow final : public QFrame, public ReindexProgress {
    Q_OBJECT

public:
    // PARENT: the main window (nullptr: a window of its own).
    explicit ReindexWindow(QWidget* parent = nullptr);

    void show() override;
    void hide() override;
    void clear(int fromRow = 0) override;
    void write(int row, int column, std::string_view text) override;
    void talk(std::string_view line) override;

    // The text of ROW as shown, for tests.
    std::string rowText(int row) const;

private:
    void centre();
    void render(int row);

    std::vector<std::string> m_rows;
    std::vector<QLabel*> m_labels;
};

// The progress window for the program: on screen when a display is available, else one that
// shows nothing (batch runs without a display).
std::unique_ptr<ReindexProgress> makeReindexProgress();

}  // namespace utility
