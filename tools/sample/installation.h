// Writes a sample product installation: the home directory in the hard-disk layout (static,
// dbfs, user, datadict), its registry file, the data dictionary describing every table, company
// data for a number of companies, the sample user's tables, and every index the dictionary lists.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/base/error.h"
#include "sample/catalogue.h"

namespace sample {

struct InstallationOptions {
    int companies = 2000;
    std::uint64_t seed = 1;
    bool buildIndexes = true;
    // The program file of the product's data loader, copied into HOME as vy_load; "" for none.
    std::string loader;
    // UDEF01 also reads UDEF07, which reads it through UDEF03: the custom fields cannot be
    // ordered.
    bool customFieldCycle = false;
    // Called with each table name as it is written (progress for the command line).
    std::function<void(const std::string&)> progress;
};

// Writes the installation into HOME (created when missing; existing tables are overwritten).
engine::Status writeInstallation(const std::string& home, const InstallationOptions& options);

// Writes HOME/registry.ini naming the hard-disk installation (StaticDataLocation=C).
engine::Status writeRegistryFile(const std::string& home);

// The company ids the sample data leaves out of TABLE (deterministic for a company count), and
// the ids of portfolio entries for companies no longer tracked.
bool companyMissingFrom(const std::string& table, int companyIndex);
std::string companyId(int companyIndex);  // "000001" for index 0

}  // namespace sample
