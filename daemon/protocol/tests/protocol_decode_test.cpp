/*
 * Checks how a JSON object becomes a typed message, or a failure with an exact text. A table entry
 * pairs a frame with one of these two outcomes, and check runs it through frame_object and then
 * decode_msg. The frame object arrives with its members sorted by key, so a frame with several
 * wrong values fails on the first in key order, not the first written. Failure texts are compared
 * whole, so rewording a decoder message means changing the tables as well.
 */
#include "daemon/protocol/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "daemon/protocol/frame_codec.h"

namespace protocol {
namespace {

// One frame: the decoded message it must give, or the failure text.
struct Case {
    std::string_view frame;
    // The alternative held here picks the branch in check. The text is a view, so strings built at
    // run time must outlive the table.
    std::variant<Msg, std::string_view> expected;
};

// The ASSERT macros return from this function alone, so one failing entry does not stop the rest
// of the table; the trace names the frame concerned.
void check(const Case& c) {
    SCOPED_TRACE(std::string(c.frame));
    auto object = frame_object(c.frame);
    ASSERT_TRUE(object.has_value());
    auto decoded = decode_msg(*object);
    if (const auto* text = std::get_if<std::string_view>(&c.expected)) {
        // Streamed operands are evaluated only when the assertion fails, so `decoded` is
        // dereferenced here only if it does hold a message.
        ASSERT_FALSE(decoded.ok()) << "decoded as " << decoded->type_name();
        EXPECT_EQ(decoded.message(), *text);
    } else {
        ASSERT_TRUE(decoded.ok()) << decoded.message();
        EXPECT_EQ(*decoded, std::get<Msg>(c.expected));
    }
}

// Opens with the comma that follows the quoted name; the order of the list is part of the text.
constexpr std::string_view kUnknownMessage =
    ", expected one of `hello`, `ping`, `spawn`, `attach`, `kill`, `input`, `resize`, "
    "`claim`, `release`";

std::string unknown(std::string_view type) {
    return "unknown variant `" + std::string(type) + "`" + std::string(kUnknownMessage);
}

TEST(ProtocolDecode, EveryMessageDecodesWithItsDefaults) {
    using M = Msg;
    // Null and absent give the same result for `cwd` and `command`, and for `cols` in a claim, but
    // an empty command list stays distinct from no list. Zero sizes pass through unchanged,
    // `since` falls back to 0 and `raw` to false. The id 18446744073709551615 is 2^64 - 1, the
    // largest u64, and must survive exactly. Unknown members such as `extra` are ignored.
    const Case cases[] = {
        {R"({"type":"hello","id":1,"protocol":2})", M{M::Hello{1, 2}}},
        {R"({"type":"ping","id":7})", M{M::Ping{7}}},
        {R"({"type":"ping","id":18446744073709551615,"extra":[1,{"x":null}]})",
         M{M::Ping{18446744073709551615u}}},
        {R"({"type":"spawn","id":1,"cols":80,"rows":24})",
         M{M::Spawn{1, 80, 24, std::nullopt, std::nullopt, false}}},
        {R"({"type":"spawn","id":1,"cols":0,"rows":24,"cwd":null,"command":null})",
         M{M::Spawn{1, 0, 24, std::nullopt, std::nullopt, false}}},
        {R"({"type":"spawn","id":2,"cols":65535,"rows":1,"cwd":"/tmp","command":["vi","a b"],"raw":true})",
         M{M::Spawn{2, 65535, 1, "/tmp", std::vector<std::string>{"vi", "a b"}, true}}},
        {R"({"type":"spawn","id":2,"cols":1,"rows":1,"command":[]})",
         M{M::Spawn{2, 1, 1, std::nullopt, std::vector<std::string>{}, false}}},
        {R"({"type":"attach","id":3,"terminal":"t1"})", M{M::Attach{3, "t1", 0}}},
        {R"({"type":"attach","id":3,"terminal":"t1","since":99})", M{M::Attach{3, "t1", 99}}},
        {R"({"type":"kill","id":4,"terminal":"t2"})", M{M::Kill{4, "t2"}}},
        // Messages without a reply ignore any id, whatever its type.
        {R"({"type":"input","terminal":"t1","data":"aGk=","id":"x"})", M{M::Input{"t1", "aGk="}}},
        {R"({"type":"resize","terminal":"t1","cols":120,"rows":40})", M{M::Resize{"t1", 120, 40}}},
        {R"({"type":"resize","terminal":"t1","cols":0,"rows":40})", M{M::Resize{"t1", 0, 40}}},
        {R"({"type":"claim","terminal":"t1"})", M{M::Claim{"t1", std::nullopt, std::nullopt}}},
        {R"({"type":"claim","terminal":"t1","cols":null,"rows":30})",
         M{M::Claim{"t1", std::nullopt, 30}}},
        {R"({"type":"claim","terminal":"t1","cols":0,"rows":30})", M{M::Claim{"t1", 0, 30}}},
        {R"({"type":"release","terminal":"t1"})", M{M::Release{"t1"}}},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(ProtocolDecode, FailureTexts) {
    // Named locals, because the table stores views: a temporary returned by unknown() would be
    // gone before check reads it.
    const std::string unknown_pong = unknown("pong");
    const std::string unknown_upper = unknown("Ping");
    const std::string unknown_request_like = unknown("ping ");
    // The wording separates a wrong kind from a wrong range. 4294967296 is 2^32, one past u32, so
    // it is an invalid value, while `1e3` counts as floating point although it is whole, and is
    // printed as 1000.0. Null is refused for `since` and `raw`, which have defaults, unlike the
    // optional `cwd`. With `rows` and `cols` both wrong, the text quotes "x" because `cols` sorts
    // first, and the absent `id` goes unmentioned.
    const Case cases[] = {
        // The tag.
        {R"({"id":1})", "missing field `type`"},
        {R"({"type":5,"id":1})", "invalid type: integer `5`, expected variant identifier"},
        {R"({"type":null,"id":1})", "invalid type: unit value, expected variant identifier"},
        {R"({"type":["ping"],"id":1})", "invalid type: sequence, expected variant identifier"},
        {R"({"type":"pong","id":1})", unknown_pong},
        {R"({"type":"Ping","id":1})", unknown_upper},
        {R"({"type":"ping ","id":1})", unknown_request_like},
        // Integers: kind, then range.
        {R"({"type":"ping"})", "missing field `id`"},
        {R"({"type":"ping","id":true})", "invalid type: boolean `true`, expected u64"},
        {R"({"type":"ping","id":null})", "invalid type: unit value, expected u64"},
        {R"({"type":"ping","id":"7"})", "invalid type: string \"7\", expected u64"},
        {R"({"type":"ping","id":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"type":"ping","id":1.0})", "invalid type: floating point `1.0`, expected u64"},
        {R"({"type":"ping","id":1e3})", "invalid type: floating point `1000.0`, expected u64"},
        {R"({"type":"ping","id":{}})", "invalid type: map, expected u64"},
        {R"({"type":"hello","id":1})", "missing field `protocol`"},
        {R"({"type":"hello","id":1,"protocol":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"type":"spawn","id":1,"cols":70000,"rows":24})",
         "invalid value: integer `70000`, expected u16"},
        {R"({"type":"spawn","id":1,"cols":-1,"rows":24})",
         "invalid value: integer `-1`, expected u16"},
        {R"({"type":"spawn","id":1,"cols":80})", "missing field `rows`"},
        {R"({"type":"attach","id":1,"terminal":"t","since":null})",
         "invalid type: unit value, expected u64"},
        {R"({"type":"claim","terminal":"t","cols":"80"})",
         "invalid type: string \"80\", expected u16"},
        // Strings, lists and booleans.
        {R"({"type":"attach","id":1})", "missing field `terminal`"},
        {R"({"type":"kill","id":1,"terminal":7})", "invalid type: integer `7`, expected a string"},
        {R"({"type":"input","terminal":"t","data":null})",
         "invalid type: unit value, expected a string"},
        {R"({"type":"input","terminal":"t"})", "missing field `data`"},
        {R"({"type":"spawn","id":1,"cols":1,"rows":1,"cwd":false})",
         "invalid type: boolean `false`, expected a string"},
        {R"({"type":"spawn","id":1,"cols":1,"rows":1,"command":"vi"})",
         "invalid type: string \"vi\", expected a sequence"},
        {R"({"type":"spawn","id":1,"cols":1,"rows":1,"command":["vi",1]})",
         "invalid type: integer `1`, expected a string"},
        {R"({"type":"spawn","id":1,"cols":1,"rows":1,"raw":null})",
         "invalid type: unit value, expected a boolean"},
        {R"({"type":"spawn","id":1,"cols":1,"rows":1,"raw":1})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"type":"release"})", "missing field `terminal`"},
        // Members are judged in key order, wrong values before absent ones.
        {R"({"type":"spawn","rows":"y","cols":"x"})", "invalid type: string \"x\", expected u16"},
        {R"({"type":"spawn","rows":"y"})", "invalid type: string \"y\", expected u16"},
        {R"({"type":"resize","cols":1,"rows":1})", "missing field `terminal`"},
        // Quoted strings escape what would break the text.
        {R"({"type":"ping","id":"a\"b\\c"})", R"(invalid type: string "a\"b\\c", expected u64)"},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(ProtocolDecode, TypeNameFollowsTheVariant) {
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((Msg{Msg::Claim{"t", 1, 2}}).type_name(), "claim");
    EXPECT_EQ((Msg{Msg::Hello{}}).type_name(), "hello");
}

}  // namespace
}  // namespace protocol
