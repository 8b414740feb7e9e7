#include "platform/qt_message_service.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "platform/test_application.h"

namespace {

using platform::testing::ensureApplication;

// Carriage returns break the lines of a message as the user sees it; the button pressed is the
// answer.
TEST(QtMessageService, ShowsCarriageReturnsAsLineBreaks) {
    ensureApplication();
    QString shown;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box) continue;
            shown = box->text();
            box->button(QMessageBox::No)->click();
        }
    });
    platform::QtMessageService service;
    const platform::Answer answer =
        service.messageBox(QStringLiteral("2 issues\r\rWould you like a report?\r\nYes or no"),
                           4 + 32, QStringLiteral("Kestrine Utilities"));
    EXPECT_EQ(answer, platform::Answer::No);
    EXPECT_EQ(shown, QStringLiteral("2 issues\n\nWould you like a report?\nYes or no"));
}

}  // namespace

// The font configuration library that a shown message box loads keeps caches it never frees.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT: name fixed by the sanitizer
    return "leak:libfontconfig\nleak:libfreetype\n";
}
