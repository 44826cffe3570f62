// "Go to Directory" on a remote workspace: the folder listing over ssh
// against a real sshd on 127.0.0.1 inside this test's own namespaces (run by
// daemon/tests/network/in_namespaces), with keys made for the test; and a
// host that accepts the connection but never answers, whose listing is
// killed at its limit with nothing left running.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "app/core/finding/directory_completion.h"
#include "daemon/tests/network/test_namespace.h"
#include "support/posix/piped_child.h"
#include "support/posix/subprocess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kSshPort = 2298;
constexpr int kSilentPort = 2297;

// One attempt to connect to a loopback port; SetUp repeats it until sshd listens.
bool accepting(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// A failed ASSERT ends only this helper, so callers check HasFatalFailure before going on.
void run(std::vector<std::string> argv) {
    posix::SubprocessRequest request;
    request.argv = std::move(argv);
    auto ran = posix::run_subprocess(request);
    ASSERT_TRUE(ran.ok()) << ran.message();
    ASSERT_TRUE(ran->status.success()) << request.argv[0] << ": " << ran->err;
}

// Looks through /proc for a live process named exactly "ssh", so the test's sshd does not count.
bool anySsh() {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        // Entries of /proc that are not processes have no comm file; the read fails and they are
        // passed over.
        if (std::getline(comm, name) && name == "ssh") {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // The state follows the bracketed name, so "41 (ssh) Z 1" is a zombie: it has already
            // ended and does not count as running.
            if (line.find(") Z") == std::string::npos) return true;
        }
    }
    return false;
}

class RemoteListing : public ::testing::Test {
  protected:
    void SetUp() override {
        network_test::expect_own_namespaces();
        // The fatal failure inside the call above does not end SetUp by itself, and the steps
        // below write to system paths, so it must stop here.
        if (HasFatalFailure()) return;
        fs::create_directories(dir_ + "/tree/src");
        fs::create_directories(dir_ + "/tree/docs");
        std::ofstream(dir_ + "/tree/notes.txt") << "x";
        fs::create_directories("/run/sshd");
        for (const char* key : {"host_key", "client_key"}) {
            run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_ + "/" + key});
            if (HasFatalFailure()) return;
        }
        fs::copy_file(dir_ + "/client_key.pub", dir_ + "/authorized_keys");
        // StrictModes is off because the keys lie in the test's directory, whose ownership and
        // modes sshd would otherwise judge.
        std::ofstream(dir_ + "/sshd_config")
            << "Port " << kSshPort << "\nListenAddress 127.0.0.1\nHostKey " << dir_ << "/host_key\n"
            << "AuthorizedKeysFile " << dir_
            << "/authorized_keys\nPermitRootLogin prohibit-password\n"
            << "StrictModes no\nUsePAM no\nPasswordAuthentication no\n"
            << "KbdInteractiveAuthentication no\nPidFile " << dir_ << "/sshd.pid\n";
        std::ofstream(dir_ + "/known_hosts")
            << "[127.0.0.1]:" << kSshPort << " " << network_test::file_text(dir_ + "/host_key.pub");
        // IdentitiesOnly keeps keys from an agent out of the login, and strict checking makes an
        // unknown host key an error instead of a question that nobody would answer.
        std::ofstream(dir_ + "/ssh_config")
            << "Host *\n  IdentityFile " << dir_ << "/client_key\n  IdentitiesOnly yes\n"
            << "  UserKnownHostsFile " << dir_ << "/known_hosts\n  GlobalKnownHostsFile /dev/null\n"
            << "  StrictHostKeyChecking yes\n";
        // ssh reads ~/.ssh from the passwd entry: the listing runs this
        // wrapper in its place to give it the test's configuration.
        std::ofstream(dir_ + "/ssh")
            << "#!/bin/sh\nexec /usr/bin/ssh -F " << dir_ << "/ssh_config \"$@\"\n";
        ::chmod((dir_ + "/ssh").c_str(), 0755);

        posix::PipedChildRequest sshd;
        // With -D sshd stays in the foreground, so the spawned child is the server itself and
        // TearDown can kill it; -e sends its log to stderr.
        sshd.argv = {"/usr/sbin/sshd", "-D", "-e", "-f", dir_ + "/sshd_config"};
        sshd.pipe_stdin = false;
        auto started = posix::spawn_piped(sshd);
        ASSERT_TRUE(started.ok()) << started.message();
        sshd_.emplace(std::move(*started));
        // Up to 400 tries 25 ms apart, so about 10 s for sshd to start.
        for (int i = 0; i < 400 && !accepting(kSshPort); ++i)
            std::this_thread::sleep_for(25ms);
        ASSERT_TRUE(accepting(kSshPort)) << "sshd did not start";
    }
    // Also runs after a SetUp that failed midway, when sshd_ may still be empty. The server is
    // killed and reaped before its directory is removed.
    void TearDown() override {
        if (sshd_) {
            sshd_->kill_group();
            (void)sshd_->process().wait();
        }
        fs::remove_all(dir_);
    }

    // A fixed path shared by the tests: each one builds it anew and removes it, so two must not
    // run at once on the same file system.
    const std::string dir_ = "/opt/listing-test";
    std::optional<posix::PipedChild> sshd_;
};

TEST_F(RemoteListing, ListsTheFolderOnTheHostAndItsHome) {
    ASSERT_FALSE(HasFatalFailure());
    const app::RemoteHost host{"h", "local", "127.0.0.1", "root", kSshPort};
    std::atomic<bool> cancelled{false};
    auto entries = app::listRemoteDirectory(dir_ + "/tree", host, cancelled, 30s, dir_ + "/ssh");
    // The test relies on no particular order of the listing, so it sorts by name before comparing.
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
    EXPECT_EQ(entries, (std::vector<app::DirectoryEntry>{
                           {"docs", true}, {"notes.txt", false}, {"src", true}}));

    // "~/" is the remote home, expanded by the remote shell.
    fs::create_directories("/root/orvane-listing-probe");
    // The probe folder was made directly in root's home, so finding it shows that "~/" led there.
    auto home = app::listRemoteDirectory("~/", host, cancelled, 30s, dir_ + "/ssh");
    fs::remove_all("/root/orvane-listing-probe");
    EXPECT_TRUE(std::find(home.begin(), home.end(),
                          app::DirectoryEntry{"orvane-listing-probe", true}) != home.end());

    // A folder that cannot be entered, and a text with quotes and a
    // command in it, list nothing and run nothing.
    EXPECT_TRUE(
        app::listRemoteDirectory(dir_ + "/none", host, cancelled, 30s, dir_ + "/ssh").empty());
    EXPECT_TRUE(app::listRemoteDirectory("\"; touch " + dir_ + "/owned; \"", host, cancelled, 30s,
                                         dir_ + "/ssh")
                    .empty());
    // An empty list could also come from a folder that failed to open; only the missing file shows
    // that the touch did not run.
    EXPECT_FALSE(fs::exists(dir_ + "/owned"));
}

TEST_F(RemoteListing, AHostThatNeverAnswersIsKilledAtTheLimit) {
    ASSERT_FALSE(HasFatalFailure());
    // Accepts connections and never says a word.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kSilentPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The kernel completes connections in the backlog without an accept, so ssh connects and then
    // waits for a greeting that never comes.
    ASSERT_EQ(::listen(silent, 4), 0);
    const app::RemoteHost host{"h", "silent", "127.0.0.1", "root", kSilentPort};
    std::atomic<bool> cancelled{false};
    // The limit of 1500 ms must end the listing, with an empty result.
    EXPECT_TRUE(app::listRemoteDirectory("/", host, cancelled, 1500ms, dir_ + "/ssh").empty());
    // The wrapper replaces itself with ssh through exec, so a client left behind would show up
    // under that name.
    EXPECT_FALSE(anySsh());
    ::close(silent);
}

}  // namespace
