// The pictures of the application core (":/screening/..."): the toolbar's buttons, "vy.ico" and
// "vylogo.gif". Drawn by pictures/draw_pictures.py.
#pragma once

#include <QString>

namespace screening {

// Makes the pictures available when the library is linked statically.
void ensurePictures();
QString picturePath(const char* file);

}  // namespace screening
