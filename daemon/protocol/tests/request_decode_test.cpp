/*
 * Checks how a parsed JSON frame becomes a typed Request, and how a failure becomes the error
 * reply sent back. Tables feed check, which parses, decodes and compares with either the expected
 * request or the exact failure text. The reply tests then pass the original frame together with
 * the decode error to the reply builder, since the reply echoes the id as it was sent, even if
 * that id was the fault. Request type names are matched by prefix separately from decoding, so a
 * name can count as a request and still be unknown.
 */
#include "daemon/protocol/request.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "daemon/protocol/error_reply.h"
#include "support/json/json.h"

namespace server {
namespace {

using R = Request;

// One table row. The alternative held by `expected` decides whether decoding has to succeed, and
// the strings behind the views have to outlive the table.
struct Case {
    std::string_view frame;
    std::variant<Request, std::string_view> expected;
};

void check(const Case& c) {
    SCOPED_TRACE(std::string(c.frame));
    // Parsed directly rather than through frame_object, so the key-order results expected below
    // must hold without that step.
    auto object = json::parse(c.frame);
    // A frame that does not parse is a mistake in the table, so the row ends here, before
    // decoding.
    ASSERT_TRUE(object.ok()) << object.message();
    auto decoded = decode_request(*object);
    if (const auto* text = std::get_if<std::string_view>(&c.expected)) {
        ASSERT_FALSE(decoded.ok()) << "decoded as " << decoded->type_name();
        EXPECT_EQ(decoded.message(), *text);
    } else {
        ASSERT_TRUE(decoded.ok()) << decoded.message();
        EXPECT_EQ(*decoded, std::get<Request>(c.expected));
    }
}

// Builds input frames and expected values from JSON text. The ASSERT macros need a void function,
// so a bad text is recorded with EXPECT, and a default Value is returned instead of reading a
// failed result.
json::Value parsed(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << v.message();
    return v.ok() ? *v : json::Value();
}

// The tail shared by the unknown-type failures: 30 names in the order the decoder reports them,
// which is not alphabetical. It is a std::string rather than a view so that a literal can be
// joined to it with +. Adding a name to the decoder's list needs the same change here.
const std::string kExpectedRequests =
    "expected one of `hosts.list`, `hosts.add`, `hosts.update`, `hosts.tailnet`, `hosts.vms`, "
    "`hosts.remove`, `hosts.service`, `layout.resume`, `ui.appearance`, `ui.paste_image`, "
    "`ui.actions.register`, `ui.actions.list`, `ui.actions.run`, `ui.action.result`, "
    "`push.register`, `push.unregister`, `push.list`, `server.status`, `server.listen`, "
    "`server.logout`, `events.subscribe`, `events.subscribe_all`, `events.unsubscribe`, "
    "`events.snapshot`, `events.resync`, `layout.command`, `layout.tab`, `layout.split`, "
    "`layout.preview`, `status.report`";

// Fixes the id, label and hostname that the host frames below share, and leaves the port and the
// user, which may be absent, to vary.
events::RemoteHost host(std::optional<std::string> user, std::uint16_t port) {
    return events::RemoteHost{"h1", "Box", "box.example", std::move(user), port};
}

// Mirrors the command object in the layout.command row: session `default`, block `t1`, enabled.
events::Command zoom() {
    return events::Command{events::Command::Zoom{"default", "t1", true}};
}

TEST(RequestDecode, EveryRequestDecodesWithItsDefaults) {
    // What `args` becomes when a frame leaves it out.
    const json::Object empty_object;
    // Absent members fall back to their defaults: `limit` to true, the label of a tab to
    // `Terminal`, the label of a registration to an empty string. A tab label sent as an empty
    // string is kept, not replaced. Optional members read null as absent, but `device` accepts
    // null as a value and passes it on. Member names are case-sensitive: `Id` is ignored as
    // unknown and does not clash with `id`.
    const Case cases[] = {
        {R"({"type":"hosts.list","id":7})", R{R::HostsList{7}}},
        {R"({"type":"hosts.list","id":7,"extra":[1,2],"Id":"x"})", R{R::HostsList{7}}},
        {R"({"type":"hosts.add","id":1,"host":{"id":"h1","label":"Box","hostname":"box.example","port":22}})",
         R{R::HostsAdd{1, host(std::nullopt, 22)}}},
        {R"({"type":"hosts.update","id":1,"host":{"id":"h1","label":"Box","hostname":"box.example","user":"me","port":2222}})",
         R{R::HostsUpdate{1, host("me", 2222)}}},
        {R"({"type":"hosts.tailnet","id":2})", R{R::HostsTailnet{2}}},
        {R"({"type":"hosts.vms","id":2})", R{R::HostsVms{2}}},
        {R"({"type":"hosts.remove","id":3,"host_id":"h1"})", R{R::HostsRemove{3, "h1"}}},
        {R"({"type":"hosts.service","id":3,"host_id":"h1","enable":false})",
         R{R::HostsService{3, "h1", false}}},
        {R"({"type":"layout.resume","id":4,"block":"b","agent":"a","session":"s"})",
         R{R::LayoutResume{4, "b", "a", "s"}}},
        {R"({"type":"ui.appearance","id":5})", R{R::UiAppearance{5, std::nullopt}}},
        {R"({"type":"ui.appearance","id":5,"appearance":null})",
         R{R::UiAppearance{5, std::nullopt}}},
        {R"({"type":"ui.appearance","id":5,"appearance":{"dark":true}})",
         R{R::UiAppearance{5, parsed(R"({"dark":true})")}}},
        {R"({"type":"ui.paste_image","id":6,"data":"iVBO"})", R{R::UiPasteImage{6, "iVBO"}}},
        {R"({"type":"ui.actions.register","id":8})", R{R::UiActionsRegister{8, "", {}}}},
        {R"({"type":"ui.actions.register","id":8,"label":"App","actions":[{"name":"x"},3]})",
         R{R::UiActionsRegister{8, "App", parsed(R"([{"name":"x"},3])").as_array()}}},
        {R"({"type":"ui.actions.list","id":9})", R{R::UiActionsList{9}}},
        {R"({"type":"ui.actions.run","id":10,"action":"pane.focus"})",
         R{R::UiActionsRun{10, std::nullopt, "pane.focus", empty_object, std::nullopt}}},
        {R"({"type":"ui.actions.run","id":10,"action":"a","client":"c1","args":{"n":1},"timeout_ms":null})",
         R{R::UiActionsRun{10, "c1", "a", parsed(R"({"n":1})").as_object(), std::nullopt}}},
        {R"({"type":"ui.actions.run","id":10,"action":"a","client":null,"timeout_ms":500})",
         R{R::UiActionsRun{10, std::nullopt, "a", empty_object, 500}}},
        {R"({"type":"ui.action.result","call":3,"ok":true})",
         R{R::UiActionResult{std::nullopt, 3, true, ""}}},
        {R"({"type":"ui.action.result","id":null,"call":3,"ok":false,"message":"no"})",
         R{R::UiActionResult{std::nullopt, 3, false, "no"}}},
        {R"({"type":"ui.action.result","id":4,"call":3,"ok":true})",
         R{R::UiActionResult{4, 3, true, ""}}},
        {R"({"type":"push.register","id":11,"device":null})", R{R::PushRegister{11, nullptr}}},
        {R"({"type":"push.register","id":11,"device":{"token":"ab"}})",
         R{R::PushRegister{11, parsed(R"({"token":"ab"})")}}},
        {R"({"type":"push.unregister","id":12,"token":"ab"})", R{R::PushUnregister{12, "ab"}}},
        {R"({"type":"push.list","id":13})", R{R::PushList{13}}},
        {R"({"type":"server.status","id":14})", R{R::ServerStatus{14}}},
        {R"({"type":"server.listen","id":15,"enable":true})",
         R{R::ServerListen{15, true, true, std::nullopt}}},
        {R"({"type":"server.listen","id":15,"enable":true,"limit":false,"hostname":"h"})",
         R{R::ServerListen{15, true, false, "h"}}},
        {R"({"type":"server.logout","id":16})", R{R::ServerLogout{16}}},
        {R"({"type":"events.subscribe","id":17,"subscription":"s"})",
         R{R::Subscribe{17, "s", events::Filter{}}}},
        {R"({"type":"events.subscribe","id":17,"subscription":"s","filter":{"session":"default","types":["a"]}})",
         R{R::Subscribe{17, "s",
                        events::Filter{"default", std::nullopt, std::nullopt, std::nullopt,
                                       std::vector<std::string>{"a"}}}}},
        {R"({"type":"events.subscribe_all","id":18,"subscription":"app"})",
         R{R::SubscribeAll{18, "app"}}},
        {R"({"type":"events.unsubscribe","id":19,"subscription":"app"})",
         R{R::Unsubscribe{19, "app"}}},
        {R"({"type":"events.snapshot","id":20})", R{R::Snapshot{20}}},
        {R"({"type":"events.resync","id":21,"subscription":"app"})", R{R::Resync{21, "app"}}},
        // The command's own tag lives inside it and never meets the request's.
        {R"({"type":"layout.command","id":22,"command":{"type":"x","op":"zoom","session":"default","block":"t1","enabled":true}})",
         R{R::Layout{22, zoom()}}},
        {R"({"type":"layout.tab","id":23,"session":"default","cols":80,"rows":24})",
         R{R::Tab{23, "default", 80, 24, std::nullopt, std::nullopt, "Terminal", std::nullopt}}},
        {R"({"type":"layout.tab","id":23,"session":"s","cols":0,"rows":24,"cwd":null,"command":null,"parent":null})",
         R{R::Tab{23, "s", 0, 24, std::nullopt, std::nullopt, "Terminal", std::nullopt}}},
        {R"({"type":"layout.tab","id":23,"session":"s","cols":1,"rows":2,"cwd":"/w","command":["sh","-l"],"label":"","parent":"t1"})",
         R{R::Tab{23, "s", 1, 2, "/w", std::vector<std::string>{"sh", "-l"}, "", "t1"}}},
        {R"({"type":"layout.split","id":24,"session":"s","block":"t1","axis":"vertical","cols":80,"rows":24})",
         R{R::Split{24, "s", "t1", events::Axis::Vertical, 80, 24, std::nullopt, std::nullopt,
                    std::nullopt}}},
        {R"({"type":"layout.split","id":24,"session":"s","block":"t1","axis":"horizontal","cols":80,"rows":24,"cwd":"/","command":[],"parent":"p"})",
         R{R::Split{24, "s", "t1", events::Axis::Horizontal, 80, 24, "/",
                    std::vector<std::string>{}, "p"}}},
        {R"({"type":"layout.preview","id":25,"session":"s","block":"b","path":"/a.md"})",
         R{R::Preview{25, "s", "b", "/a.md"}}},
        {R"({"type":"status.report","id":26,"session":"s","block":"b","body":"state=idle"})",
         R{R::StatusReport{26, "s", "b", "state=idle"}}},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(RequestDecode, FailureTexts) {
    const std::string unknown_events = "unknown variant `events.subscribex`, " + kExpectedRequests;
    const std::string unknown_case = "unknown variant `Hosts.List`, " + kExpectedRequests;
    // A bare prefix names no request. is_request_type accepts the similar `hosts.` in a later
    // test, so refusing such names is left to decoding.
    const std::string unknown_prefix_only = "unknown variant `ui.`, " + kExpectedRequests;
    // 18446744073709551616 is 2^64, one past u64: it is read as floating point, so the failure
    // concerns its type, whereas 70000 for a u16 stays an integer and fails on its value. Null is
    // reported as `null` here, not as `unit value` as in the terminal messages. The tab frame with
    // `cols` "a" and `session` 5 has two wrong values and no id; `cols` sorts first, so "a" is
    // reported. A resume frame with just an id passes the value checks and then names `block`, the
    // first absent member in declared order.
    const Case cases[] = {
        {R"({"type":"events.subscribex","id":1,"subscription":"s"})", unknown_events},
        {R"({"type":"Hosts.List","id":1})", unknown_case},
        {R"({"type":"ui.","id":1})", unknown_prefix_only},
        // The id.
        {R"({"type":"hosts.list"})", "missing field `id`"},
        {R"({"type":"hosts.list","id":"7"})", "invalid type: string \"7\", expected u64"},
        {R"({"type":"hosts.list","id":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"type":"hosts.list","id":1.0})", "invalid type: floating point `1.0`, expected u64"},
        {R"({"type":"hosts.list","id":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        {R"({"type":"hosts.list","id":null})", "invalid type: null, expected u64"},
        {R"({"type":"hosts.list","id":[]})", "invalid type: sequence, expected u64"},
        // u16 sizes.
        {R"({"type":"layout.tab","id":1,"session":"s","cols":70000,"rows":24})",
         "invalid value: integer `70000`, expected u16"},
        {R"({"type":"layout.tab","id":1,"session":"s","cols":"80","rows":24})",
         "invalid type: string \"80\", expected u16"},
        // Defaulted members refuse null; optional ones take it as absent.
        {R"({"type":"layout.tab","id":1,"session":"s","cols":80,"rows":24,"label":null})",
         "invalid type: null, expected a string"},
        {R"({"type":"server.listen","id":1,"enable":true,"limit":null})",
         "invalid type: null, expected a boolean"},
        {R"({"type":"ui.actions.register","id":1,"actions":null})",
         "invalid type: null, expected a sequence"},
        {R"({"type":"ui.actions.register","id":1,"actions":{}})",
         "invalid type: map, expected a sequence"},
        {R"({"type":"ui.actions.run","id":1,"action":"a","args":[]})",
         "invalid type: sequence, expected a map"},
        {R"({"type":"ui.actions.run","id":1,"action":"a","args":null})",
         "invalid type: null, expected a map"},
        {R"({"type":"ui.actions.run","id":1,"action":"a","timeout_ms":-5})",
         "invalid value: integer `-5`, expected u64"},
        {R"({"type":"events.subscribe","id":1,"subscription":"s","filter":null})",
         "invalid type: null, expected struct Filter"},
        {R"({"type":"hosts.service","id":1,"host_id":"h","enable":"yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {R"({"type":"layout.tab","id":1,"session":"s","cols":1,"rows":1,"command":["a",null]})",
         "invalid type: null, expected a string"},
        {R"({"type":"layout.tab","id":1,"session":"s","cols":1,"rows":1,"command":"sh"})",
         "invalid type: string \"sh\", expected a sequence"},
        // Missing members, found in declared order after all values passed.
        {R"({"type":"ui.action.result","call":3})", "missing field `ok`"},
        {R"({"type":"status.report","id":1,"session":"s","block":"b"})", "missing field `body`"},
        {R"({"type":"layout.resume","id":1})", "missing field `block`"},
        {R"({"type":"push.register","id":1})", "missing field `device`"},
        {R"({"type":"layout.split","id":1,"session":"s","block":"b","cols":1,"rows":1})",
         "missing field `axis`"},
        // Values are judged in key order, before any absent member.
        {R"({"type":"layout.tab","rows":"b","cols":"a"})",
         "invalid type: string \"a\", expected u16"},
        {R"({"type":"layout.tab","cols":"a","session":5})",
         "invalid type: string \"a\", expected u16"},
        {R"({"type":"layout.tab","session":5,"rows":24})",
         "invalid type: integer `5`, expected a string"},
        {R"({"type":"layout.tab","cols":80,"rows":24})", "missing field `id`"},
        // Nested readers keep their own texts.
        {R"({"type":"hosts.add","id":1,"host":{"id":"h","label":"l","hostname":"x"}})",
         "missing field `port`"},
        {R"({"type":"hosts.add","id":1,"host":{"id":"h","label":"l","hostname":"x","port":65536}})",
         "invalid value: integer `65536`, expected u16"},
        {R"({"type":"layout.split","id":1,"session":"s","block":"b","axis":"diagonal","cols":1,"rows":1})",
         "unknown variant `diagonal`, expected `horizontal` or `vertical`"},
        {R"({"type":"events.subscribe","id":1,"subscription":"s","filter":{"category":"nope"}})",
         "unknown variant `nope`, expected one of `session`, `terminal`, `server`"},
        {R"({"type":"layout.command","id":1,"command":{"op":"fly"}})",
         "unknown variant `fly`, expected one of `focus`, `zoom`, `resize`, `close`, `swap`, "
         "`float`, `dock`, `hide`, `label`, `create_session`, `destroy_session`"},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(RequestDecode, IdAndTypeNameOfTheDecodedRequest) {
    auto tab =
        decode_request(parsed(R"({"type":"layout.tab","id":9,"session":"s","cols":1,"rows":1})"));
    ASSERT_TRUE(tab.ok()) << tab.message();
    EXPECT_EQ(tab->type_name(), "layout.tab");
    EXPECT_EQ(tab->id(), 9u);
    auto result = decode_request(parsed(R"({"type":"ui.action.result","call":1,"ok":true})"));
    ASSERT_TRUE(result.ok()) << result.message();
    // ui.action.result may come without an id, so id() gives an optional, and callers must not
    // assume there is one to answer to.
    EXPECT_EQ(result->id(), std::nullopt);
}

TEST(RequestDecode, RequestPrefixes) {
    // The prefix with its dot is what counts: `events.x` and `hosts.` are accepted though neither
    // is in the list of known requests.
    for (std::string_view t : {"events.x", "layout.tab", "hosts.", "status.report", "server.status",
                               "ui.appearance", "push.list"}) {
        EXPECT_TRUE(is_request_type(t)) << t;
    }
    // Without the dot, in another letter case or after a leading space, a name is not a request.
    // `ping` and `hello` belong to the terminal messages.
    for (std::string_view t :
         {"ping", "hello", "events", "ui", "Events.subscribe", "status", " layout.tab", ""}) {
        EXPECT_FALSE(is_request_type(t)) << t;
    }
}

// The error reply a failed request gets, as it goes on the wire.
TEST(ErrorReply, ShapeAndIdentifier) {
    struct ReplyCase {
        std::string_view frame;
        // The start of the expected reply. Three rows give it up to its closing brace; the
        // unknown-type row stops early because the list of names is long.
        std::string_view wire;
    };
    // The id is echoed whatever its JSON type: an absent one becomes null, the string "7" stays a
    // string, and the object comes back with its keys sorted, `a` before `b`. The reply's own
    // members are in key order too: id, message, type.
    const ReplyCase cases[] = {
        {R"({"type":"hosts.list"})",
         R"({"id":null,"message":"missing field `id`","type":"error"})"},
        {R"({"type":"hosts.list","id":"7"})",
         R"({"id":"7","message":"invalid type: string \"7\", expected u64","type":"error"})"},
        {R"({"type":"hosts.list","id":{"b":1,"a":[true]}})",
         R"({"id":{"a":[true],"b":1},"message":"invalid type: map, expected u64","type":"error"})"},
        {R"({"type":"events.nope","id":3})", R"({"id":3,"message":"unknown variant `events.nope`, )"
                                             "expected one of `hosts.list`"},
    };
    for (const ReplyCase& c : cases) {
        const json::Value frame = parsed(c.frame);
        auto decoded = decode_request(frame);
        // Has to stop the test, because error() below is read from a failed result.
        ASSERT_FALSE(decoded.ok()) << c.frame;
        // The frame is passed along because a failed decode gives no request from which to take
        // the id.
        const std::string wire = json::write(request_error(frame, decoded.error()));
        EXPECT_TRUE(wire.starts_with(c.wire)) << wire;
    }

    // 2^64 - 1 has to come out digit for digit; a double would round it to 18446744073709551616.
    EXPECT_EQ(json::write(error(std::uint64_t{18446744073709551615u}, "unknown terminal")),
              R"({"id":18446744073709551615,"message":"unknown terminal","type":"error"})");
    // The number given to fail does not become a member of the reply; just the text is sent. The
    // expected literal uses the delimiter `j` because its text contains `)"`, which would end a
    // plain raw string.
    EXPECT_EQ(json::write(error(4, fail("No such file or directory (os error 2)", 2))),
              R"j({"id":4,"message":"No such file or directory (os error 2)","type":"error"})j");
    // Already in value form: sorting changes nothing.
    const json::Value reply = error(json::Value("x"), kAlreadyInitialized);
    // Comparing the written text makes the member order count.
    EXPECT_EQ(json::write(reply), json::write(reply.sorted()));
}

TEST(ErrorReply, TerminalMessagesWithoutIdGetNoReply) {
    // Built by hand: message_error takes the failure as given, so its text need not fit the frames
    // used here.
    const Error failure = fail("missing field `data`");
    // The presence of the `id` key decides, not its value. A frame without one gets no reply here,
    // whereas request_error answers that situation with a null id; a frame with an explicit null
    // id does get a reply.
    EXPECT_FALSE(message_error(parsed(R"({"type":"input","terminal":"t"})"), failure).has_value());
    auto with_null = message_error(parsed(R"({"type":"input","id":null})"), failure);
    ASSERT_TRUE(with_null.has_value());
    EXPECT_EQ(json::write(*with_null),
              R"({"id":null,"message":"missing field `data`","type":"error"})");
    // An id of the wrong kind is still echoed, so the sender can match the reply to what it sent.
    auto with_true = message_error(parsed(R"({"type":"ping","id":true})"),
                                   fail("invalid type: boolean `true`, expected u64"));
    ASSERT_TRUE(with_true.has_value());
    EXPECT_EQ(
        json::write(*with_true),
        R"({"id":true,"message":"invalid type: boolean `true`, expected u64","type":"error"})");
}

TEST(ErrorReply, TaskFailureTexts) {
    EXPECT_EQ(task_cancelled(12).message, "task 12 was cancelled");
    // Without a panic message the text stops after `panicked`; with one, the message is appended
    // in double quotes.
    EXPECT_EQ(task_panicked(3, std::nullopt).message, "task 3 panicked");
    EXPECT_EQ(task_panicked(3, "boom").message, "task 3 panicked with message \"boom\"");
}

}  // namespace
}  // namespace server
