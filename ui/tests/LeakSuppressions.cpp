// The suppressions of the test program's leak check: Qt and the system libraries it loads keep some of
// their allocations to the end of the process on purpose; tests/lsan.supp names them (never our code).
// LeakSanitizer asks for these options before main; a build without it never calls the function.
extern "C" const char* __lsan_default_options() { return "suppressions=" KALVOR_UI_LSAN_SUPP; }
