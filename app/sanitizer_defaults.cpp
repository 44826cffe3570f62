// The desktop app's defaults when built with the address sanitizer (the
// preset `make test` builds and tests). The web engine that shows previews
// fails two of its checks in its own code: it frees some objects with another
// size than they were made with, and leaves allocations in modules it unloads,
// which no suppression can name. Our own code's leaks are checked by the test
// programs.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0:detect_leaks=0";
}
