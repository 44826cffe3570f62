// A pane of a local daemon that runs the remote client, for the remote pane
// tests: spawned and attached the way the app does, its output gathered.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "daemon/tests/daemon_harness.h"
#include "daemon/tests/network/remote_fixture.h"
#include "support/base64.h"
#include "support/json/writer.h"

namespace remote_test {

using namespace std::chrono_literals;

// Overlapping matches count too, since the search resumes one byte after each hit: "aa" is found
// twice in "aaa".
inline std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// A pane of the local daemon running the remote client, seen by one client
// that spawned it (so it receives the pane's output).
class Pane {
  public:
    // `program`, when given, is the pane's whole command instead of the
    // remote client.
    Pane(harness::Daemon& daemon, const std::vector<std::string>& destination,
         std::optional<std::string> cwd = std::nullopt,
         const std::vector<std::string>& program = {})
        : client_(daemon.connect()) {
        // gtest's fatal assertions cannot be used in a constructor, so failures here are recorded
        // and construction goes on. Tests that need a working pane check terminal() or wait_for()
        // afterwards.
        EXPECT_TRUE(client_.hello().ok());
        json::Array command;
        if (program.empty()) {
            command = {json::Value(harness::daemon_exe()), json::Value("remote")};
            for (const auto& word : destination)
                command.push_back(json::Value(word));
        } else {
            for (const auto& word : program)
                command.push_back(json::Value(word));
        }
        json::Object spawn{{"id", json::Value(2u)},
                           {"type", json::Value("spawn")},
                           {"cols", json::Value(80u)},
                           {"rows", json::Value(24u)},
                           {"command", json::Value(std::move(command))}};
        if (cwd) spawn.set("cwd", json::Value(*cwd));
        EXPECT_TRUE(client_.send(json::Value(std::move(spawn))).ok());
        auto spawned = client_.receive_type("spawned");
        EXPECT_TRUE(spawned.ok()) << spawned.message();
        // Stays empty when the spawn failed, which a test can check through terminal().
        if (spawned.ok()) terminal_ = spawned->find("terminal")->as_string();
        // Attached apart from the spawn, as the app does, so the pane's output
        // passes the output filter (a raw spawn's would not).
        EXPECT_TRUE(client_
                        .send(json::Value(json::Object{{"id", json::Value(3u)},
                                                       {"type", json::Value("attach")},
                                                       {"terminal", json::Value(terminal_)},
                                                       {"since", json::Value(0u)}}))
                        .ok());
        auto attached = client_.receive_type("attached");
        EXPECT_TRUE(attached.ok()) << attached.message();
        // The attach reply carries output itself. It goes in before wait_for() reads any output
        // frame, so a prompt printed early is kept and the order holds.
        if (attached.ok()) seen_ += *base64::decode(attached->find("data")->as_string());
    }

    const std::string& terminal() const { return terminal_; }
    // Holds the attach reply's data and what wait_for() read, but not what drain_until() consumed.
    // The reference is to the live buffer, so it grows with later waits.
    const std::string& seen() const { return seen_; }

    // Reads the pane's output until `needle` has appeared `times` times in all
    // of it.
    bool wait_for(const std::string& needle, std::size_t times = 1,
                  std::chrono::milliseconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Counts over everything gathered so far, so text already seen can satisfy the wait
        // without reading. After typing a line that ends in "echo DONE", the terminal's echo is
        // the first "DONE\r\n" and the command's own output the second, hence times = 2 for the
        // latter.
        while (count(seen_, needle) < times) {
            // Checked between reads only, and a read may block for 1 s, so a short limit can be
            // overrun by about that much.
            if (std::chrono::steady_clock::now() > deadline) return false;
            auto frame = client_.receive(1s);
            if (!frame) {
                // A quiet second is no failure; any other error ends the wait.
                if (frame.message() == "timed out") continue;
                return false;
            }
            const json::Value* type = frame->find("type");
            if (type && type->as_string() == "output" &&
                frame->find("terminal")->as_string() == terminal_) {
                auto bytes = base64::decode(frame->find("data")->as_string());
                if (bytes) seen_ += *bytes;
            }
            // Replies and output share one connection, so a snapshot can turn up in the middle of
            // the output. It is kept here for block() to pick up.
            if (type && type->as_string() == "events.snapshot") snapshot_ = *frame;
        }
        return true;
    }

    // Reads output until `marker` appears in what arrives from now on,
    // keeping only a short tail (bulk output); the bytes read, or none.
    std::optional<std::size_t> drain_until(const std::string& marker,
                                           std::chrono::milliseconds limit = 300s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string tail;
        std::size_t total = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            auto frame = client_.receive(1s);
            if (!frame) {
                if (frame.message() == "timed out") continue;
                return std::nullopt;
            }
            const json::Value* type = frame->find("type");
            // Other frames are dropped here, snapshots included.
            if (!type || type->as_string() != "output") continue;
            auto bytes = base64::decode(frame->find("data")->as_string());
            if (!bytes) continue;
            // Counts decoded bytes, including those that follow the marker in the last frame.
            total += bytes->size();
            tail += *bytes;
            if (tail.find(marker) != std::string::npos) return total;
            // The tail keeps enough to find a marker split across frames. For a 10-byte marker it
            // is cut once it passes 84 bytes, down to the last 42, while a split marker needs at
            // most 9 old bytes. The search comes before the cut, so a match is not trimmed away.
            if (tail.size() > 2 * marker.size() + 64)
                tail.erase(0, tail.size() - marker.size() - 32);
        }
        return std::nullopt;
    }

    // Sends the bytes as they are: the caller adds "\r" for Enter, and "\x03" is Ctrl-C. No reply
    // is awaited.
    void type(std::string_view text) {
        EXPECT_TRUE(
            client_
                .send(json::Value(json::Object{{"type", json::Value("input")},
                                               {"terminal", json::Value(terminal_)},
                                               {"data", json::Value(base64::encode(text))}}))
                .ok());
    }

    // Returns once the request is sent, so a test must allow time before it checks the new size on
    // the far side.
    void resize(unsigned cols, unsigned rows) {
        EXPECT_TRUE(client_
                        .send(json::Value(json::Object{{"type", json::Value("resize")},
                                                       {"terminal", json::Value(terminal_)},
                                                       {"cols", json::Value(cols)},
                                                       {"rows", json::Value(rows)}}))
                        .ok());
    }

    // This pane's block in a fresh snapshot of the local daemon.
    std::optional<json::Value> block() {
        // Forgets the previous snapshot, so that only one received after this call can end the
        // loop below.
        snapshot_.reset();
        EXPECT_TRUE(client_
                        .send(json::Value(json::Object{{"id", json::Value(9u)},
                                                       {"type", json::Value("events.snapshot")}}))
                        .ok());
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // wait_for() serves as the frame pump: its needle is not expected in the output, so it
        // reads until its limit and stores the snapshot on the way. Pane output arriving meanwhile
        // still lands in seen_.
        while (!snapshot_ && std::chrono::steady_clock::now() < deadline)
            (void)wait_for("\x01never\x01", 1, 200ms);
        if (!snapshot_) return std::nullopt;
        const json::Value* block = snapshot_->find("snapshot")
                                       ->find("sessions")
                                       ->find("default")
                                       ->find("blocks")
                                       ->find(terminal_);
        if (!block) return std::nullopt;
        // A copy, because the pointer leads into snapshot_, which the next call resets.
        return *block;
    }

    // Polls the snapshot until `test` holds for this pane's block.
    template <typename F>
    bool block_becomes(F test, std::chrono::milliseconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // A missing snapshot or block counts as "not yet". One block() call may itself take
            // about 10 s, so the limit is approximate.
            if (auto b = block(); b && test(*b)) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

    // Only sends the request; the end of the program shows up later in the block, so follow it
    // with block_becomes().
    void kill() {
        EXPECT_TRUE(client_
                        .send(json::Value(json::Object{{"id", json::Value(5u)},
                                                       {"type", json::Value("kill")},
                                                       {"terminal", json::Value(terminal_)}}))
                        .ok());
    }

  private:
    harness::Client client_;
    std::string terminal_;
    std::string seen_;
    // Filled by wait_for(), cleared and read by block().
    std::optional<json::Value> snapshot_;
};

// Gives "" while the block has no foreground object, so a polling test can compare names without
// checking first.
inline std::string foreground_name(const json::Value& block) {
    const json::Value* fg = block.find("foreground");
    return fg && fg->is_object() ? fg->find("name")->as_string() : "";
}

// The blocks the far daemon still has in its session "default".
inline std::optional<json::Value> far_blocks(const fs::path& socket) {
    // Talks to the far daemon's socket directly, without ssh, which works because the far home
    // lies on this same file system. No value means the daemon could not be asked, as opposed to
    // having no blocks.
    auto client = harness::Client::connect(socket);
    if (!client) return std::nullopt;
    if (!client->hello().ok()) return std::nullopt;
    if (!client
             ->send(json::Value(
                 json::Object{{"id", json::Value(3u)}, {"type", json::Value("events.snapshot")}}))
             .ok())
        return std::nullopt;
    auto reply = client->receive_type("events.snapshot");
    if (!reply) return std::nullopt;
    const json::Value* session = reply->find("snapshot")->find("sessions")->find("default");
    // A session that is gone has no blocks left, so it reads as an empty object and a test for
    // "all closed" still passes.
    if (!session) return json::Value(json::Object{});
    return *session->find("blocks");
}

// Wraps the text in the escape codes for faint and reset. Searching for the whole string matches
// only a styled notice, not the same words printed plainly.
inline std::string notice(const std::string& text) {
    return "\x1b[2m[orvane] " + text + "\x1b[0m";
}

}  // namespace remote_test
