// For the login server's tests and benchmark, inside the namespaces of
// in_namespaces: local accounts made in the /etc overlay with homes on the
// /opt tmpfs, and a loopback listener that reads each caller's head with the
// daemon's reader and hands the connection to the login hand-off with a
// principal the test chooses.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "daemon/login/login_config.h"
#include "daemon/login/login_hand_off.h"
#include "daemon/network/read_upgrade.h"
#include "support/json/value.h"
#include "support/posix/subprocess.h"
#include "support/result.h"

namespace login_test {

// Runs a system tool to its end; its error output on failure.
inline Result<void> run_tool(std::vector<std::string> argv) {
    posix::SubprocessRequest request;
    request.argv = std::move(argv);
    auto ran = posix::run_subprocess(request);
    if (!ran.ok()) return ran.error();
    if (!ran->status.success()) return fail(request.argv[0] + ": " + ran->err);
    return {};
}

// An account with its home under /opt/home, made once per namespace.
inline Result<void> ensure_account(const std::string& name, unsigned uid, const std::string& shell,
                                   const std::vector<std::string>& groups = {}) {
    if (::getpwnam(name.c_str()) != nullptr) return {};
    const std::string home = "/opt/home/" + name;
    std::vector<std::string> argv{"useradd", "-M",  "-d", home,
                                  "-s",      shell, "-u", std::to_string(uid)};
    if (uid < 1000) argv.push_back("-r");
    if (!groups.empty()) {
        std::string list;
        for (const auto& group : groups)
            list += (list.empty() ? "" : ",") + group;
        argv.insert(argv.end(), {"-G", list});
    }
    argv.push_back(name);
    ORVANE_TRY(run_tool(std::move(argv)));
    std::filesystem::create_directories(home);
    return run_tool({"chown", name + ":", home});
}

inline Result<void> ensure_group(const std::string& name, unsigned gid) {
    if (::getgrnam(name.c_str()) != nullptr) return {};
    return run_tool({"groupadd", "-g", std::to_string(gid), name});
}

// A copy of the built daemon at `path` that every account may run. Renamed
// into place: a copy that a killed daemon of an earlier test still maps
// cannot be written over.
inline void install_daemon(const std::filesystem::path& path, const std::string& built) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms(0755));
    const std::filesystem::path fresh = path.string() + ".new";
    std::filesystem::copy_file(built, fresh, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(fresh, std::filesystem::perms(0755));
    std::filesystem::rename(fresh, path);
}

// Accepts on 127.0.0.1 (a free port), reads each head and hands the caller
// off with the principal set at that moment.
class Listener {
  public:
    explicit Listener(login::Config config)
        : config_(std::make_shared<const login::Config>(std::move(config))),
          acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        asio::co_spawn(io_, accept_loop(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    // Stops accepting and lets the connections end, so that no hand-off is
    // dropped while the blocking pool still works on its decision; after 30 s
    // whatever is left is dropped.
    ~Listener() {
        asio::post(io_, [this] { acceptor_.close(); });
        for (int i = 0; i < 600 && !io_.stopped(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        io_.stop();
        thread_.join();
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    void set_principal(json::Value principal) {
        std::lock_guard lock(mutex_);
        principal_ = std::move(principal);
    }

  private:
    asio::awaitable<void> accept_loop() {
        for (;;) {
            auto [ec, socket] =
                co_await acceptor_.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            json::Value principal;
            {
                std::lock_guard lock(mutex_);
                principal = principal_;
            }
            asio::co_spawn(io_, serve(std::move(socket), std::move(principal)), asio::detached);
        }
    }

    asio::awaitable<void> serve(asio::ip::tcp::socket socket, json::Value principal) {
        std::string buffered;
        auto head = co_await listener::read_upgrade(socket, buffered);
        if (head.state() != listener::UpgradeReader::State::Upgrade) {
            co_await asio::async_write(socket, asio::buffer(listener::kUpgradeRequired),
                                       asio::experimental::as_tuple(asio::use_awaitable));
            co_return;
        }
        co_await login::hand_off(asio::generic::stream_protocol::socket(std::move(socket)),
                                 std::move(buffered), head.headers(), std::move(principal),
                                 config_);
    }

    std::shared_ptr<const login::Config> config_;
    asio::io_context io_{1};
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    std::mutex mutex_;
    json::Value principal_;
};

inline std::string upgrade_head(const std::string& extra_headers = "") {
    return "GET /orvane HTTP/1.1\r\nHost: test\r\nConnection: Upgrade\r\nUpgrade: orvane\r\n" +
           extra_headers + "\r\n";
}

// A blocking TCP connection to the listener with `bytes` sent at once.
inline Result<int> connect_and_send(unsigned short port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return fail("connect failed");
    }
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(bytes.size())) {
        ::close(fd);
        return fail("send failed");
    }
    return fd;
}

// Reads the answer's head, byte by byte so no frame behind it is taken.
inline Result<std::string> read_head(int fd, std::chrono::milliseconds limit) {
    std::string head;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return fail("timed out after " + head);
        char c;
        if (::recv(fd, &c, 1, 0) != 1) return fail("closed after " + head);
        head += c;
    }
    return head;
}

// Everything until the other side closes.
inline Result<std::string> read_to_end(int fd, std::chrono::milliseconds limit) {
    std::string all;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return fail("timed out after " + all);
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return all;
        all.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace login_test
