// The predefined user data that vy_load puts into an installation's user tables: two portfolios
// of tracked companies, two screens with their criteria and two user views with their columns.
#pragma once

#include <string>

#include "engine/base/error.h"

namespace vyload {

struct LoadCounts {
    int portfolios = 0;
    int entries = 0;
    int screens = 0;
    int views = 0;
};

// Loads the set into the user tables under HOME (its "user" directory, or "data files/user" in
// the development layout), taking the companies from VY_CI of its static directory. Rows whose
// key is there already are left alone, so a second load adds nothing. Tables are opened shared,
// and the indexes open with them are kept up to date (PFCOMP's PFNAMES.CDX with PRTFLIO related).
engine::Result<LoadCounts> loadPredefined(const std::string& home);

}  // namespace vyload
