// A pane's output as the daemon moves it under a steady stream: each chunk
// the reader takes off the pseudo-terminal goes into the replay buffer and
// out on the broadcast, and a connection attached to the pane routes it and
// writes its frame. Once the text pool and the buffers have grown to the
// stream, no step of that allocates. The test's thread plays both the
// reader and the connection, so its own allocations are the ones counted
// (the pane's other threads go on meanwhile).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "bench/allocation_counter.h"
#include "daemon/protocol/frame_codec.h"
#include "daemon/server/broadcast_routing.h"
#include "daemon/terminals/pty.h"

namespace {

using namespace std::chrono_literals;

// Allocations are counted where no sanitizer replaces operator new.
#ifdef ORVANE_COUNTS_ALLOCATIONS

TEST(DaemonOutputPathAllocations, SteadyOutputFromTheReaderToAConnectionsFramesAllocatesNothing) {
    // A private home: nothing reads or writes the real one.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("orvane-output-path-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);
    {
        auto terminals = pty::Terminals::create();
        // A program that prints nothing: the test is the pane's reader.
        auto id = terminals->spawn(80, 24, std::nullopt, std::vector<std::string>{"sleep", "60"}, false);
        ASSERT_TRUE(id.ok()) << id.message();
        auto term = terminals->get(*id);
        ASSERT_TRUE(term);

        // A connection attached to the pane alone, as a connection reads.
        pty::OutputBroadcast& broadcast = terminals->broadcast();
        auto subscription = std::make_optional(broadcast.subscribe());
        auto& connection = *subscription;
        broadcast.read(term->readers, connection.mailbox);
        broadcast.stop_watching_all(*connection.mailbox);
        const server::AttachedSet attached{*id};
        std::string frames;  // the connection's reused write buffer
        frames.reserve(1 << 20);

        std::string chunk;
        std::uint64_t chunks = 0, written = 0;
        auto round = [&](int reads) {
            for (int i = 0; i < reads; ++i) {
                // Reads of every size up to the reader's buffer, as a busy program gives.
                chunk.assign(1 + (chunks * 7919) % pty::kReadSize, static_cast<char>('a' + chunks % 26));
                ++chunks;
                if (terminals->output(*id, *term, chunk, i + 1 == reads)) FAIL() << "the mailbox filled up";
            }
            for (;;) {
                auto got = connection.receiver.try_receive();
                if (got.status != support::ReceiveStatus::item) break;
                if (got.item->kind() != pty::MessageKind::output) continue;
                ASSERT_EQ(server::route(server::MessageFacts::of(*got.item),
                                        server::ConnectionFacts{2, "client-1", attached}),
                          server::Forward::as_sent);
                // The frame writer's way: room for the header, the text in place.
                frames.clear();
                frames.append(4, '\0');
                got.item->append_text(frames);
                const auto header = protocol::frame_header(frames.size() - 4);
                ASSERT_TRUE(header.ok());
                std::memcpy(frames.data(), header->data(), header->size());
                ++written;
            }
        };
        for (int i = 0; i < 1000; ++i) round(1 + i % 20);
        // Two resizes, recorded now; the counted output folds their marks
        // away as the replay buffer drops the bytes written before them.
        terminals->sized(*id, posix::WindowSize{100, 30});
        terminals->sized(*id, posix::WindowSize{80, 24});
        const std::uint64_t before = bench::allocationsOfThisThread();
        const std::uint64_t writtenBefore = written;
        for (int i = 0; i < 400; ++i) round(1 + i % 20);
        EXPECT_EQ(bench::allocationsOfThisThread() - before, 0u);
        EXPECT_EQ(written - writtenBefore, 400u / 20u * (20u * 21u / 2u));

        // The pane's end must not wait for a connection nobody reads any more.
        // nor its input writer for a table entry the test still holds.
        subscription.reset();
        term.reset();
        ASSERT_TRUE(terminals->kill(*id).ok());
        terminals->wait_threads();
    }
    if (oldHome.empty())
        ::unsetenv("HOME");
    else
        ::setenv("HOME", oldHome.c_str(), 1);
    std::filesystem::remove_all(home);
}

#endif

}  // namespace
