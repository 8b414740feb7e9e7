// Building every index of a written installation: the dictionary tables' own indexes directly,
// then everything else through the utility's reindexing, as "Reindex all files" would.
#pragma once

#include <functional>
#include <string>

#include "engine/base/error.h"
#include "sample/catalogue.h"

namespace sample {

engine::Status buildAllIndexes(const std::string& home, const Catalogue& catalogue,
                               const std::function<void(const std::string&)>& progress);

}  // namespace sample
