#include "framework/run_status.h"

namespace framework {

namespace {

struct RunStatus {
    bool failed = false;
    bool notAvailable = false;
};

RunStatus& status() {
    static RunStatus s;
    return s;
}

}  // namespace

void noteOperationFailed() { status().failed = true; }
void noteOperationNotAvailable() { status().notAvailable = true; }
bool operationFailedNoted() { return status().failed; }
bool operationNotAvailableNoted() { return status().notAvailable; }
void resetRunStatus() { status() = {}; }

}  // namespace framework
