// The progress window of the reindexing: a small text window of 5.5 rows and 45 columns inside
// the main window, always on top and centred, light grey, written to by row and column.
#pragma once

#include <string_view>

namespace utility {

class ReindexProgress {
public:
    static constexpr int kRows = 5;  // 5.5 rows high: rows 0..4 and half a row of margin
    static constexpr int kColumns = 45;

    virtual ~ReindexProgress() = default;
    virtual void show() = 0;  // show and activate
    virtual void hide() = 0;
    // Clears rows FROM_ROW to the end.
    virtual void clear(int fromRow = 0) = 0;
    virtual void write(int row, int column, std::string_view text) = 0;
    // One line of the engine's command output (the running count of records indexed).
    virtual void talk(std::string_view line) = 0;
};

// A window that shows nothing (batch runs without a display, tests).
class NullReindexProgress final : public ReindexProgress {
public:
    void show() override {}
    void hide() override {}
    void clear(int) override {}
    void write(int, int, std::string_view) override {}
    void talk(std::string_view) override {}
};

}  // namespace utility
