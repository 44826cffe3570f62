// Versions compare by their numbers; a feed is a version and an https page.
#include <gtest/gtest.h>

#include "app/core/shell/update_feed.h"

namespace app {
namespace {

TEST(Version, ComparesByNumbersWithMissingPartsAsZero) {
    struct Case {
        const char* a;
        const char* b;
        int order;  // sign of a <=> b
    };
    // Comparing text would put "0.10.0" below "0.9.9"; as numbers, 10 is above 9. A leading "v"
    // and leading zeros do not count, and "1.2" equals "1.2.0".
    const Case cases[] = {
        {"0.1.0", "0.2.0", -1}, {"0.10.0", "0.9.9", 1}, {"1.2", "1.2.0", 0}, {"1.2.0.1", "1.2", 1},
        {"v2", "1.99.99", 1},   {"007", "7", 0},
    };
    for (const Case& c : cases) {
        const auto a = Version::parse(c.a), b = Version::parse(c.b);
        // Both must have parsed before they are dereferenced below.
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        const auto order = *a <=> *b;
        // Folds the comparison result into -1, 0 or 1 so that it can be checked against a plain
        // int.
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order) << c.a << " " << c.b;
    }
    // Signs, spaces, suffixes and empty parts are all refused. The last text exceeds a 64-bit
    // integer and must be refused, not wrapped to a smaller number.
    for (const char* bad : {"", "v", "1.", ".1", "1..2", "1.2-beta", "1.2 ", "-1", "+1", "99999999999999999999999"})
        EXPECT_FALSE(Version::parse(bad)) << bad;
}

TEST(UpdateFeed, TakesAVersionAndAnHttpsPageOrSaysWhatIsWrong) {
    // The extra member "x" must not make the feed fail.
    Result<UpdateFeed> feed = parseUpdateFeed(R"({"version": "0.3.1", "url": "https://orvane.invalid/get", "x": 1})");
    ASSERT_TRUE(feed.ok()) << feed.message();
    EXPECT_EQ(feed->version.text(), "0.3.1");
    EXPECT_EQ(feed->downloadPage, "https://orvane.invalid/get");
    // A version comes back only when the feed is strictly newer than the one given: 0.3.1 is above
    // 0.3.0, equal to itself and below 1.0.
    EXPECT_EQ(newerVersion(*feed, "0.3.0"), std::optional<std::string>("0.3.1"));
    EXPECT_EQ(newerVersion(*feed, "0.3.1"), std::nullopt);
    EXPECT_EQ(newerVersion(*feed, "1.0"), std::nullopt);

    const struct {
        const char* body;
        const char* error;
    } bad[] = {
        {"[1]", "The update feed is not a JSON object."},
        {R"({"url": "https://a.invalid"})", "The update feed has no \"version\" text."},
        {R"({"version": 3, "url": "https://a.invalid"})", "The update feed has no \"version\" text."},
        {R"({"version": "soon", "url": "https://a.invalid"})", "The update feed's version is not a dotted version: soon"},
        {R"({"version": "1.0"})", "The update feed has no https \"url\"."},
        {R"({"version": "1.0", "url": "http://a.invalid"})", "The update feed has no https \"url\"."},
        {R"({"version": "1.0", "url": "https://"})", "The update feed has no https \"url\"."},
    };
    for (const auto& b : bad) EXPECT_EQ(parseUpdateFeed(b.body).message(), b.error) << b.body;
    // Finding the text at position 0 tests how the message starts and leaves the rest of it open.
    EXPECT_EQ(parseUpdateFeed("{").message().rfind("The update feed is not JSON: ", 0), 0u);
}

}  // namespace
}  // namespace app
