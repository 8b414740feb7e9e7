// Batch mode of vy_util: the flagged operations of the utility window, in their fixed order.
#pragma once

class QObject;

namespace framework {
class qelapplication;
}

namespace utility::entry {

// Runs, in the order of the batch table, each operation of WINDOW whose flag APP's command line
// holds. An operation the window does not have is reported as not available; an error answered
// with Quit ends the run.
void runBatch(framework::qelapplication& app, QObject& window);

}  // namespace utility::entry
