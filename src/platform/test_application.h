// For the platform's tests: one QApplication per test program, always on the offscreen platform
// (the tests count on having no display), created on first use and kept until the program ends.
#pragma once

#include <QApplication>

namespace platform::testing {

inline void ensureApplication() {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // kept until the program ends
}

}  // namespace platform::testing
