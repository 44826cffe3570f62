// Serves connections inside the test process: each client is one end of a
// socket pair whose other end runs server::handle on a two-threaded context
// (so the connection's strand is really exercised), with a terminal table
// in a temporary home.
#pragma once

#include <sys/socket.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "daemon/server/connection.h"
#include "daemon/terminals/pty.h"
#include "daemon/tests/daemon_harness.h"
#include "support/json/value.h"

namespace testing_server {

using namespace std::chrono_literals;

class InProcessServer {
  public:
    InProcessServer() {
        if (const char* home = std::getenv("HOME")) old_home_ = home;
        ::setenv("HOME", home_.path().c_str(), 1);
        terminals_ = pty::Terminals::create();
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this] { io_.run(); });
    }

    ~InProcessServer() {
        // Every connection ends once its client is gone; wait for that so
        // nothing of a connection outlives the table.
        {
            std::unique_lock lock(mu_);
            ended_.wait_for(lock, 20s, [&] { return running_ == 0; });
        }
        work_.reset();
        for (auto& thread : threads_)
            thread.join();
        terminals_.reset();
        if (old_home_)
            ::setenv("HOME", old_home_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

    const std::shared_ptr<pty::Terminals>& terminals() const { return terminals_; }
    events::Dispatcher& dispatcher() { return terminals_->dispatcher(); }

    // A client whose connection is being served. A non-zero `buffer` shrinks
    // both socket buffers, so that a client that stops reading backs the
    // connection up quickly.
    harness::Client connect(int buffer = 0, json::Value principal = {}) {
        asio::local::stream_protocol::socket server(io_), client(io_);
        asio::local::connect_pair(server, client);
        if (buffer > 0) {
            ::setsockopt(server.native_handle(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
            ::setsockopt(client.native_handle(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        }
        {
            std::lock_guard lock(mu_);
            ++running_;
        }
        asio::co_spawn(io_, server::handle(std::move(server), terminals_, std::move(principal)),
                       [this](std::exception_ptr failure) {
                           if (failure) ADD_FAILURE() << "the connection task threw";
                           std::lock_guard lock(mu_);
                           --running_;
                           ended_.notify_all();
                       });
        return harness::Client(client.release());
    }

    // Number of connections still being served.
    int running() {
        std::lock_guard lock(mu_);
        return running_;
    }

    // Waits (at most `limit`) until no connection is being served.
    bool wait_all_ended(std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mu_);
        return ended_.wait_for(lock, limit, [&] { return running_ == 0; });
    }

  private:
    harness::TempDir home_;
    std::optional<std::string> old_home_;
    std::shared_ptr<pty::Terminals> terminals_;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
    std::vector<std::thread> threads_;
    std::mutex mu_;
    std::condition_variable ended_;
    int running_ = 0;
};

// A frame's members as a value, for building requests compactly.
inline json::Value object(std::initializer_list<json::Member> members) {
    return json::Value(json::Object(members));
}

}  // namespace testing_server
