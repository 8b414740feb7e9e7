#include "reportcontainer/core/result.h"

namespace reportcontainer {

const char16_t* faultDescription(Fault fault) {
    switch (fault) {
        case Fault::None:
            return u"";
        case Fault::LibraryNotFound:
            return u"File not found";
        case Fault::EntryPointNotFound:
            return u"Can't find DLL entry point";
        case Fault::Overflow:
            return u"Overflow";
    }
    return u"";
}

}  // namespace reportcontainer
