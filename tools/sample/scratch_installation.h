// A sample installation that a test program writes once, and the copy of it each test starts from.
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

// A copy of the installation in FROM for one test, in NAME_<process id> in the temporary
// directory (replacing what an earlier run left there): its directory. The caller removes it.
std::string copyInstallation(const std::string& from, const std::string& name);

}  // namespace sample
