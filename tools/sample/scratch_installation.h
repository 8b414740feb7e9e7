// A sample installation that a test program writes once and starts each test from.
#pragma once

#include <functional>
#include <string>

#include "engine/base/error.h"
#include "sample/installation.h"

namespace sample {

// The installation OPTIONS describe, written on first use into NAME_<process id> in the
// temporary directory and removed when the program ends; NAME stands for the options, so a later
// call with the same NAME returns the same directory. FAILED hears why the first writing failed.
// Safe to call from several threads.
const std::string& scratchInstallation(const std::string& name, const InstallationOptions& options,
                                       const std::function<void(const engine::Status&)>& failed);

}  // namespace sample
