// Strict reading of the daemon's forms: for each record, what reads and what
// fails, and that what the app writes reads back the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/config/appearance.h"
#include "app/core/client/event_envelope.h"
#include "app/core/client/event_snapshot.h"
#include "app/core/client/msg.h"
#include "app/core/server/push_device.h"
#include "app/core/workspace/remote_host.h"
#include "app/core/server/tailscale_device.h"
#include "support/json/parser.h"
#include "support/json/writer.h"

namespace app {
namespace {

// Text that does not parse is a mistake in the test's own data. It is reported with the text, and
// a default value is returned so that the caller can go on.
json::Value parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << v.message() << " in " << text;
    return v.ok() ? *v : json::Value();
}

// One row of a strictness table. The JSON is kept as text so that a failing row can print exactly
// what was read, and `reads` says whether the reader must accept it.
struct Case {
    const char* what;
    std::string json;
    bool reads;
};

// Read is anything that takes a parsed value and returns a result with ok() and message(), so the
// records' static read functions are passed as they are. The rows use EXPECT, so one wrong row
// does not hide those after it.
template <typename Read>
void expectTable(Read read, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        auto result = read(parse(c.json));
        EXPECT_EQ(result.ok(), c.reads) << c.what << ": " << c.json << " -> " << result.message();
    }
}

// A JSON object text with one member replaced ("null" text: the member set
// to null; empty: the member removed).
std::string with(std::string_view base, std::string_view key, std::string_view value) {
    // The object is rebuilt from a parsed copy, and `o` points into `v`, which must outlive the
    // loop. The other members keep their order.
    json::Value v = parse(base);
    json::Object& o = v.as_object();
    json::Object out;
    for (const json::Member& m : o) {
        if (m.key != key) out.append(m.key, m.value);
    }
    // The value is JSON text itself, so a string needs its own quotes: 7 gives a number and "7" in
    // quotes gives text. The member goes to the end, and a key that the base lacks is simply
    // added, as the selection cases for colours rely on.
    if (!value.empty()) out.append(std::string(key), parse(value));
    return json::write(json::Value(std::move(out)));
}

// The base for the envelope cases, which change one or two members of it through with(). It also
// carries creator_name, which the record does not write back.
const char* kEnvelope =
    R"({"protocol":2,"instance":"41-1700","sequence":7,"timestamp":1000,"category":"terminal",)"
    R"("session_id":"default","block_id":"t3","creator_name":"codex","type":"block_event",)"
    R"("name":"title_changed","payload":{"title":"build"}})";

TEST(EventEnvelopeRecord, ReadsEveryFieldAndNamesTheEvent) {
    auto e = EventEnvelope::read(parse(kEnvelope));
    ASSERT_TRUE(e.ok()) << e.message();
    EXPECT_EQ(e->protocolVersion, 2);
    EXPECT_EQ(e->instance, "41-1700");
    EXPECT_EQ(e->sequence, 7u);
    EXPECT_EQ(e->timestamp, 1000u);
    EXPECT_EQ(e->sessionID, "default");
    EXPECT_EQ(e->blockID, "t3");
    EXPECT_EQ(e->type, "block_event");
    EXPECT_EQ(e->payload, JSONValue(JSONValue::Object{{"title", "build"}}));
    EXPECT_EQ(e->eventName(), "terminal.title_changed");

    // How the name is put together: category "terminal" gives the category, a dot and the name,
    // even when the name is missing ("terminal."). The other categories here give the type alone,
    // which may be empty. The match is exact, so "Terminal" with a capital falls back to the type.
    // The cases also show that name and type may be missing without failing the read.
    struct Named {
        std::string json;
        std::string name;
    } names[] = {
        {with(with(kEnvelope, "category", R"("session")"), "type", R"("window_created")"),
         "window_created"},
        {with(kEnvelope, "name", ""), "terminal."},
        {with(with(kEnvelope, "category", R"("session")"), "type", ""), ""},
        {with(kEnvelope, "category", R"("Terminal")"), "block_event"},
    };
    for (const Named& n : names) {
        auto read = EventEnvelope::read(parse(n.json));
        ASSERT_TRUE(read.ok()) << n.json << ": " << read.message();
        EXPECT_EQ(read->eventName(), n.name) << n.json;
    }

    // Written back in the record's own form, it reads the same.
    auto written = e->toJson();
    ASSERT_TRUE(written.ok());
    // Compared as text, so the member order is fixed as well. creator_name is the one member of
    // the input that is gone.
    EXPECT_EQ(json::write(*written),
              R"({"protocol":2,"instance":"41-1700","sequence":7,"timestamp":1000,"category":"terminal",)"
              R"("session_id":"default","block_id":"t3","type":"block_event","name":"title_changed",)"
              R"("payload":{"title":"build"}})");
}

TEST(EventEnvelopeRecord, Strictness) {
    // A null payload is a value, but a missing one is an error. The sequence is an unsigned 64-bit
    // number: 18446744073709551615 is 2^64 - 1 and reads, one more does not. It is judged by value
    // and not by spelling, so 7.0 reads and 1.5 fails.
    expectTable(&EventEnvelope::read,
                {
                    {"payload null", with(kEnvelope, "payload", "null"), true},
                    {"payload missing", with(kEnvelope, "payload", ""), false},
                    {"session_id null", with(kEnvelope, "session_id", "null"), true},
                    {"instance missing", with(kEnvelope, "instance", ""), false},
                    {"timestamp missing", with(kEnvelope, "timestamp", ""), false},
                    {"sequence negative", with(kEnvelope, "sequence", "-1"), false},
                    {"sequence fraction", with(kEnvelope, "sequence", "1.5"), false},
                    {"sequence text", with(kEnvelope, "sequence", R"("7")"), false},
                    {"sequence whole with fraction", with(kEnvelope, "sequence", "7.0"), true},
                    {"sequence max", with(kEnvelope, "sequence", "18446744073709551615"), true},
                    {"sequence too large", with(kEnvelope, "sequence", "18446744073709551616"),
                     false},
                    {"category not text", with(kEnvelope, "category", "1"), false},
                    {"name not text", with(kEnvelope, "name", "true"), false},
                    {"not an object", "[]", false},
                });
}

// The two panes differ on purpose in how they leave things out: t1 spells out null for its exit
// code, title and foreground, while t2 has no started or resume at all. Their statuses differ too,
// as t1 has no shown and t2 has no turn or reported. Changing one pane to match the other would
// lose one of these forms.
const char* kSnapshot = R"({
  "protocol": 2, "instance": "41-1700", "sequence": 12, "clients": {"c1": {}},
  "sessions": {"default": {
    "session_id": "default", "label": "Main", "revision": 3, "active_window": null,
    "windows": [{"window_id": "w1", "label": "zsh", "zoomed_block": null, "selected_block": "t1",
      "layout": {"type": "split", "axis": "horizontal", "ratio": 0.5,
                 "first": {"type": "block", "block_id": "t1"},
                 "second": {"type": "block", "block_id": "t2"}}}],
    "blocks": {
      "t1": {"block_id": "t1", "running": true, "exit_code": null, "title": null, "pwd": null,
             "foreground": null, "started": 1700000000000, "resume": null,
             "statuses": {"records": {}, "turn": 0, "reported": null}},
      "t2": {"block_id": "t2", "running": false, "exit_code": 0, "title": "vim",
             "pwd": "/home/u", "parent": "t1",
             "foreground": {"name": "vim", "cwd": "/home/u", "pid": 4294967295,
                            "argv": ["vim", "a.txt"]},
             "statuses": {"shown": "r1", "records": {"r1": {"state": "completed",
                          "kind": "question", "progress": 40, "app": "agent"}}}}
    }}}})";

TEST(SnapshotRecords, ReadWhatTheDaemonWrites) {
    auto s = EventSnapshot::read(parse(kSnapshot));
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(s->sequence, 12u);
    const SessionSnapshot& session = s->sessions.at("default");
    // remote and hidden are not in the text and active_window is null, and all three test as
    // false.
    EXPECT_FALSE(session.remote);
    EXPECT_FALSE(session.activeWindow);
    EXPECT_FALSE(session.hidden);
    ASSERT_EQ(session.windows.size(), 1u);
    EXPECT_FALSE(session.windows[0].floating);
    // The pane list follows the layout tree, the first side of a split before the second.
    EXPECT_EQ(session.windows[0].layout.panes(), (std::vector<std::string>{"t1", "t2"}));
    const BlockSnapshot& t1 = session.blocks.at("t1");
    EXPECT_FALSE(t1.exitCode);
    EXPECT_EQ(t1.started, 1700000000000.0);
    const BlockSnapshot& t2 = session.blocks.at("t2");
    EXPECT_EQ(t2.exitCode, 0);  // not absent
    // 2^32 - 1, the largest pid a foreground record can hold; it would not fit a signed 32-bit
    // field.
    EXPECT_EQ(t2.foreground->pid, 4294967295u);
    EXPECT_EQ(t2.statuses.records.at("r1").state, "completed");
    EXPECT_EQ(t2.statuses.shown, "r1");

    // Written back (whole numbers as integers) it reads to the same text again.
    const std::string once = json::write(s->toJson());
    // started is held as a double, and must still come out with all its digits, without a fraction
    // or an exponent.
    EXPECT_NE(once.find(R"("started":1700000000000)"), std::string::npos) << once;
    auto again = EventSnapshot::read(parse(once));
    ASSERT_TRUE(again.ok()) << again.message();
    // The two written texts are compared with each other and not with kSnapshot, whose spacing is
    // not kept. A member that was lost or changed on the second pass would show here.
    EXPECT_EQ(json::write(again->toJson()), once);
}

TEST(SnapshotRecords, OneBadPaneOrTabFailsTheWholeSnapshot) {
    const json::Value good = parse(kSnapshot);
    // Each case starts from a fresh copy of the good snapshot, changes its "default" session in
    // place and becomes text again. The cases therefore cannot affect each other, and a refusal
    // comes from that one change.
    auto mutate = [&](auto change) {
        json::Value v = good;
        change(*v.find("sessions")->find("default"));
        return json::write(v);
    };
    // The reference points into the copy that mutate() is working on, so it may be used only
    // inside the change function.
    auto block = [](json::Value& session) -> json::Object& {
        return session.find("blocks")->find("t2")->as_object();
    };
    auto window = [](json::Value& session) -> json::Object& {
        return session.find("windows")->as_array()[0].as_object();
    };
    // Removes a member by building a new object without it. Assigning the result back into `o`
    // changes the document itself, because `o` is a reference into it.
    auto drop = [](json::Object& o, std::string_view key) {
        json::Object out;
        for (const json::Member& m : o) {
            if (m.key != key) out.append(m.key, m.value);
        }
        o = std::move(out);
    };
    // The good snapshot is read by the test before this one, so the refused rows show that a fault
    // deep in one pane or tab is not skipped over: the caller gets no partial snapshot.
    expectTable(
        &EventSnapshot::read,
        {
            {"tab without selected_block",
             mutate([&](json::Value& s) { drop(window(s), "selected_block"); }), false},
            {"pane without statuses", mutate([&](json::Value& s) { drop(block(s), "statuses"); }),
             false},
            {"running as text",
             mutate([&](json::Value& s) { block(s).set("running", "true"); }), false},
            {"pid -1",
             mutate([&](json::Value& s) {
                 block(s).find("foreground")->as_object().set("pid", -1);
             }),
             false},
            {"pid 2^32",
             mutate([&](json::Value& s) {
                 // The shift is done in 64 bits because an int cannot hold the result, 4294967296,
                 // one more than the pid that kSnapshot uses.
                 block(s).find("foreground")->as_object().set("pid", std::uint64_t{1} << 32);
             }),
             false},
            {"frame of three numbers",
             mutate([&](json::Value& s) {
                 // A frame of the wrong length is tolerated: it does not cost the user the whole
                 // snapshot, unlike the faults around it.
                 window(s).set("floating", parse(R"([{"block_id":"t9","frame":[0.1,0.2,1]}])"));
             }),
             true},
            {"unknown layout node",
             mutate([&](json::Value& s) {
                 // A node type other than those known has no panes to show, so it is an error and
                 // not an empty layout.
                 window(s).set("layout", parse(R"({"type":"grid"})"));
             }),
             false},
            {"revision with fraction",
             mutate([&](json::Value& s) { s.as_object().set("revision", 3.5); }), false},
            {"remote host with user null",
             mutate([&](json::Value& s) {
                 // A null user counts as no user, which is also how the host's own wire form
                 // writes it.
                 s.as_object().set("remote", parse(R"({"id":"h","label":"vm","hostname":"h1",)"
                                                   R"("user":null,"port":22})"));
             }),
             true},
            {"remote host without port",
             mutate([&](json::Value& s) {
                 s.as_object().set("remote", parse(R"({"id":"h","label":"vm","hostname":"h1"})"));
             }),
             false},
        });
}

TEST(RemoteHostRecord, KaliWireAndEquality) {
    // Only label and hostname vary; the user stays unset and the port is 22.
    auto host = [](std::string label, std::string hostname) {
        return RemoteHost{"h", std::move(label), std::move(hostname), std::nullopt, 22};
    };
    // Two things must hold together. The hostname must be in the expected network, so a different
    // third number fails even with the right label. The word must also appear in the label or in
    // the hostname, and its letter case does not matter, so "KALI-rolling" passes and "vm" does
    // not.
    EXPECT_TRUE(host("Kali", "192.168.64.5").isKali());
    EXPECT_FALSE(host("vm", "192.168.64.5").isKali());
    EXPECT_FALSE(host("Kali", "192.168.65.5").isKali());
    EXPECT_TRUE(host("dev", "192.168.64.kali").isKali());
    EXPECT_TRUE(host("KALI-rolling", "192.168.64.9").isKali());

    RemoteHost h{"h1", "box", "box.lan", std::nullopt, 2222};
    auto wire = h.wire().toJson();
    ASSERT_TRUE(wire.ok());
    // The host has two written forms that must not be mixed up. wire() has its keys in sorted
    // order and writes an unset user as null; toJson() starts with the id and leaves the user out.
    EXPECT_EQ(json::write(*wire),
              R"({"hostname":"box.lan","id":"h1","label":"box","port":2222,"user":null})");
    EXPECT_EQ(json::write(h.toJson()), R"({"id":"h1","label":"box","hostname":"box.lan","port":2222})");
    // The copy differs only in its user, so equality has to compare that field too.
    RemoteHost root = h;
    root.user = "root";
    EXPECT_NE(h, root);
}

// Written in the exact member order and spacing of the writer, because the test compares the
// output with this text directly. A reordering here would break that comparison.
const char* kColors =
    R"({"background":1317924,"foreground":16777215,"accent":255,"cursor":0,"palette":[0,1,2]})";

TEST(AppearanceRecord, ColoursAndOptionalSelection) {
    auto c = MacAppearance::Colors::read(parse(kColors));
    ASSERT_TRUE(c.ok()) << c.message();
    // The colour is one packed number: 0x14 * 65536 + 0x1C * 256 + 0x24 = 1317924.
    EXPECT_EQ(c->background, 0x141C24u);
    EXPECT_FALSE(c->selection);
    EXPECT_EQ(json::write(c->toJson()), kColors);  // selection left out again

    // Colours are whole numbers from 0, and 4294967296 is 2^32, one past what 32 bits hold. Only
    // selection may be null, and a palette may be empty, but one bad entry in it fails the whole
    // record.
    expectTable(&MacAppearance::Colors::read,
                {
                    {"selection null", with(kColors, "selection", "null"), true},
                    {"selection set", with(kColors, "selection", "65280"), true},
                    {"empty palette", with(kColors, "palette", "[]"), true},
                    {"colour -1", with(kColors, "cursor", "-1"), false},
                    {"colour 2^32", with(kColors, "cursor", "4294967296"), false},
                    {"colour 1.5", with(kColors, "cursor", "1.5"), false},
                    {"palette entry text", with(kColors, "palette", R"(["red"])"), false},
                    {"accent missing", with(kColors, "accent", ""), false},
                });
    const std::string appearance =
        std::string(R"({"mode":"dark","light":)") + kColors + R"(,"dark":)" + kColors + "}";
    // Both colour sets are read by the same strict reader, and the mode has no default.
    expectTable(&MacAppearance::read, {
                                          {"whole", appearance, true},
                                          {"mode missing", with(appearance, "mode", ""), false},
                                          {"dark not an object", with(appearance, "dark", "1"),
                                           false},
                                      });
}

TEST(PushDeviceRecord, Strictness) {
    const char* device = R"({"token":"ab","sandbox":true,"name":"Phone"})";
    auto d = PushDevice::read(parse(device));
    ASSERT_TRUE(d.ok());
    EXPECT_FALSE(d->start_token);
    EXPECT_FALSE(d->activity_token);
    // The two tokens may be missing or null, but optional does not mean loose: a number in place
    // of a token still fails.
    expectTable(&PushDevice::read,
                {
                    {"tokens null", with(with(device, "start_token", "null"), "activity_token", "null"),
                     true},
                    {"sandbox as text", with(device, "sandbox", R"("yes")"), false},
                    {"name missing", with(device, "name", ""), false},
                    {"start_token number", with(device, "start_token", "1"), false},
                });
}

TEST(TailscaleDeviceRecord, StrictnessAndEquality) {
    // The state alone is enough to read, and writing leaves out what was not set instead of adding
    // nulls.
    auto running = TailscaleDevice::read(parse(R"({"state":"Running"})"));
    ASSERT_TRUE(running.ok());
    EXPECT_EQ(json::write(running->toJson()), R"({"state":"Running"})");
    // The unknown member "future" is ignored, so a newer daemon can add fields without breaking
    // the reader.
    auto cert = TailscaleDevice::read(
        parse(R"({"state":"Running","cert":false,"cert_error":"no https","future":1})"));
    ASSERT_TRUE(cert.ok());
    // A cert of false is not the same as no cert: the comparison would fail if the field were
    // unset.
    EXPECT_EQ(cert->cert, false);
    expectTable(&TailscaleDevice::read,
                {
                    {"login url", R"({"state":"NeedsLogin","auth_url":"https://x"})", true},
                    {"all null", R"({"state":"x","tags":null,"cert":null,"error":null})", true},
                    {"no state", R"({"login":"a"})", false},
                    {"tags as one string", R"({"state":"x","tags":"a"})", false},
                    {"cert as text", R"({"state":"x","cert":"true"})", false},
                });
    // Tags are compared as a list, so the same two in another order make a different device.
    auto ab = TailscaleDevice::read(parse(R"({"state":"x","tags":["a","b"]})"));
    auto ba = TailscaleDevice::read(parse(R"({"state":"x","tags":["b","a"]})"));
    EXPECT_NE(*ab, *ba);
}

TEST(MsgRecord, EncodesOnlyWhatIsSet) {
    Msg hello;
    hello.type = "hello";
    hello.protocol = 2;
    EXPECT_EQ(*hello.encode(), R"({"type":"hello","protocol":2})");

    Msg input;
    input.type = "input";
    input.terminal = "t1";
    // The length is given because the data ends in a zero byte, at which a plain C string would
    // stop after three bytes.
    input.data = std::string("\x1b[A\0", 4);
    auto text = input.encode();
    ASSERT_TRUE(text.ok());
    // Terminal data travels as Base64: the bytes 1B 5B 41 become "G1tB", and the last byte 00
    // becomes "AA==".
    EXPECT_EQ(*text, R"({"type":"input","terminal":"t1","data":"G1tBAA=="})");
    auto back = Msg::decode(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->data, input.data);

    Msg status;
    status.type = "server.status";
    status.started_at = 1700000000.0;
    EXPECT_EQ(*status.encode(), R"({"type":"server.status","started_at":1700000000})");
    // Infinity has no JSON form, so encode() reports a failure and the caller must check it before
    // using the text.
    status.started_at = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(status.encode().ok());
}

TEST(MsgRecord, Strictness) {
    // The unknown member "extra" is ignored, and `mine` stays unset.
    auto size = Msg::decode(R"({"type":"size","terminal":"t3","cols":80,"rows":24,"extra":[1]})");
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(size->cols, 80);
    EXPECT_FALSE(size->mine);
    // The limits follow each field's width: 2147483648 is 2^31, one past a signed 32-bit pid, and
    // 65536 is 2^16, one past a 16-bit row count. Base64 must be complete, so "YQ" fails where
    // "YQ==" would be the full form. A nested record that fails takes the whole message with it,
    // down to one bad host in a list.
    expectTable(&Msg::read,
                {
                    {"id null", R"({"type":"ok","id":null})", true},
                    {"no type", R"({"id":1})", false},
                    {"type not text", R"({"type":1})", false},
                    {"cols as text", R"({"type":"size","cols":"80"})", false},
                    {"cols with fraction", R"({"type":"size","cols":80.5})", false},
                    {"pid beyond i32", R"({"type":"x","pid":2147483648})", false},
                    {"end negative", R"({"type":"output","end":-1})", false},
                    {"data not Base64", R"({"type":"output","data":"a b"})", false},
                    {"data without padding", R"({"type":"output","data":"YQ"})", false},
                    {"args of any kind", R"({"type":"ui.action","args":{"a":[1,null,{"b":true}]}})",
                     true},
                    {"args a list", R"({"type":"ui.action","args":[1]})", false},
                    {"appearance without mode",
                     std::string(R"({"type":"appearance","appearance":{"light":)") + kColors +
                         R"(,"dark":)" + kColors + "}}",
                     false},
                    {"event that fails", R"({"type":"events.event","event":{"protocol":2}})", false},
                    {"hosts of one bad host", R"({"type":"hosts.list","hosts":[{"id":"h"}]})",
                     false},
                    {"tailscale null", R"({"type":"server.status","tailscale":null})", true},
                    {"sizes", R"({"type":"attached","sizes":[{"at":0,"cols":80,"rows":51}]})", true},
                    {"sizes with rows beyond u16",
                     R"({"type":"attached","sizes":[{"at":0,"cols":80,"rows":65536}]})", false},
                    {"sizes without at", R"({"type":"attached","sizes":[{"cols":80,"rows":51}]})",
                     false},
                });
    // The attach reply as the daemon writes it: its sizes in stream order.
    auto attached = Msg::decode(
        R"({"cols":80,"data":"aGk=","end":2,"gap":false,"id":3,"rows":22,)"
        R"("sizes":[{"at":0,"cols":80,"rows":51},{"at":2,"cols":80,"rows":22}],"terminal":"t1","type":"attached"})");
    ASSERT_TRUE(attached.ok()) << attached.message();
    // Each entry is an offset in the stream with the size that holds from there. "aGk=" is the two
    // bytes "hi" and end is 2, so the second size starts right after the data.
    EXPECT_EQ(attached->sizes, (std::vector<WrittenSize>{{0, 80, 51}, {2, 80, 22}}));
    // Empty text is not JSON and "[]" is JSON but not an object; both come back as a failed
    // result.
    EXPECT_FALSE(Msg::decode("").ok());
    EXPECT_FALSE(Msg::decode("[]").ok());
}

}  // namespace
}  // namespace app
