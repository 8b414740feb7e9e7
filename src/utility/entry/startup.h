// The start-up sequence of vy_util: the global objects in their fixed order, then the utility
// window shown (interactive mode) or its operations run (batch mode), then the end.
#pragma once

#include <QString>
#include <QVariantList>

#include "framework/run_status.h"

namespace utility::entry {

inline const QString kRegistryKeyPath =
    QStringLiteral("Software\\Quorvel\\Kestrine Professional\\3.5");

struct StartupOptions {
    // Run the event loop in interactive mode. Off where nobody could use the window (no display):
    // the window is shown and the program ends at once.
    bool interactive = true;
};

// How start-up ended.
enum class StartupEnd {
    NoApplication,      // App not created
    NoErrorManager,     // qelErrorManager not created
    NoApplicationType,  // SetApplicationType not created
    NoUtilityWindow,    // mainform not created
    Interactive,        // the window was shown and ExitApplication ended the event loop
    Batch,              // the flagged operations ran
};

// vy_util(word1 ... word26): runs start-up with WORDS (text; the first non-text word ends them).
// REQUIRES: a QApplication exists.
StartupEnd vy_util(const QVariantList& words, const StartupOptions& options = {});

// The exit status of the last vy_util run (framework/run_status.h): start-up refused, an error
// answered with Quit, an operation that failed, was cancelled or had a routed error, an
// operation asked for that is not available, or success.
framework::ExitStatus lastExitStatus();

// The shutdown procedure: releases the utility window and ends the event loop.
void ExitApplication();

}  // namespace utility::entry
