// CalculateCustomFields: the custom-field calculator window, created by class name with "ALL".
#pragma once

namespace errors {
class Routine;
}

namespace utility {

// Creates the class CalculateCustomFields with the argument "ALL"; when an object results it is
// shown (the recalculation runs with its own progress) and released afterwards. When none
// results (the class refuses, with its own message, when no custom field is defined; or the
// program does not have it) nothing more happens.
void CalculateCustomFields(errors::Routine& r);

}  // namespace utility
