// LoadPredefinedData: the product's loader vy_load puts the predefined set of user data into
// the user tables; then the user is offered a recalculation of the custom fields.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "engine/base/error.h"

namespace errors {
class Routine;
}

namespace utility {

struct Workspace;

// The loader's file name: "vy_load" (with ".exe" on Windows).
QString loaderFileName();

// Runs the loader found in HOME (only there: the search path of the system is never consulted)
// with no arguments and HOME as working directory, and waits for it. Error 1405 when it is
// missing, cannot be started, crashes or answers a status other than 0 (the detail says which).
engine::Status runLoader(const std::string& home);

// Closes every table and runs the loader; when it has loaded, asks "It is strongly suggested ..."
// and on Yes runs CALCULATE (the window's CalculateCustomFields).
void LoadPredefinedData(Workspace& ws, errors::Routine& r, const std::function<void()>& calculate);

}  // namespace utility
