// Stand-in crwrap32: the wrapper's entry points, recorded and answered by the scenario.
#include <cstdint>

#include "reportcontainer/core/engine_abi.h"
#include "reportcontainer/standin/call_line.h"

using reportcontainer::standin::CallLine;
using std::int16_t;

namespace {
// Byte count recorded from mode. crPESelectPrinter receives no size for it, so the count is fixed
// here.
constexpr std::size_t kModeSize = 32;
}

extern "C" {

int16_t KES_PE_API crPESelectPrinter(int16_t job, char* driver, char* device, char* port,
                                     void* mode) {
    CallLine call("crPESelectPrinter");
    call.number(job).text(driver).text(device).text(port).bytes(mode, kModeSize).record();
    return call.answer();
}

int16_t KES_PE_API crPESetNthParameterField(int16_t job, int16_t index, int16_t valueType,
                                            int16_t defaultValueSet, int16_t currentValueSet,
                                            char* name, char* prompt, char** defaultValue,
                                            char** currentValue) {
    CallLine call("crPESetNthParameterField");
    call.number(job).number(index).number(valueType).number(defaultValueSet);
    call.number(currentValueSet).text(name).text(prompt).reference(defaultValue);
    call.reference(currentValue).record();
    // Positions count from job at 0, which puts name at 5 and currentValue at 8. An edit set for
    // prompt (6) or defaultValue (7) has no effect.
    call.editText(5, name);
    // This edit redirects the caller's pointer to another text instead of overwriting characters,
    // so unlike name the new text may be longer than the old one.
    call.editReference(8, currentValue);
    return call.answer();
}

}  // extern "C"
