// The font library keeps its configuration until the process ends; the
// leak checker of the sanitizer build is told so, and nothing else.

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
