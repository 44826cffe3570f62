/*
 * Pins the exact output and error texts of the device codec. Lists are written and compared byte
 * for byte, then read back, in both the file form and the reply form. Single devices go through
 * two paths, as text inside a list and as an already parsed value, since the two report errors
 * differently and disagree on repeated keys. The expected columns count characters of the literal
 * inputs, so changing an input means counting again.
 */
#include "daemon/push/push_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/json/json.h"

namespace push {
namespace {

// Binary mode keeps line endings as stored, which a byte comparison needs. The check is not fatal:
// a fixture that cannot be opened is reported with its path and then read as an empty string.
std::string fixture(const char* name) {
    const auto path = std::filesystem::path(ORVANE_DAEMON_TEST_FIXTURES) / name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The devices stored in fixtures/push-devices.json.
std::vector<Device> stored() {
    // The three devices cover no optional token, both of them, and only the second. The empty
    // start_token of the middle one differs from an absent one: it is written as an empty string,
    // while nullopt leaves the key out. Its name mixes a multi-byte UTF-8 character with a quote,
    // a slash and a backslash, and its activity_token holds a tab.
    return {
        Device{"a1b2", false, "", std::nullopt, std::nullopt},
        Device{"ff00", true, "Ana\xe2\x80\x99s phone \"work\"/\\", "", "act\t1"},
        Device{"c3", false, "x", std::nullopt, "only-activity"},
    };
}

// Comparing in both directions matters: writing alone would not show that the stored text is also
// read without loss, and reading alone would not fix layout or key order.
TEST(PushDevice, FileFormIsWrittenByteForByte) {
    const std::string file = fixture("push-devices.json");
    EXPECT_EQ(write_devices(stored()), file);
    auto read = parse_devices(file);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(read.value(), stored());
}

TEST(PushDevice, FileFormOfSmallLists) {
    EXPECT_EQ(write_devices({}), "[]");
    // Two devices with only the always-written fields: twelve lines, no line
    // feed after the last.
    EXPECT_EQ(write_devices({Device{"t1", false, "", {}, {}}, Device{"t2", true, "b", {}, {}}}),
              "[\n"
              "  {\n"
              "    \"token\": \"t1\",\n"
              "    \"sandbox\": false,\n"
              "    \"name\": \"\"\n"
              "  },\n"
              "  {\n"
              "    \"token\": \"t2\",\n"
              "    \"sandbox\": true,\n"
              "    \"name\": \"b\"\n"
              "  }\n"
              "]");
    // Control characters use the short escapes where they exist, else \u00XX.
    EXPECT_EQ(write_devices({Device{"\x01\x1f\b\f\n\r", false, "\x7f/", {}, {}}}),
              "[\n  {\n    \"token\": \"\\u0001\\u001f\\b\\f\\n\\r\",\n"
              "    \"sandbox\": false,\n    \"name\": \"\x7f/\"\n  }\n]");
}

// The file form keeps declaration order, token first; here the keys are ascending, so
// activity_token comes first and token last. The slash stays unescaped while the quote, backslash
// and tab are escaped.
TEST(PushDevice, ReplyFormSortsEachDevicesKeys) {
    const json::Value reply = to_value(stored());
    EXPECT_EQ(json::write(reply),
              R"([{"name":"","sandbox":false,"token":"a1b2"},)"
              R"({"activity_token":"act\t1","name":"Ana’s phone \"work\"/\\","sandbox":true,)"
              R"("start_token":"","token":"ff00"},)"
              R"({"activity_token":"only-activity","name":"x","sandbox":false,"token":"c3"}])");
    // Each device value reads back as the device.
    for (const Device& d : stored())
        EXPECT_EQ(read_device(to_value(d)).value(), d);
}

// An empty device together with an empty value_error marks input that is refused as text but
// accepted as a parsed value, as with repeated keys.
struct DeviceCase {
    std::string text;              // one device
    std::optional<Device> device;  // what it reads as, or none when refused
    std::string text_error;        // the refusal, read inside the file form
    std::string value_error;       // the refusal from a parsed value; empty when it reads
};

TEST(PushDevice, ReadingOneDevice) {
    // Columns in text_error include the bracket the loop puts in front. The 13 characters of
    // {"Token":"t"} thus end at column 14, where the missing field is noticed. A repeated key is
    // reported at its own closing quote, before its value is read: the second "sandbox" ends at
    // column 39. The sixth array element is reported at its first character, column 26.
    const DeviceCase cases[] = {
        {R"({"token":"t"})", Device{"t", false, "", {}, {}}, "", ""},
        {R"({"name":"n","activity_token":null,"start_token":null,"token":"t"})",
         Device{"t", false, "n", {}, {}}, "", ""},
        {R"({"token":"t","extra":{"a":[1,{"b":[]}],"c":null},"sandbox":true})",
         Device{"t", true, "", {}, {}}, "", ""},
        {R"({"token":"t","start_token":"","activity_token":"a"})", Device{"t", false, "", "", "a"},
         "", ""},
        {R"(["t",true])", Device{"t", true, "", {}, {}}, "", ""},
        {R"(["t",false,"n",null,"a"])", Device{"t", false, "n", {}, "a"}, "", ""},
        // Keys are matched exactly: "Token" is skipped like any unknown key.
        {R"({"Token":"t"})", std::nullopt, "missing field `token` at line 1 column 14",
         "missing field `token`"},
        {R"({"token":"t","name":null})", std::nullopt,
         "invalid type: null, expected a string at line 1 column 25",
         "invalid type: null, expected a string"},
        {R"({"token":"t","sandbox":"true"})", std::nullopt,
         "invalid type: string \"true\", expected a boolean at line 1 column 30",
         "invalid type: string \"true\", expected a boolean"},
        {R"({"token":5})", std::nullopt,
         "invalid type: integer `5`, expected a string at line 1 column 11",
         "invalid type: integer `5`, expected a string"},
        // Repeats are seen in text only: a parsed value keeps the last one.
        {R"({"token":"t","sandbox":false,"sandbox":false})", std::nullopt,
         "duplicate field `sandbox` at line 1 column 39", ""},
        {R"({"token":"t","start_token":null,"start_token":"s"})", std::nullopt,
         "duplicate field `start_token` at line 1 column 46", ""},
        {R"({"token":"t","activity_token":1})", std::nullopt,
         "invalid type: integer `1`, expected a string at line 1 column 32",
         "invalid type: integer `1`, expected a string"},
        {"true", std::nullopt,
         "invalid type: boolean `true`, expected struct Device at line 1 column 5",
         "invalid type: boolean `true`, expected struct Device"},
        {"null", std::nullopt, "invalid type: null, expected struct Device at line 1 column 5",
         "invalid type: null, expected struct Device"},
        {R"("t")", std::nullopt,
         "invalid type: string \"t\", expected struct Device at line 1 column 4",
         "invalid type: string \"t\", expected struct Device"},
        {"[]", std::nullopt,
         "invalid length 0, expected struct Device with 5 elements at line 1 column 3",
         "invalid length 0, expected struct Device with 5 elements"},
        {R"([null])", std::nullopt, "invalid type: null, expected a string at line 1 column 6",
         "invalid type: null, expected a string"},
        {R"(["t",1])", std::nullopt,
         "invalid type: integer `1`, expected a boolean at line 1 column 7",
         "invalid type: integer `1`, expected a boolean"},
        // Text is read element by element, so a sixth element is trailing text.
        {R"(["t",true,"n",null,null,"six"])", std::nullopt,
         "trailing characters at line 1 column 26",
         "invalid length 6, expected fewer elements in array"},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.text);
        // parse_devices takes only a list, so the device is wrapped to make a list of one.
        auto list = parse_devices("[" + c.text + "]");
        auto value = json::parse(c.text);
        // Every input is valid JSON by itself; what is refused is its shape as a device. The check
        // is fatal because value() is used next.
        ASSERT_TRUE(value.ok());
        auto from_value = read_device(value.value());
        if (c.device) {
            ASSERT_TRUE(list.ok()) << list.message();
            EXPECT_EQ(list.value(), std::vector<Device>{*c.device});
        } else {
            EXPECT_EQ(list.message(), c.text_error);
        }
        // Two kinds of case get here: devices that read on both paths, and repeated keys, which
        // have no expected device. The inner check keeps the latter from dereferencing an empty
        // optional.
        if (c.value_error.empty()) {
            EXPECT_TRUE(from_value.ok()) << from_value.message();
            if (c.device) {
                EXPECT_EQ(from_value.value(), *c.device);
            }
        } else {
            EXPECT_EQ(from_value.message(), c.value_error);
        }
    }
}

// Unknown keys are not carried through a read and a write, so rewriting the file drops them. The
// missing sandbox, in contrast, comes out as its default, false.
TEST(PushDevice, SkippedKeysAreGoneAfterTheNextWrite) {
    auto read = parse_devices(R"([{"token":"t","note":{"keep":false},"name":"n"}])");
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(
        write_devices(read.value()),
        "[\n  {\n    \"token\": \"t\",\n    \"sandbox\": false,\n    \"name\": \"n\"\n  }\n]");
}

TEST(PushDevice, ReadingTheFileFailsWhole) {
    const std::pair<std::string, std::string> refusals[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \n\t ", "EOF while parsing a value at line 2 column 2"},
        {"[]x", "trailing characters at line 1 column 3"},
        {"[] []", "trailing characters at line 1 column 4"},
        {R"({"token":"t"})", "invalid type: map, expected a sequence at line 1 column 0"},
        {"x", "expected value at line 1 column 1"},
        {R"([{"token":"t"} {"token":"u"}])", "expected `,` or `]` at line 1 column 16"},
        {R"([{"token":"t"})", "EOF while parsing a list at line 1 column 14"},
        {R"([{"token":"t"},{"name":"no token"}])", "missing field `token` at line 1 column 34"},
    };
    for (const auto& [text, error] : refusals) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_devices(text).message(), error);
    }
    // Whitespace, CRLF included, is accepted before, inside and after the brackets, so a list
    // saved with a final line feed still loads.
    EXPECT_TRUE(parse_devices("[]\n").value().empty());
    EXPECT_TRUE(parse_devices(" \r\n\t[ ]\r\n").value().empty());
    // The codec keeps repeated tokens; the registry decides about them.
    EXPECT_EQ(parse_devices(R"([{"token":"t"},{"token":"t","name":"b"}])").value().size(), 2u);
}

}  // namespace
}  // namespace push
