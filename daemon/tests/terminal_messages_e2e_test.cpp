// Terminal messages over the socket of a real daemon: a shell typed into and
// read back, replay on attach, and ownership and sizing between two clients,
// with the per-connection `mine` flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "daemon/tests/daemon_harness.h"
#include "support/base64.h"
#include "support/json/json.h"

namespace {

using harness::Client;

// Malformed text is recorded as a failure and a null value comes back, so the calling test carries
// on; ASSERT cannot be used in a function that returns a value.
json::Value msg(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value.ok() ? value.value() : json::Value();
}

// JSON text cannot hold raw control bytes such as a newline, so the bytes travel as Base64: "x"
// becomes "eA==".
std::string input(const std::string& terminal, std::string_view bytes) {
    return R"({"type":"input","terminal":")" + terminal + R"(","data":")" + base64::encode(bytes) +
           "\"}";
}

// Output of `terminal` past `end` read by `client` until `needle` shows;
// `end` follows the stream. Output messages broadcast before an attach may
// repeat what its replay held: only the bytes past `end` are new.
std::string output_until(Client& client, const std::string& terminal, std::string_view needle,
                         std::uint64_t& end) {
    std::string seen;
    // The search runs over all text gathered so far, so a needle split across two messages is
    // still found. A needle that lies wholly in the replay is not, since the replay is never added
    // here.
    while (seen.find(needle) == std::string::npos) {
        auto frame = client.receive_type("output");
        if (!frame.ok()) {
            ADD_FAILURE() << frame.message() << "; no " << needle << " in " << seen;
            break;
        }
        if (frame->find("terminal")->as_string() != terminal) continue;
        const std::string data = base64::decode(frame->find("data")->as_string()).value();
        const std::uint64_t frame_end = frame->find("end")->as_u64();
        // Besides dropping repeats, this keeps the subtraction below from wrapping around.
        if (frame_end <= end) continue;
        // With `end` at 100, a message of 30 bytes ending at 110 has 10 fresh bytes, so its first
        // 20 are cut. If the message begins past `end`, the difference exceeds its size, and the
        // minimum keeps the whole message.
        const std::uint64_t fresh = std::min<std::uint64_t>(frame_end - end, data.size());
        seen += data.substr(data.size() - fresh);
        end = frame_end;
    }
    return seen;
}

// The command is spliced in as JSON, so it must be the text of an array, such as ["cat"]. A failed
// spawn yields an empty id, which the caller has to check.
std::string spawn(Client& client, std::string_view command) {
    EXPECT_TRUE(client
                    .send(msg(R"({"type":"spawn","id":2,"cols":80,"rows":24,"command":)" +
                              std::string(command) + "}"))
                    .ok());
    auto spawned = client.receive_type("spawned");
    EXPECT_TRUE(spawned.ok()) << spawned.message();
    return spawned.ok() ? spawned->find("terminal")->as_string() : std::string();
}

json::Value attach(Client& client, const std::string& terminal) {
    EXPECT_TRUE(
        client.send(msg(R"({"type":"attach","id":3,"terminal":")" + terminal + "\"}")).ok());
    auto attached = client.receive_type("attached");
    EXPECT_TRUE(attached.ok()) << attached.message();
    return attached.ok() ? attached.value() : json::Value();
}

TEST(TerminalMessagesEndToEnd, TypedShellCommandAndReplay) {
    harness::Daemon daemon;
    Client a = daemon.connect();
    ASSERT_TRUE(a.hello().ok());
    ASSERT_TRUE(a.send(msg(R"({"type":"spawn","id":2,"cols":80,"rows":24})")).ok());
    auto spawned = a.receive_type("spawned");
    ASSERT_TRUE(spawned.ok()) << spawned.message();
    const std::string id = spawned->find("terminal")->as_string();
    EXPECT_EQ(json::write(*spawned), R"({"id":2,"terminal":")" + id + R"(","type":"spawned"})");

    const json::Value first = attach(a, id);
    EXPECT_FALSE(first.find("gap")->as_bool());
    // The shell joins h''i into "hi", while the terminal's echo of the typed line still shows the
    // quotes. The needle "hi\r\n" therefore matches what the command printed and not the echo.
    ASSERT_TRUE(a.send(msg(input(id, "echo h''i\n"))).ok());
    std::uint64_t end = first.find("end")->as_u64();
    const std::string replayed = base64::decode(first.find("data")->as_string()).value();
    const std::string output = replayed + output_until(a, id, "hi\r\n", end);
    // Positions count from the stream's first byte and the replay had no gap, so a lost or doubled
    // byte would make the two differ.
    EXPECT_EQ(end, output.size());

    // A second client attaching later gets the same stream from the start.
    Client b = daemon.connect();
    ASSERT_TRUE(b.hello().ok());
    const json::Value replay = attach(b, id);
    const std::string data = base64::decode(replay.find("data")->as_string()).value();
    // The shell may print more after "hi", such as its next prompt, so the later replay may be
    // longer and is compared by its beginning.
    EXPECT_GE(replay.find("end")->as_u64(), end);
    EXPECT_EQ(data.size(), replay.find("end")->as_u64());
    EXPECT_EQ(data.substr(0, output.size()), output);
    EXPECT_FALSE(replay.find("gap")->as_bool());

    ASSERT_TRUE(b.send(msg(R"({"type":"kill","id":9,"terminal":")" + id + "\"}")).ok());
    auto ok = b.receive_type("ok");
    ASSERT_TRUE(ok.ok()) << ok.message();
    EXPECT_EQ(json::write(*ok), R"({"id":9,"type":"ok"})");
}

TEST(TerminalMessagesEndToEnd, TwoClientsShareOneTerminal) {
    harness::Daemon daemon;
    Client a = daemon.connect();
    Client b = daemon.connect();
    ASSERT_TRUE(a.hello().ok());
    ASSERT_TRUE(b.hello().ok());
    // With no arguments cat waits for input, which keeps the pane alive through all the sizing
    // steps.
    const std::string id = spawn(a, R"(["cat"])");
    ASSERT_FALSE(id.empty());
    attach(a, id);
    attach(b, id);

    // Both clients see each size message, each with its own `mine`; the
    // owner is reported by client id, the same in both copies.
    std::string owner_a, owner_b;
    // A call takes one size message from both clients, so it must follow each step that causes
    // one; a message left unread would be taken for the next step's. It returns the owner's id,
    // read from A's copy and compared with B's.
    auto expect_size = [&](const char* step, int cols, int rows, bool a_owns,
                           bool owned = true) -> std::string {
        std::string owner;
        for (Client* client : {&a, &b}) {
            auto size = client->receive_type("size");
            EXPECT_TRUE(size.ok()) << step << ": " << size.message();
            if (!size.ok()) return {};
            const bool mine = client == &a ? a_owns : (owned && !a_owns);
            EXPECT_EQ(size->find("cols")->as_u64(), static_cast<std::uint64_t>(cols)) << step;
            EXPECT_EQ(size->find("rows")->as_u64(), static_cast<std::uint64_t>(rows)) << step;
            EXPECT_EQ(size->find("mine")->as_bool(), mine) << step;
            EXPECT_EQ(size->find("terminal")->as_string(), id) << step;
            const json::Value& who = *size->find("owner");
            EXPECT_EQ(who.is_null(), !owned) << step;
            if (owned) {
                if (owner.empty()) owner = who.as_string();
                EXPECT_EQ(who.as_string(), owner) << step;
            }
        }
        return owner;
    };
    // A failed ASSERT inside a lambda leaves the lambda alone, so the test itself goes on.
    auto send = [&](Client& client, const std::string& text) {
        ASSERT_TRUE(client.send(msg(text)).ok()) << text;
    };
    // This closes the object, so the texts it is added to leave theirs open.
    const std::string t = R"(,"terminal":")" + id + "\"}";

    send(a, R"({"type":"resize","cols":120,"rows":40)" + t);
    owner_a = expect_size("A resizes", 120, 40, true);
    // While A owns the terminal, B's resize is only remembered: both clients get a size message,
    // still with 120 by 40.
    send(b, R"({"type":"resize","cols":80,"rows":24)" + t);
    EXPECT_EQ(expect_size("B states a wish", 120, 40, true), owner_a);
    // Typing makes B the owner, and the size it asked for before, 80 by 24, now applies.
    send(b, input(id, "x"));
    owner_b = expect_size("B types", 80, 24, false);
    EXPECT_NE(owner_b, owner_a);
    send(b, R"({"type":"release")" + t);
    EXPECT_EQ(expect_size("B releases", 120, 40, true), owner_a);
    // The release also dropped B's wish, so this claim moves the ownership but leaves the size at
    // 120 by 40.
    send(b, R"({"type":"claim")" + t);
    EXPECT_EQ(expect_size("B claims without a wish", 120, 40, false), owner_b);
    send(a, R"({"type":"claim","cols":100,"rows":30)" + t);
    EXPECT_EQ(expect_size("A claims with a size", 100, 30, true), owner_a);
    send(b, R"({"type":"resize","cols":90,"rows":25)" + t);
    // The owner's id is not needed here, but the messages must be read, or B would take this one
    // for the one that follows A's leaving.
    expect_size("B states a wish again", 100, 30, true);

    // A leaves while owning: B's wish is the one left.
    a.close();
    auto size = b.receive_type("size");
    ASSERT_TRUE(size.ok()) << size.message();
    EXPECT_EQ(size->find("cols")->as_u64(), 90u);
    EXPECT_EQ(size->find("rows")->as_u64(), 25u);
    EXPECT_EQ(size->find("owner")->as_string(), owner_b);
    EXPECT_TRUE(size->find("mine")->as_bool());

    // B, the last with a wish, releases: nobody owns it, the size stays.
    send(b, R"({"type":"release")" + t);
    size = b.receive_type("size");
    ASSERT_TRUE(size.ok()) << size.message();
    EXPECT_EQ(json::write(*size), R"({"cols":90,"mine":false,"owner":null,"rows":25,"terminal":")" +
                                      id + R"(","type":"size"})");
}

}  // namespace
