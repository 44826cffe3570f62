/*
 * Checks that an errno value becomes a text ending in its number, and that support::os_error
 * carries the same text along with the raw number as its code.
 */
#include "support/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(OsError, DescribesTheErrorAndItsNumber) {
    struct Case {
        int errnum;
        const char* text;
    };
    // The last case has no named error, so it covers the fallback text.
    const Case cases[] = {
        {ENOENT, "No such file or directory (os error 2)"},
        {ESRCH, "No such process (os error 3)"},
        {EACCES, "Permission denied (os error 13)"},
        {99999, "Unknown error 99999 (os error 99999)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(support::os_error_text(c.errnum), c.text);
        const Error error = support::os_error(c.errnum);
        EXPECT_EQ(error.message, c.text);
        EXPECT_EQ(error.code, c.errnum);
    }
}

}  // namespace
