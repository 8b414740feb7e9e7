// Leak-checker suppressions for test programs that start a QApplication: the font configuration
// library keeps caches that it never frees, and so does the bus library the X11 platform loads.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT: name fixed by the sanitizer
    return "leak:libfontconfig\nleak:libfreetype\nleak:libdbus-1\n";
}
