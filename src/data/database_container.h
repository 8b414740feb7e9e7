// Database containers: the table that lists a database's tables and where their files are.
// A database cursor opens its table by the name the container gives it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"

namespace data {

struct ContainerTable {
    std::string name;  // the table's name in the container
    std::string path;  // its file, as stored: relative to the container's directory or absolute
};

// The tables CONTAINER lists (a path; ".dbc" is added when it has no extension). Errors name the
// container: 1 when it does not exist, the engine's error with the container named when it
// cannot be read as a container.
engine::Result<std::vector<ContainerTable>> readContainer(std::string_view container);

// The file of table NAME of CONTAINER, with the container's directory in front of a relative
// path. Error 1 naming the table and the container when the container does not list it.
engine::Result<std::string> containerTablePath(std::string_view container, std::string_view name);

// Writes CONTAINER (replacing it) listing TABLES.
engine::Status writeContainer(std::string_view container,
                              const std::vector<ContainerTable>& tables);

}  // namespace data
