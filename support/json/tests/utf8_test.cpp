#include "support/json/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LossyUtf8, ReplacesEachMaximalInvalidPartOnce) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        // A truncated three-byte sequence is one replacement, not two.
        {"\xE2\x82"
         "x",
         fffd + "x"},
        // A surrogate's lead is refused at its second byte: three replacements.
        {"\xED\xA0\x80", fffd + fffd + fffd},
        {"\xF0\x9F\x98", fffd},
        {"\xC0\xAF", fffd + fffd},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json::lossy_utf8(c.in), c.out) << c.in;
}

}  // namespace
