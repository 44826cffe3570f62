// `orvane-daemon login-server` up to its listeners, as root in this test's own
// namespaces (the default accounts file is written in the /etc overlay).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "daemon/login/service.h"
#include "daemon/tests/daemon_harness.h"
#include "daemon/tests/network/test_namespace.h"

namespace {

namespace fs = std::filesystem;
using harness::exited;

// Runs the daemon once per bad command line and expects exit code 1, one exact error line on
// stderr and nothing on stdout. Cases 4 to 6 share the listener ":80", which is refused by itself,
// so their differing errors show that the accounts file is read before the listener is judged.
TEST(LoginServer, ChecksEverythingBeforeItsListeners) {
    network_test::expect_own_namespaces();
    // A fatal failure inside the helper returns only from the helper; this stops the test before
    // it writes to /etc.
    ASSERT_FALSE(HasFatalFailure());
    harness::TempDir home;
    const std::string good = (home.path() / "accounts.jsonc").string();
    const std::string bad = (home.path() / "bad.jsonc").string();
    std::ofstream(good) << service::accounts_file("alice", "alice@example.com");
    std::ofstream(bad) << "{\n  \"accounts\": [],\n}\n";
    fs::create_directories("/etc/orvane");
    std::ofstream("/etc/orvane/accounts.jsonc")
        << service::accounts_file(std::nullopt, std::nullopt);

    // Needed as an argument because the first case executes setpriv, which drops root and then
    // starts the daemon.
    const std::string daemon = harness::daemon_exe();
    struct Case {
        std::vector<std::string> args;
        std::string error;
        std::string exe = "";
    };
    const Case cases[] = {
        {{"--reuid=65534", "--regid=65534", "--clear-groups", daemon, "login-server",
          "--extra-listen", "tailnet://"},
         "the login server must run as root",
         "/usr/bin/setpriv"},
        {{"login-server", "--accounts", good, "--allow-anonymous"},
         "the login server needs at least one --extra-listen"},
        {{"login-server", "--extra-listen", "tailnet://", "--socket", "/x"},
         "unknown login-server option \"--socket\""},
        {{"login-server", "--extra-listen", ":80", "--accounts", "/opt/none.jsonc"},
         "cannot read /opt/none.jsonc: No such file or directory (os error 2)"},
        {{"login-server", "--extra-listen", ":80", "--accounts", bad},
         "bad " + bad + ": invalid type: sequence, expected a map at line 2 column 14"},
        // The installer's files, at the default path and elsewhere, pass;
        // then the listeners are checked, each before anything is bound.
        {{"login-server", "--extra-listen", ":80"},
         "a plain listener on 0.0.0.0:80 cannot tell callers apart; add --allow-anonymous if you "
         "really mean it"},
        {{"login-server", "--accounts", good, "--extra-listen"},
         "unsupported listener \"\"; use tailnet://:PORT, tailnet-serve:///path.sock or :PORT"},
    };
    for (const auto& c : cases) {
        harness::Process process({.args = c.args, .home = home.path(), .exe = c.exe});
        ASSERT_TRUE(process.started()) << process.start_error();
        EXPECT_EQ(process.wait_exit(), exited(1)) << c.error;
        // Whole-text equality also rejects extra output, such as a line announcing a listener.
        EXPECT_EQ(process.stderr_text(), "Error: " + c.error + "\n");
        EXPECT_EQ(process.stdout_text(), "");
    }
    fs::remove_all("/etc/orvane");
}

}  // namespace
