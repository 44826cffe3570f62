/*
 * Stages a far machine on loopback for each test and clears it away afterwards. Setup runs in
 * dependency order: folder and account, keys, the configuration files that name those keys, the
 * ssh wrapper, the uploadable build, and last sshd, which must accept a connection before the test
 * body starts. Teardown kills processes before it deletes the folder they use. The log the wrapper
 * appends to is what log_lines() later hands to the tests.
 */
#include "daemon/tests/network/remote_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace remote_test {

using namespace std::chrono_literals;

// Tries one real TCP connect and drops it; while nothing listens on the port, loopback refuses it
// and the answer is false.
static bool accepting(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::string FarHost::build_folder() {
    utsname name{};
    ::uname(&name);
    return std::string(name.machine) == "aarch64" ? "aarch64-unknown-linux-musl"
                                                  : "x86_64-unknown-linux-musl";
}

void FarHost::SetUp() {
    network_test::expect_own_namespaces();
    // A fatal assertion in a helper leaves only that helper, so the caller has to look for the
    // failure and stop itself.
    if (HasFatalFailure()) return;
    // Leftovers must go first: ssh-keygen asks before overwriting a key, and copy_file fails on an
    // existing target.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms(0755));
    fs::create_directories("/run/sshd");

    // The far account; '*' is no password, not a locked account, so sshd
    // lets it in with a key.
    if (::getpwnam("far") == nullptr)
        run({"useradd", "-M", "-d", far_home_.string(), "-s", "/bin/sh", "-p", "*", "far"});
    if (HasFatalFailure()) return;
    fs::create_directories(far_home_);
    // The folder was made by the test's own user; the far account must own it to install a daemon
    // there.
    run({"chown", "far:", far_home_.string()});

    for (const char* key : {"host_key", "client_key"}) {
        run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_ + "/" + key});
        if (HasFatalFailure()) return;
    }
    fs::copy_file(dir_ + "/client_key.pub", dir_ + "/authorized_keys");
    fs::permissions(dir_ + "/authorized_keys", fs::perms(0644));
    std::ofstream(dir_ + "/sshd_config")
        << "Port " << kPort << "\nListenAddress 127.0.0.1\nHostKey " << dir_ << "/host_key\n"
        << "AuthorizedKeysFile " << dir_ << "/authorized_keys\nPermitRootLogin prohibit-password\n"
        << "StrictModes no\nUsePAM no\nPasswordAuthentication no\n"
        << "KbdInteractiveAuthentication no\nPidFile " << dir_ << "/sshd.pid\n";
    // Strict checking rejects unknown hosts, so the fresh host key is listed beforehand. A port
    // other than 22 needs the [address]:port form.
    std::ofstream(dir_ + "/known_hosts")
        << "[127.0.0.1]:" << kPort << " " << network_test::file_text(dir_ + "/host_key.pub");
    std::ofstream(dir_ + "/ssh_config")
        << "Host *\n  IdentityFile " << dir_ << "/client_key\n  IdentitiesOnly yes\n"
        << "  UserKnownHostsFile " << dir_ << "/known_hosts\n  GlobalKnownHostsFile /dev/null\n"
        << "  StrictHostKeyChecking yes\n";
    // The final exec keeps the shell's pid, so bridge.pid names the real ssh and killing that pid
    // drops the link.
    std::ofstream(dir_ + "/ssh")
        << "#!/bin/sh\n"
        << "d=" << dir_ << "\n"
        << "line=\"socket=${ORVANE_SOCKET:+1}\"\n"
        << "[ -n \"${ORVANE_SOCKET+x}\" ] || line=socket=0\n"
        << "for a in \"$@\"; do line=\"$line|$a\"; done\n"
        << "printf '%s\\n' \"$line\" >> \"$d/ssh.log\"\n"
        << "case \"$line\" in *' bridge '*) echo $$ > \"$d/bridge.pid\"; [ -e \"$d/slow\" ] && "
           "sleep 3\n"
        << "  [ -e \"$d/silent\" ] && exec sleep 60 ;; esac\n"
        << "case \"$line\" in *cksum*) if [ -e \"$d/truncate\" ]; then\n"
        << "  head -c 100000 | /usr/bin/ssh -F \"$d/ssh_config\" \"$@\"; exit $?; fi ;; esac\n"
        << "exec /usr/bin/ssh -F \"$d/ssh_config\" \"$@\"\n";
    ::chmod((dir_ + "/ssh").c_str(), 0755);

    build_ = builds_ / build_folder() / "orvane-daemon";
    fs::create_directories(build_.parent_path());
    fs::copy_file(harness::daemon_exe(), build_);
    const auto bytes = posix::read_file(harness::daemon_exe());
    ASSERT_TRUE(bytes);
    // far_install() uses this hash as the folder name.
    build_id_ = support::length_prefixed_hash_hex(*bytes);

    posix::PipedChildRequest sshd;
    // With -D sshd stays in the foreground, so the spawned child is the server that TearDown()
    // kills.
    sshd.argv = {"/usr/sbin/sshd", "-D", "-e", "-f", dir_ + "/sshd_config"};
    sshd.pipe_stdin = false;
    auto started = posix::spawn_piped(sshd);
    ASSERT_TRUE(started.ok()) << started.message();
    sshd_.emplace(std::move(*started));
    // Up to 400 waits of 25 ms, about 10 s.
    for (int i = 0; i < 400 && !accepting(kPort); ++i)
        std::this_thread::sleep_for(25ms);
    ASSERT_TRUE(accepting(kPort)) << "sshd did not start";
}

void FarHost::TearDown() {
    // Far daemons and shells carry the far home in their command line or
    // environment.
    harness::kill_marked(far_home_.string());
    // Empty when SetUp() stopped early; TearDown() runs even then.
    if (sshd_) {
        sshd_->kill_group();
        (void)sshd_->process().wait();
    }
    harness::kill_marked(dir_);
    EXPECT_EQ(network_test::other_live_processes(), std::vector<std::string>{});
    fs::remove_all(dir_);
}

std::vector<std::string> FarHost::log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(network_test::file_text(dir_ + "/ssh.log"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace remote_test
