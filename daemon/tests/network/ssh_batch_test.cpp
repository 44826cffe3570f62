// The ssh batch run against a real sshd on 127.0.0.1 inside this test's own
// network namespace, with host and client keys made for the test. ssh reads
// ~/.ssh from the account's passwd entry, so the daemon is pointed with
// ORVANE_SSH at a wrapper that gives the real ssh the test's configuration.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "daemon/remote/ssh_client.h"
#include "daemon/tests/network/test_namespace.h"
#include "support/posix/subprocess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The server's configuration, the known_hosts entry, the readiness probe and the -p arguments must
// all agree on this port.
constexpr int kPort = 2299;

// Makes a real TCP connection and drops it at once. With no listener, loopback refuses
// immediately, so a caller that polls has to pause between tries itself.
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

// A failed ASSERT leaves this function only, so callers must look at HasFatalFailure before they
// go on. The first check covers a command that could not be run, the second one that ran and
// failed, with its error output shown.
void run(std::vector<std::string> argv) {
    posix::SubprocessRequest request;
    request.argv = std::move(argv);
    auto ran = posix::run_subprocess(request);
    ASSERT_TRUE(ran.ok()) << ran.message();
    ASSERT_TRUE(ran->status.success()) << request.argv[0] << ": " << ran->err;
}

// SetUp goes in order of need: keys first, then the files that quote them or name their paths,
// then sshd, which reads its configuration as it starts.
class SshBatch : public ::testing::Test {
  protected:
    void SetUp() override {
        network_test::expect_own_namespaces();
        if (HasFatalFailure()) return;
        fs::create_directories(dir_);
        // Debian's sshd uses this folder for privilege separation and will not start without it.
        fs::create_directories("/run/sshd");
        for (const char* key : {"host_key", "client_key"}) {
            // Each call writes a pair: the private key at the given path and the public one beside
            // it with .pub added.
            run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_ + "/" + key});
            if (HasFatalFailure()) return;
        }
        fs::copy_file(dir_ + "/client_key.pub", dir_ + "/authorized_keys");
        // The tests log in as root, which prohibit-password still allows with a key. StrictModes
        // no keeps sshd from judging the owner and mode of the key file's folders.
        std::ofstream(dir_ + "/sshd_config")
            << "Port " << kPort << "\nListenAddress 127.0.0.1\nHostKey " << dir_ << "/host_key\n"
            << "AuthorizedKeysFile " << dir_ << "/authorized_keys\nPermitRootLogin prohibit-password\n"
            << "StrictModes no\nUsePAM no\nPasswordAuthentication no\n"
            << "KbdInteractiveAuthentication no\nPidFile " << dir_ << "/sshd.pid\n";
        // A port other than 22 needs the form [host]:port in known_hosts; a bare address would not
        // match.
        std::ofstream(dir_ + "/known_hosts")
            << "[127.0.0.1]:" << kPort << " " << network_test::file_text(dir_ + "/host_key.pub");
        // IdentitiesOnly keeps keys of a running agent out, and the empty global file leaves the
        // test's own known_hosts as the sole source of host keys.
        std::ofstream(dir_ + "/ssh_config")
            << "Host *\n  IdentityFile " << dir_ << "/client_key\n  IdentitiesOnly yes\n"
            << "  UserKnownHostsFile " << dir_ << "/known_hosts\n  GlobalKnownHostsFile /dev/null\n"
            << "  StrictHostKeyChecking yes\n";
        // With exec, ssh takes the shell's place, so signals and the exit status are those of ssh
        // itself. The quoted $@ passes each argument on unsplit.
        std::ofstream(dir_ + "/ssh") << "#!/bin/sh\nexec /usr/bin/ssh -F " << dir_
                                     << "/ssh_config \"$@\"\n";
        ::chmod((dir_ + "/ssh").c_str(), 0755);
        ::setenv("ORVANE_SSH", (dir_ + "/ssh").c_str(), 1);

        posix::PipedChildRequest sshd;
        // With -D sshd stays in the foreground as the child spawned here, which TearDown can then
        // kill and wait for; a daemonized sshd would leave it.
        sshd.argv = {"/usr/sbin/sshd", "-D", "-e", "-f", dir_ + "/sshd_config"};
        sshd.pipe_stdin = false;
        auto started = posix::spawn_piped(sshd);
        ASSERT_TRUE(started.ok()) << started.message();
        sshd_.emplace(std::move(*started));
        // Up to 400 tries with 25 ms between them give sshd about 10 seconds to start listening.
        for (int i = 0; i < 400 && !accepting(kPort); ++i)
            std::this_thread::sleep_for(25ms);
        ASSERT_TRUE(accepting(kPort)) << "sshd did not start";
    }
    void TearDown() override {
        // This is empty when SetUp stopped before sshd was started.
        if (sshd_) {
            sshd_->kill_group();
            (void)sshd_->process().wait();
        }
        ::unsetenv("ORVANE_SSH");
        fs::remove_all(dir_);
    }

    // Every test uses the same folder, so TearDown must delete it: copy_file throws when
    // authorized_keys is already there.
    const std::string dir_ = "/opt/ssh-test";
    std::optional<posix::PipedChild> sshd_;
};

// Returns at end of file or on a read error, and blocks for as long as any process holds the
// pipe's writing end open.
std::string read_to_eof(posix::Fd& fd) {
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    return out;
}

TEST_F(SshBatch, FarCommandGetsTheStreamsAndGivesItsStatus) {
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> destination = {"-p", std::to_string(kPort), "--",
                                                  "root@127.0.0.1"};
    // The far shell reads "hello" from its input and prints it, a bar and "it's". The quotes, the
    // dollar sign and the apostrophe must reach it unchanged, and exit 3 gives a status unlike
    // plain success or an error of ssh.
    auto child = remote::ssh(destination, "read line; printf '%s|%s\\n' \"$line\" \"it's\"; exit 3");
    ASSERT_TRUE(child.ok()) << child.message();
    ASSERT_EQ(::write(child->in().get(), "hello\n", 6), 6);
    // Closing the writing end gives the far command an end of input after its one line.
    child->in().reset();
    const std::string out = read_to_eof(child->out());
    const std::string err = read_to_eof(child->err());
    auto ended = child->wait_within(60s);
    ASSERT_TRUE(ended.ok());
    EXPECT_EQ(out, "hello|it's\n") << err;
    EXPECT_EQ(ended->status, (posix::ExitStatus{false, 3, 0})) << err;
}

TEST_F(SshBatch, AHostWithoutTheKeyIsRefusedWithoutAQuestion) {
    ASSERT_FALSE(HasFatalFailure());
    // BatchMode: an unknown host key fails at once instead of asking.
    std::ofstream(dir_ + "/known_hosts", std::ios::trunc).close();
    // The client key is still authorized and sshd still runs, so the missing host key is all that
    // can stop this login.
    auto child = remote::ssh({"-p", std::to_string(kPort), "--", "root@127.0.0.1"}, "echo reached");
    ASSERT_TRUE(child.ok()) << child.message();
    const std::string out = read_to_eof(child->out());
    auto ended = child->wait_within(60s);
    ASSERT_TRUE(ended.ok());
    EXPECT_EQ(out, "");
    // ssh exits with 255 for its own errors, whereas a command that ran would pass on its own
    // status. The empty output confirms that echo never ran.
    EXPECT_EQ(ended->status, (posix::ExitStatus{false, 255, 0}));
}

}  // namespace
