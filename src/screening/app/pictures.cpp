/*
 * Registers the compiled-in pictures once, on first use, and builds resource paths from bare file
 * names.
 */
#include "screening/app/pictures.h"

// Stays outside the namespace because Q_INIT_RESOURCE declares a global function and would not
// link from inside screening.
static void initScreeningPictures() { Q_INIT_RESOURCE(screening_pictures); }

namespace screening {

void ensurePictures() {
    static const bool done = [] {
        initScreeningPictures();
        return true;
    }();
    (void)done;
}

QString picturePath(const char* file) {
    ensurePictures();
    return QStringLiteral(":/screening/") + QLatin1String(file);
}

}  // namespace screening
