// The scenario table against the native core and the stand-in engine.
#include <gtest/gtest.h>

#include <cctype>

#include "native_driver.h"

namespace reportcontainer::scenario {
namespace {

// Function-local statics are built in this order on first use and destroyed in reverse, so the
// link goes before the loader and lock it was given.
EngineLink& sharedEngine() {
    static PosixLibraryLoader loader(containerLibraryDirectory());
    static PosixLock lock;
    static EngineLink engine(loader, lock);
    return engine;
}

class NativeScenario : public ::testing::TestWithParam<std::size_t> {};

TEST_P(NativeScenario, BehavesAsTabled) {
    const Scenario& scenario = scenarios().at(GetParam());
    NativeDriver driver(sharedEngine());
    for (const std::string& failure : run(scenario, driver)) ADD_FAILURE() << failure;
}

std::string scenarioName(const ::testing::TestParamInfo<std::size_t>& info) {
    // GoogleTest wants letters, digits and underscores here. The index keeps names unique: the
    // first scenario becomes 0_preview_with_parameters.
    std::string name;
    for (char c : scenarios().at(info.param).name) {
        // The cast matters because isalnum is undefined for negative char values.
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return std::to_string(info.param) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Table, NativeScenario,
                         ::testing::Range<std::size_t>(0, scenarios().size()), scenarioName);

}  // namespace
}  // namespace reportcontainer::scenario
