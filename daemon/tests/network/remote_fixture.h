// A far host for the remote pane tests, inside the test's own namespaces:
// sshd on 127.0.0.1 with keys made at test time, the account "far" whose
// home lies in the test folder, a copy of the built daemon as the uploadable
// build for this machine, and an ssh wrapper (ORVANE_SSH) that gives the real
// ssh the test's configuration and logs every call.
//
// The wrapper writes one line per call to <dir>/ssh.log: "socket=<0|1>"
// (whether ORVANE_SOCKET reached it) and the arguments joined by "|". It
// keeps the pid of a call that runs the far bridge in <dir>/bridge.pid, cuts
// an upload to 100,000 bytes while <dir>/truncate exists, waits 3 s before
// connecting while <dir>/slow exists, and stands for a far daemon that never
// answers (a bridge call that says nothing) while <dir>/silent exists.
#pragma once

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "daemon/tests/daemon_harness.h"
#include "daemon/tests/network/test_namespace.h"
#include "support/posix/files.h"
#include "support/posix/piped_child.h"
#include "support/posix/subprocess.h"
#include "support/siphash.h"

namespace remote_test {

namespace fs = std::filesystem;

inline void run(std::vector<std::string> argv) {
    posix::SubprocessRequest request;
    request.argv = std::move(argv);
    auto ran = posix::run_subprocess(request);
    ASSERT_TRUE(ran.ok()) << ran.message();
    ASSERT_TRUE(ran->status.success()) << request.argv[0] << ": " << ran->err;
}

class FarHost : public ::testing::Test {
  protected:
    static constexpr int kPort = 2298;
    static constexpr int kClosedPort = 2297;

    void SetUp() override;
    void TearDown() override;

    // The destination words a pane bound to the far host runs with.
    std::vector<std::string> destination(int port = kPort) const {
        return {"-p", std::to_string(port), "--", "far@127.0.0.1"};
    }
    std::string build_id() const { return build_id_; }
    fs::path far_install() const { return far_home_ / ".orvane" / build_id_; }
    fs::path far_socket() const { return far_install() / "daemon.sock"; }
    std::vector<std::string> log_lines() const;
    // The local daemon's environment: the wrapper and the builds.
    std::vector<std::string> local_env() const {
        return {"ORVANE_SSH=" + dir_ + "/ssh", "ORVANE_REMOTE_BINARIES=" + builds_.string()};
    }
    // The folder of this machine's build under the builds folder.
    static std::string build_folder();

    const std::string dir_ = "/opt/remote-test";
    fs::path far_home_ = "/opt/remote-test/far";
    fs::path builds_ = "/opt/remote-test/builds";
    fs::path build_;  // the uploadable copy of the built daemon
    std::string build_id_;
    std::optional<posix::PipedChild> sshd_;
};

}  // namespace remote_test
