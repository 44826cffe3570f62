/*
 * Pins down the JSON that clients read for session, terminal and server events, both alone and
 * inside an envelope. Events are built through the one-line builders, turned into a value by
 * to_value() and written to text, which is compared byte for byte. Keys are sorted on writing, so
 * the expected strings are in alphabetical order and not in field order. The remaining tests check
 * that name(), category() and the id accessors fit the written form.
 */
#include "events/event.h"

#include <gtest/gtest.h>

#include <string>

#include "events/envelope.h"
#include "events/tests/event_builders.h"
#include "support/json/json.h"

namespace events {
namespace {

using SE = SessionEvent;
using TE = TerminalEvent;
using VE = ServerEvent;

// Has to equal the creator name that the terminal() builder puts in, or each terminal row below
// fails.
constexpr const char* kCreator = "com.quarrybright.terminal";

using testing::server;
using testing::session;
using testing::terminal;

// Leaves the client info at its defaults, which the expected text spells out as the shared "info"
// part. The uid and the time show up unchanged in the client_joined and client_changed rows.
Client joined_client() {
    return Client{"client-12", {}, json::Object{{"uid", 501}}, std::uint64_t{1700000000000}};
}

// Fills in a process with a fixed directory and one extra key. Extra keys are written beside cwd,
// name and pid, not nested under a key of their own, so "argv" comes first in the sorted object.
Process process(std::string name, std::uint32_t pid) {
    Process p{std::move(name), "/w", pid, {}};
    // Reads p.name and not the parameter, which has been moved from by now.
    p.extra["argv"] = json::Array{p.name};
    return p;
}

// One row of the table: an event, the result expected from name(), and the full text. The two
// strings are kept apart because for terminal events the written "name" lacks the "terminal."
// prefix.
struct Written {
    Event event;
    std::string name;
    std::string json;  // the event written alone, in value form
};

// Every kind of every family, with its payload as clients read it.
TEST(Event, EachKindWritesItsKeysAndPayload) {
    // Shared by the rows that carry a client; it is the written form of default client info.
    const std::string info =
        R"("info":{"kind":"ipc","name":"IPC client","platform":"unknown","version":"unknown"})";
    // Stops inside the open "name" string, so that terminal_json can append the kind and close the
    // quote.
    const std::string term =
        std::string(R"({"block_id":"t3","category":"terminal","creator_name":")") + kCreator +
        R"(","name":")";
    // Wraps a payload in the keys common to terminal events. Block t3 and session "default" are
    // built in, so rows that use it must create their events with those two ids. For "bell" and
    // "{}" the text reads "name":"bell","payload":{} between the creator name and the session id.
    auto terminal_json = [&](const std::string& kind, const std::string& payload) {
        return term + kind + R"(","payload":)" + payload +
               R"(,"session_id":"default","type":"block_event"})";
    };
    // Several kinds appear twice, to show both a set and an unset optional field. Unset fields
    // follow no single rule: exit_code, owner, foreground and the progress of a progress report
    // are written as null, while error, shown and the optional parts of a status record are left
    // out. An empty "shown" is still written, since "" is a valid record id. Kinds without data
    // write an empty payload object. The largest 64-bit revision must keep all its digits, which a
    // trip through a double would lose.
    const Written cases[] = {
        {session("default", SE::WindowCreated{"w1", "Tab"}), "window_created",
         R"({"category":"session","payload":{"label":"Tab","window_id":"w1"},"session_id":"default","type":"window_created"})"},
        {session("s", SE::WindowClosed{"w2"}), "window_closed",
         R"({"category":"session","payload":{"window_id":"w2"},"session_id":"s","type":"window_closed"})"},
        {session("s", SE::WindowLabelChanged{"w2", "Logs"}), "window_label_changed",
         R"({"category":"session","payload":{"label":"Logs","window_id":"w2"},"session_id":"s","type":"window_label_changed"})"},
        {session("s", SE::ActiveWindowChanged{"w9"}), "active_window_changed",
         R"({"category":"session","payload":{"window_id":"w9"},"session_id":"s","type":"active_window_changed"})"},
        {session("s", SE::BlockCreated{"t1"}), "block_created",
         R"({"category":"session","payload":{"block_id":"t1"},"session_id":"s","type":"block_created"})"},
        {session("s", SE::BlockClosed{"t1"}), "block_closed",
         R"({"category":"session","payload":{"block_id":"t1"},"session_id":"s","type":"block_closed"})"},
        {session("s", SE::SessionLabelChanged{"Work"}), "session_label_changed",
         R"({"category":"session","payload":{"label":"Work"},"session_id":"s","type":"session_label_changed"})"},
        {session("s", SE::SessionViewChanged{18446744073709551615u}), "session_view_changed",
         R"({"category":"session","payload":{"revision":18446744073709551615},"session_id":"s","type":"session_view_changed"})"},
        {session("s", SE::ClientConnected{"c1", nullptr, std::uint64_t{5}}), "client_connected",
         R"({"category":"session","payload":{"client_id":"c1","connected_at":5,"principal":null},"session_id":"s","type":"client_connected"})"},
        {session("s", SE::ClientDisconnected{"c1", json::Object{{"b", 1}, {"a", 2}}}),
         "client_disconnected",
         R"({"category":"session","payload":{"client_id":"c1","principal":{"a":2,"b":1}},"session_id":"s","type":"client_disconnected"})"},
        {session("s", SE::ClientConnectionChanged{"c1", "me", "stale"}),
         "client_connection_changed",
         R"({"category":"session","payload":{"client_id":"c1","connection_state":"stale","principal":"me"},"session_id":"s","type":"client_connection_changed"})"},
        {session("s", SE::CreatorChanged{}), "creator_changed",
         R"({"category":"session","payload":{},"session_id":"s","type":"creator_changed"})"},

        {terminal("default", "t3", TE::ChildExited{}), "terminal.child_exited",
         terminal_json("child_exited", R"({"exit_code":null})")},
        {terminal("default", "t3", TE::ChildExited{-1, "wait failed"}), "terminal.child_exited",
         terminal_json("child_exited", R"({"error":"wait failed","exit_code":-1})")},
        {terminal("default", "t3", TE::PwdChanged{"/tmp", std::nullopt}), "terminal.pwd_changed",
         terminal_json("pwd_changed", R"({"owner":null,"pwd":"/tmp"})")},
        {terminal("default", "t3", TE::TitleChanged{"vim", Owner{7, "vim"}}),
         "terminal.title_changed",
         terminal_json("title_changed", R"({"owner":{"name":"vim","pid":7},"title":"vim"})")},
        {terminal("default", "t3", TE::Bell{}), "terminal.bell", terminal_json("bell", "{}")},
        {terminal("default", "t3", TE::ProcessChanged{3, std::nullopt, {}}),
         "terminal.process_changed",
         terminal_json("process_changed", R"({"ancestors":[],"foreground":null,"generation":3})")},
        {terminal(
             "default", "t3",
             TE::ProcessChanged{0, process("vim", 9), {process("zsh", 8), process("login", 1)}}),
         "terminal.process_changed",
         terminal_json("process_changed",
                       R"({"ancestors":[{"argv":["zsh"],"cwd":"/w","name":"zsh","pid":8},)"
                       R"({"argv":["login"],"cwd":"/w","name":"login","pid":1}],)"
                       R"("foreground":{"argv":["vim"],"cwd":"/w","name":"vim","pid":9},)"
                       R"("generation":0})")},
        {terminal("default", "t3", TE::DesktopNotification{"Done", "Build finished"}),
         "terminal.desktop_notification",
         terminal_json("desktop_notification", R"({"body":"Build finished","title":"Done"})")},
        {terminal("default", "t3", TE::ProgressReport{1, 42}), "terminal.progress_report",
         terminal_json("progress_report", R"({"progress":42,"state":1})")},
        {terminal("default", "t3", TE::ProgressReport{0, std::nullopt}), "terminal.progress_report",
         terminal_json("progress_report", R"({"progress":null,"state":0})")},
        {terminal("default", "t3", TE::ClipboardWritten{"a\"b\n"}), "terminal.clipboard_written",
         terminal_json("clipboard_written", R"({"text":"a\"b\n"})")},
        {terminal("default", "t3", TE::PreviewRequested{"/w/README.md"}),
         "terminal.preview_requested",
         terminal_json("preview_requested", R"({"path":"/w/README.md"})")},
        {terminal("default", "t3",
                  TE::ProgramStatusChanged{"agent/sub",
                                           status::Record{status::State::Working, std::nullopt, 40,
                                                          "claude", std::nullopt, std::nullopt},
                                           "report", 5, std::nullopt}),
         "terminal.program_status_changed",
         terminal_json("program_status_changed",
                       R"({"id":"agent/sub","reason":"report",)"
                       R"("record":{"app":"claude","progress":40,"state":"working"},"turn":5})")},
        {terminal("default", "t3", TE::ProgramStatusChanged{"", status::Record{}, "report", 6, ""}),
         "terminal.program_status_changed",
         terminal_json(
             "program_status_changed",
             R"({"id":"","reason":"report","record":{"state":"idle"},"shown":"","turn":6})")},
        {terminal("default", "t3", TE::ProgramStatusRemoved{{"a", "a/b"}, "exit", 7, std::nullopt}),
         "terminal.program_status_removed",
         terminal_json("program_status_removed",
                       R"({"ids":["a","a/b"],"reason":"exit","turn":7})")},
        {terminal("default", "t3", TE::ProgramStatusRemoved{{}, "clear", 8, "x"}),
         "terminal.program_status_removed",
         terminal_json("program_status_removed",
                       R"({"ids":[],"reason":"clear","shown":"x","turn":8})")},

        {server(VE::SessionCreated{SessionInfo{"default", "Workspace"}}), "session_created",
         R"({"category":"server","payload":{"session":{"label":"Workspace","session_id":"default"}},"type":"session_created"})"},
        {server(VE::SessionDestroyed{"old"}), "session_destroyed",
         R"({"category":"server","payload":{"session_id":"old"},"type":"session_destroyed"})"},
        {server(VE::ClientJoined{joined_client()}), "client_joined",
         R"({"category":"server","payload":{"client":{"client_id":"client-12","connected_at":1700000000000,)" +
             info + R"(,"principal":{"uid":501}}},"type":"client_joined"})"},
        {server(VE::ClientLeft{"client-12"}), "client_left",
         R"({"category":"server","payload":{"client_id":"client-12"},"type":"client_left"})"},
        {server(VE::ClientChanged{joined_client()}), "client_changed",
         R"({"category":"server","payload":{"client":{"client_id":"client-12","connected_at":1700000000000,)" +
             info + R"(,"principal":{"uid":501}}},"type":"client_changed"})"},
        {server(VE::KeymapChanged{2, "k"}), "keymap_changed",
         R"({"category":"server","payload":{"generation":2,"hash":"k"},"type":"keymap_changed"})"},
        {server(VE::HostsChanged{"9f2c"}), "hosts_changed",
         R"({"category":"server","payload":{"hash":"9f2c"},"type":"hosts_changed"})"},
        {server(VE::TailscaleStatusChanged{}), "tailscale_status_changed",
         R"({"category":"server","payload":{},"type":"tailscale_status_changed"})"},
    };
    // The trace prints the expected text of the row, which identifies the failing event in a long
    // table.
    for (const Written& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(json::write(to_value(c.event)), c.json);
        EXPECT_EQ(c.event.name(), c.name);
    }
}

// The name is what a written event carries: "terminal." and "name" for a
// terminal event, "type" otherwise.
TEST(Event, NameAgreesWithTheWrittenEvent) {
    // One or two events from each family are enough here, as the full list of names is covered by
    // the table above.
    const Event events[] = {
        terminal("s", "t1", TE::Bell{}),
        terminal("s", "t1", TE::ProgramStatusRemoved{}),
        session("s", SE::SessionViewChanged{1}),
        server(VE::HostsChanged{"h"}),
    };
    for (const Event& e : events) {
        const json::Value written = to_value(e);
        // This refers into the written value, which therefore has to outlive its use. A missing
        // key would yield a null pointer, so the test relies on "type" being present in each
        // written event.
        const std::string& type = written.find("type")->as_string();
        // For a bell the type is "block_event", so the expected name is built as "terminal." plus
        // "bell"; for a hosts change the type "hosts_changed" is already the name.
        const std::string expected =
            type == "block_event" ? "terminal." + written.find("name")->as_string() : type;
        EXPECT_EQ(e.name(), expected);
        EXPECT_EQ(category_name(e.category()), written.find("category")->as_string());
    }
}

// The envelope's own keys, instance, protocol, sequence and timestamp, are merged into the event's
// object. Sorting mixes the two groups, so "instance" lands between "creator_name" and "name". An
// event key with one of those four names would therefore clash.
TEST(Envelope, WrapsTheEventKeysWithoutNesting) {
    Envelope terminal_envelope{2, "4242-1700000000000000000", 17, 1700000000123,
                               terminal("default", "t3", TE::Bell{})};
    EXPECT_EQ(
        json::write(to_value(terminal_envelope)),
        R"({"block_id":"t3","category":"terminal","creator_name":"com.quarrybright.terminal",)"
        R"("instance":"4242-1700000000000000000","name":"bell","payload":{},"protocol":2,)"
        R"("sequence":17,"session_id":"default","timestamp":1700000000123,"type":"block_event"})");

    // A timestamp of 0 is written as a number like any other and is not treated as unset.
    Envelope session_envelope{2, "1-2", 1, 0, session("default", SE::SessionViewChanged{4})};
    EXPECT_EQ(
        json::write(to_value(session_envelope)),
        R"({"category":"session","instance":"1-2","payload":{"revision":4},"protocol":2,)"
        R"("sequence":1,"session_id":"default","timestamp":0,"type":"session_view_changed"})");

    // Filled field by field to leave the protocol at its default, which the text below expects to
    // be 2.
    Envelope server_envelope;
    server_envelope.instance = "1-2";
    // The largest 64-bit value checks that sequence numbers are written exactly, as unsigned
    // integers.
    server_envelope.sequence = 18446744073709551615u;
    server_envelope.timestamp = 5;
    server_envelope.event = server(VE::ClientLeft{"client-3"});
    EXPECT_EQ(
        json::write(to_value(server_envelope)),
        R"({"category":"server","instance":"1-2","payload":{"client_id":"client-3"},)"
        R"("protocol":2,"sequence":18446744073709551615,"timestamp":5,"type":"client_left"})");
}

// Covers what the accessors return where it differs from the written keys. A server event has no
// top-level "session_id", yet session_id() still finds the id inside the payload when a session is
// created or destroyed.
TEST(Event, AccessorsNameTheWorkspaceAndPane) {
    EXPECT_EQ(session("a", SE::BlockCreated{"t1"}).session_id(), "a");
    // The payload names t1, but this is an event of the session and not of the pane, so block_id()
    // is empty. Only the terminal event on the next line has a block id of its own.
    EXPECT_EQ(session("a", SE::BlockCreated{"t1"}).block_id(), std::nullopt);
    EXPECT_EQ(terminal("a", "t1", TE::Bell{}).block_id(), "t1");
    EXPECT_EQ(server(VE::SessionCreated{SessionInfo{"b", "B"}}).session_id(), "b");
    EXPECT_EQ(server(VE::SessionDestroyed{"c"}).session_id(), "c");
    // A departing client belongs to no session, so there is no id to return.
    EXPECT_EQ(server(VE::ClientLeft{"client-1"}).session_id(), std::nullopt);
    EXPECT_EQ(server(VE::HostsChanged{"h"}).category(), Category::Server);
}

}  // namespace
}  // namespace events
