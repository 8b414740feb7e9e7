// Leak-checker suppressions for test programs that start a QApplication: the font configuration
// library keeps caches that it never frees.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT: name fixed by the sanitizer
    return "leak:libfontconfig\nleak:libfreetype\n";
}
