// The scanner is header-only (byte_run_scanner.h); this unit checks that the
// header stands on its own.
#include "tervix/core/parser/byte_run_scanner.h"
