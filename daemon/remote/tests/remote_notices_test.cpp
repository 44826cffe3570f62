// What the remote pane client writes into its pane besides the far output:
// notices and foreground reports, checked through the local output filter
// that has to take the reports out again.
#include "daemon/remote/remote_notices.h"

#include <gtest/gtest.h>

#include <string>

#include "daemon/terminals/output_filter.h"
#include "support/json/parser.h"
#include "support/json/writer.h"

namespace {

// Takes off the ten bytes of the opening, ESC ]7501;fg; and the two of the closing, ESC \, which
// makes the 12 in the length. The expectations record a failure without stopping, so a report
// shorter than ten bytes would still reach substr and throw.
std::string payload_of(const std::string& report) {
    EXPECT_TRUE(report.starts_with("\x1b]7501;fg;"));
    EXPECT_TRUE(report.ends_with("\x1b\\"));
    return report.substr(10, report.size() - 12);
}

// A failed parse is recorded and yields null. ASSERT cannot be used here because it returns
// without a value.
json::Value parsed(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value ? *value : json::Value();
}

TEST(RemoteNotices, NoticesAreOneDimLineEach) {
    EXPECT_EQ(remote::notice_bytes("Reconnected."), "\r\n\x1b[2m[orvane] Reconnected.\x1b[0m\r\n");
    EXPECT_EQ(remote::fallback_notice("Remote spawn failed: \"bad directory\""),
              "\r\n\x1b[2m[orvane] Remote spawn failed: \"bad directory\"; using plain SSH. This "
              "session will not survive a dropped connection.\x1b[0m\r\n");
}

TEST(RemoteNotices, ForegroundRecordsAreTrimmed) {
    const std::string long_arg(300, 'a');
    std::string wide;
    for (int i = 0; i < 300; ++i)
        wide += "\xc3\xa9";  // é: characters, not bytes, are counted
    struct Case {
        const char* name;
        json::Value in;
        std::string payload;
    };
    // An argv array keeps its first three entries, each cut to 256 characters. Entries that are
    // not strings become empty strings rather than vanish, so the later ones keep their positions.
    // The wide argument ends at 512 bytes because each of its characters takes two. Records
    // without an argv array pass through with their values unchanged, and null gives an empty
    // payload.
    const Case cases[] = {
        {"null", json::Value(), ""},
        {"not an object", json::Value(7), "7"},
        {"no argv", parsed(R"({"name":"vi","cwd":"/","pid":4})"),
         R"({"cwd":"/","name":"vi","pid":4})"},
        {"argv not an array", parsed(R"({"argv":"x","pid":4})"), R"({"argv":"x","pid":4})"},
        {"five arguments", parsed(R"({"argv":["a","b","c","d","e"]})"),
         R"({"argv":["a","b","c"]})"},
        {"number argument", parsed(R"({"argv":["a",5,null]})"), R"({"argv":["a","",""]})"},
        {"long argument", json::Value(json::Object{{"argv", json::Array{json::Value(long_arg)}}}),
         "{\"argv\":[\"" + std::string(256, 'a') + "\"]}"},
        {"long wide argument", json::Value(json::Object{{"argv", json::Array{json::Value(wide)}}}),
         "{\"argv\":[\"" + wide.substr(0, 512) + "\"]}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(payload_of(remote::foreground_report(c.in)), c.payload) << c.name;
}

// A deep working directory and long arguments: the report still fits the
// filter's limit, is taken out of the output whole, and keeps name and pid.
TEST(RemoteNotices, AnOverlongReportIsCutToWhatTheFilterTakes) {
    // The path is 4001 bytes long and the executable below 609. The two long arguments are already
    // at the 256-character cap, so trimming arguments takes nothing off this record and the report
    // has to be shortened in some other way.
    const std::string deep = "/" + std::string(4000, 'd');
    json::Value record(
        json::Object{{"argv", json::Array{json::Value("sleep"), json::Value(std::string(256, 'z')),
                                          json::Value(std::string(256, 'q'))}},
                     {"cwd", json::Value(deep)},
                     {"executable", json::Value("/usr/bin/" + std::string(600, 'e'))},
                     {"name", json::Value("sleep")},
                     {"pid", json::Value(42)}});
    const std::string report = remote::foreground_report(record);
    // A sequence over this limit is more than the local filter takes, so the size is checked
    // before the report is fed to it.
    EXPECT_LE(report.size(), osc7501::kLongestSequence);

    osc7501::Filter filter;
    osc7501::Output out;
    // Text on both sides shows that exactly the report is removed, with no byte of its neighbours
    // lost.
    filter.feed("before" + report + "after", out);
    EXPECT_EQ(out.bytes, "beforeafter");
    ASSERT_EQ(out.actions.size(), 1u);
    // get_if gives null when the action holds another alternative, so this also checks which kind
    // of action the filter produced.
    const auto* event = std::get_if<osc7501::Action::Event>(&out.actions[0].value);
    ASSERT_NE(event, nullptr);
    const json::Value sent = parsed(payload_of(report));
    EXPECT_EQ(sent.find("name")->as_string(), "sleep");
    EXPECT_EQ(sent.find("pid")->as_u64(), 42u);
    // The directory may only lose its end, so what is sent must be a prefix of the real path. An
    // empty string would pass that too, hence the lower bound of 2000 bytes on the next line.
    EXPECT_TRUE(deep.starts_with(sent.find("cwd")->as_string()));
    EXPECT_GT(sent.find("cwd")->as_string().size(), 2000u);
}

}  // namespace
