// The service installers against fake systemctl and loginctl programs (the
// only ones on PATH) and a scratch root: no test touches the real system.
#include "daemon/login/service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/posix/files.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be read yields "<missing>", so a comparison fails with a readable value
// instead of an exception.
std::string read_text(const fs::path& path) {
    return posix::read_file(path).value_or("<missing>");
}

// The temporary stream closes at the end of its statement, so the script is complete before it is
// made executable; owner_all includes the execute bit that running it needs.
void write_script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a regular
// file's 0100755 becomes 0755. When stat fails, the zeroed struct gives 0 after the recorded
// failure.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class ServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/orvane-service-XXXXXX";
        scratch_ = ::mkdtemp(pattern);
        home_ = scratch_ / "home";
        root_ = scratch_ / "root";
        bin_ = scratch_ / "bin";
        fs::create_directories(home_);
        // Of the system folders, just the unit folder exists beforehand. usr and etc/orvane are
        // left out, so finding them later proves that an installer created them.
        fs::create_directories(root_ / "etc/systemd/system");
        // PATH will hold this folder alone, so the scripts below get by with shell builtins. The
        // systemctl one pads its arguments with spaces to match FAKE_FAIL as a whole word:
        // "enable" matches "--user enable orvane.service" but would not match "enable-linger".
        fs::create_directories(bin_);
        // Each call is logged; FAKE_FAIL names a word whose call fails.
        write_script(bin_ / "systemctl",
                     "echo \"systemctl $*\" >> \"$FAKE_LOG\"\n"
                     "if [ -n \"$FAKE_FAIL\" ]; then case \" $* \" in *\" $FAKE_FAIL \"*)\n"
                     "  printf '  it broke \\377\\n' >&2; exit 1;; esac; fi\n");
        // loginctl ignores FAKE_FAIL and exits with FAKE_LINGER_STATUS, or 0 when that is unset or
        // empty, so lingering can fail while every systemctl call succeeds.
        write_script(bin_ / "loginctl",
                     "echo \"loginctl $*\" >> \"$FAKE_LOG\"\nexit ${FAKE_LINGER_STATUS:-0}\n");
        // The environment belongs to the whole process, so the old values must be read before the
        // first setenv below. An unset variable is kept as nullopt, distinct from an empty one.
        saved_ = {{"PATH", get("PATH")},
                  {"HOME", get("HOME")},
                  {"XDG_CONFIG_HOME", get("XDG_CONFIG_HOME")},
                  {"SUDO_USER", get("SUDO_USER")},
                  {"FAKE_LOG", get("FAKE_LOG")},
                  {"FAKE_FAIL", get("FAKE_FAIL")},
                  {"FAKE_LINGER_STATUS", get("FAKE_LINGER_STATUS")}};
        ::setenv("PATH", bin_.c_str(), 1);
        ::setenv("HOME", home_.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("SUDO_USER");
        ::unsetenv("FAKE_FAIL");
        ::unsetenv("FAKE_LINGER_STATUS");
        ::setenv("FAKE_LOG", (scratch_ / "calls").c_str(), 1);

        // These hooks let the system-wide installer run without privileges, beneath the scratch
        // root. A test that needs another answer replaces the hook after SetUp.
        system_.root = root_;
        system_.is_root = [] { return true; };
        // The lambda captures the fixture and reads tailscale_output_ when called, so a test can
        // still choose the answer after SetUp; nullopt stands for no output.
        system_.tailscale = [this](const std::vector<std::string>& arguments) {
            EXPECT_EQ(arguments, (std::vector<std::string>{"status", "--json"}));
            return tailscale_output_;
        };
        system_.settle = std::chrono::milliseconds(0);
        // A small stand-in for the daemon's executable: copying the test's own
        // binary would cost most of each test's time.
        system_.executable = scratch_ / "orvane-daemon-build";
        // The stream closes at the end of this statement, so an install copies the full text.
        std::ofstream(system_.executable) << "#!/bin/sh\necho daemon build 1\n";
    }

    // Puts the environment back exactly, unsetting what was unset before, so later tests in the
    // same process do not inherit the fake PATH or HOME.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        fs::remove_all(scratch_);
    }

    // The value is copied because a later setenv may invalidate the pointer getenv returned.
    static std::optional<std::string> get(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    // The calls made since the last look, one per line.
    std::vector<std::string> calls() {
        std::vector<std::string> lines;
        std::istringstream in(posix::read_file(scratch_ / "calls").value_or(""));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // Deleting the log is what limits the next look to new calls; the scripts append with >>,
        // which creates it again. A missing log therefore means no calls and gives an empty list.
        fs::remove(scratch_ / "calls");
        return lines;
    }

    fs::path scratch_, home_, root_, bin_;
    // Filled by SetUp and replayed by TearDown; nullopt marks a variable to unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    service::System system_;
    std::optional<std::string> tailscale_output_;
};

// An untagged node owned by user 42. User 7 is there so that a lookup ignoring the node's UserID
// could pick the wrong login.
constexpr const char* kPersonNode = R"({"Self":{"UserID":42,"Tags":[]},
    "User":{"42":{"LoginName":"ana@example.org"},"7":{"LoginName":"other@example.org"}}})";

// Three installs in a row cover the choice between restart and start: first nothing is there, then
// nothing has changed, then the unit text differs.
TEST_F(ServiceTest, InstallCopiesWritesAndRestartsThenOnlyStarts) {
    auto installed = service::install(system_);
    ASSERT_TRUE(installed.ok()) << installed.message();
    EXPECT_EQ(*installed, "Direct connection is on: new tabs to this host skip SSH.");
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "systemctl --user daemon-reload",
                           "systemctl --user enable orvane.service",
                           "systemctl --user restart orvane.service",
                           "loginctl enable-linger",
                           "systemctl --user is-active --quiet orvane.service",
                       }));
    const fs::path folder = home_ / ".orvane/service";
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / "orvane-daemon"), 0755u);
    EXPECT_EQ(read_text(folder / "orvane-daemon"), read_text(system_.executable));
    // A leftover temporary name would mean the copy was not moved into its final place.
    EXPECT_FALSE(fs::exists(folder / "orvane-daemon.tmp"));
    EXPECT_EQ(read_text(home_ / ".config/systemd/user/orvane.service"),
              "[Unit]\n"
              "Description=Orvane daemon for direct connections over Tailscale\n"
              "After=network-online.target\n"
              "# Tailscale may come up after us: keep retrying instead of giving up.\n"
              "StartLimitIntervalSec=0\n"
              "\n"
              "[Service]\n"
              "ExecStart=%h/.orvane/service/orvane-daemon --socket %h/.orvane/service/daemon.sock "
              "--extra-listen tailnet://:7297 --extra-listen "
              "tailnet-serve://%h/.orvane/service/serve.sock\n"
              "Restart=on-failure\n"
              "RestartSec=5\n"
              "\n"
              "[Install]\n"
              "WantedBy=default.target\n");

    // Same executable, same unit: nothing is interrupted.
    ASSERT_TRUE(service::install(system_).ok());
    // The earlier calls() emptied the log, so index 2 counts within this second install:
    // daemon-reload, enable, then start or restart.
    EXPECT_EQ(calls().at(2), "systemctl --user start orvane.service");

    // A changed unit text restarts again.
    ASSERT_TRUE(posix::write_file(home_ / ".config/systemd/user/orvane.service", "edited\n").ok());
    // The executable is still the same here, so the edited unit alone has to cause the restart.
    ASSERT_TRUE(service::install(system_).ok());
    EXPECT_EQ(calls().at(2), "systemctl --user restart orvane.service");
}

// The environment changes pile up through this test: XDG_CONFIG_HOME and the lingering failure
// stay in force while later steps add their own failure.
TEST_F(ServiceTest, InstallFailuresCarryTheirMessages) {
    // The unit goes under XDG_CONFIG_HOME when it is set.
    ::setenv("XDG_CONFIG_HOME", (scratch_ / "config").c_str(), 1);
    ::setenv("FAKE_LINGER_STATUS", "1", 1);
    auto installed = service::install(system_);
    ASSERT_TRUE(installed.ok()) << installed.message();
    // Failing to enable lingering does not fail the install; it changes the message, since a user
    // service without lingering ends with the user's last session.
    EXPECT_EQ(*installed,
              "Direct connection is on until you log out of this host (`loginctl "
              "enable-linger` failed).");
    EXPECT_TRUE(fs::exists(scratch_ / "config/systemd/user/orvane.service"));

    ::setenv("FAKE_FAIL", "is-active", 1);
    EXPECT_EQ(service::install(system_).message(),
              "the Orvane service did not start; see `journalctl --user -u orvane` on the host "
              "(is Tailscale running?)");

    // systemctl's own error output, trimmed, with invalid bytes replaced.
    ::setenv("FAKE_FAIL", "enable", 1);
    // The script prints two leading spaces, a newline and the byte 0xFF. The spaces and newline
    // are gone, and the byte becomes EF BF BD, the UTF-8 form of U+FFFD.
    EXPECT_EQ(service::install(system_).message(),
              "systemctl --user enable orvane.service failed: it broke \xEF\xBF\xBD");

    // With the script gone, PATH holds no systemctl at all, so starting it fails with ENOENT,
    // which is error 2.
    fs::remove(bin_ / "systemctl");
    EXPECT_EQ(service::install(system_).message(),
              "cannot run systemctl (No such file or directory (os error 2)); direct "
              "connections need systemd");

    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    // systemctl is still missing, yet the message is about HOME, so the paths are settled before
    // any systemctl call. XDG_CONFIG_HOME is unset too, as it would otherwise supply the unit's
    // folder.
    EXPECT_EQ(service::install(system_).message(), "HOME is not set");
    EXPECT_EQ(service::unit_path().message(), "HOME is not set");
}

TEST_F(ServiceTest, UninstallRemovesWhatExistsAndSucceedsOnNothing) {
    // Nothing is installed yet: the empty message shows there was no error, and the empty call
    // list shows systemctl was left alone.
    EXPECT_EQ(service::uninstall(system_).message(), "");
    EXPECT_TRUE(calls().empty());

    ::setenv("XDG_CONFIG_HOME", "", 1);  // empty: ~/.config
    ASSERT_TRUE(service::install(system_).ok());
    // Discards the install's calls so that the list below holds the uninstall's alone.
    calls();
    auto removed = service::uninstall(system_);
    ASSERT_TRUE(removed.ok()) << removed.message();
    EXPECT_EQ(*removed, "Direct connection is off: tabs to this host use SSH.");
    // The order matters: disable --now stops the service while systemd still knows its unit, and
    // the reload comes last so that systemd forgets it.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "systemctl --user disable --now orvane.service",
                           "systemctl --user daemon-reload",
                       }));
    EXPECT_FALSE(fs::exists(home_ / ".config/systemd/user/orvane.service"));
    // The folder may hold the user's other units, so it outlives ours.
    EXPECT_TRUE(fs::exists(home_ / ".config/systemd/user"));
    EXPECT_FALSE(fs::exists(home_ / ".orvane/service"));
}

TEST_F(ServiceTest, LoginServerNeedsRootAndTouchesNothingWithout) {
    system_.is_root = [] { return false; };
    EXPECT_EQ(service::install_login_server(system_).message(),
              "run it with sudo: the login server is a system service");
    EXPECT_EQ(service::uninstall_login_server(system_).message(),
              "run it with sudo: the login server is a system service");
    EXPECT_TRUE(calls().empty());
    // SetUp creates neither of these folders, so either one would betray a write made before the
    // root check.
    EXPECT_FALSE(fs::exists(root_ / "usr"));
    EXPECT_FALSE(fs::exists(root_ / "etc/orvane"));
}

// The first accounts file joins two sources: SUDO_USER gives the local account and the Tailscale
// status gives the login of the node's owner.
TEST_F(ServiceTest, LoginServerWritesTheFirstAccountsFileOnce) {
    ::setenv("SUDO_USER", "ana", 1);
    tailscale_output_ = kPersonNode;
    auto installed = service::install_login_server(system_);
    ASSERT_TRUE(installed.ok()) << installed.message();
    EXPECT_EQ(*installed,
              "The Orvane login server is running on tailnet port 7297. ana@example.org gets the "
              "ana account; edit /etc/orvane/accounts.jsonc to change who gets what. For HTTPS, "
              "run: sudo tailscale serve --bg --https=443 unix:/run/orvane/serve.sock");
    // No loginctl call appears, because a system service does not depend on a user's session.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "systemctl --system daemon-reload",
                           "systemctl --system enable orvane-login-server.service",
                           "systemctl --system restart orvane-login-server.service",
                           "systemctl --system is-active --quiet orvane-login-server.service",
                       }));
    const fs::path accounts = root_ / "etc/orvane/accounts.jsonc";
    EXPECT_EQ(mode_of(accounts), 0600u);
    EXPECT_EQ(mode_of(root_ / "etc/orvane"), 0755u);
    EXPECT_EQ(mode_of(root_ / "usr/local/lib/orvane"), 0755u);
    // The exact text is pinned by the ServiceAccounts test; here it matters that both names
    // reached the file.
    EXPECT_EQ(read_text(accounts), service::accounts_file("ana", "ana@example.org"));
    // The scratch root prefixes the places where files are written but must not leak into the
    // unit's text. The three slashes are the scheme's two plus the absolute path's own.
    EXPECT_NE(read_text(root_ / "etc/systemd/system/orvane-login-server.service")
                  .find("ExecStart=/usr/local/lib/orvane/orvane-daemon login-server --accounts "
                        "/etc/orvane/accounts.jsonc --extra-listen tailnet://:7297 "
                        "--extra-listen tailnet-serve:///run/orvane/serve.sock\n"),
              std::string::npos);

    // An existing accounts file, even an invalid one, is never rewritten.
    ASSERT_TRUE(posix::write_file(accounts, "not json").ok());
    ::setenv("FAKE_FAIL", "is-active", 1);
    EXPECT_EQ(service::install_login_server(system_).message(),
              "the login server did not start; see `journalctl -u orvane-login-server`. If your "
              "own direct connection (systemctl --user status orvane) holds port 7297, turn it "
              "off first with the bolt button.");
    EXPECT_EQ(read_text(accounts), "not json");
    // The executable and unit are unchanged, so this is a start; a different accounts file does
    // not cause a restart. The failure came afterwards, from is-active.
    EXPECT_EQ(calls().at(2), "systemctl --system start orvane-login-server.service");

    ::unsetenv("FAKE_FAIL");
    auto removed = service::uninstall_login_server(system_);
    ASSERT_TRUE(removed.ok()) << removed.message();
    EXPECT_EQ(*removed, "The Orvane login server is removed; /etc/orvane/accounts.jsonc is kept.");
    EXPECT_FALSE(fs::exists(root_ / "usr/local/lib/orvane"));
    EXPECT_FALSE(fs::exists(root_ / "etc/systemd/system/orvane-login-server.service"));
    // Uninstalling keeps the administrator's accounts file, even with content that does not parse.
    EXPECT_EQ(read_text(accounts), "not json");
}

TEST_F(ServiceTest, WithoutAnAccountAndALoginNobodyMayLogIn) {
    const std::string nobody =
        "The Orvane login server is running on tailnet port 7297. Nobody may log in yet: add "
        "accounts to /etc/orvane/accounts.jsonc. For HTTPS, run: sudo tailscale serve --bg "
        "--https=443 unix:/run/orvane/serve.sock";
    struct Case {
        const char* sudo_user;
        std::optional<std::string> tailscale;
    };
    // Each case lacks one half of the pair: no sudo user, root as the sudo user, no Tailscale
    // output, and a tagged node, which has no personal owner.
    const Case cases[] = {
        {nullptr, std::string(kPersonNode)},
        {"root", std::string(kPersonNode)},
        {"ana", std::nullopt},
        {"ana", std::string(R"({"Self":{"UserID":42,"Tags":["tag:server"]},
                                "User":{"42":{"LoginName":"ana@example.org"}}})")},
    };
    for (const auto& c : cases) {
        // An existing accounts file is kept, so without this the later cases would read the file
        // the first one wrote.
        fs::remove_all(root_ / "etc/orvane");
        if (c.sudo_user) {
            ::setenv("SUDO_USER", c.sudo_user, 1);
        } else {
            ::unsetenv("SUDO_USER");
        }
        tailscale_output_ = c.tailscale;
        auto installed = service::install_login_server(system_);
        ASSERT_TRUE(installed.ok()) << installed.message();
        EXPECT_EQ(*installed, nobody);
        EXPECT_EQ(read_text(root_ / "etc/orvane/accounts.jsonc"),
                  service::accounts_file(std::nullopt, std::nullopt));
    }
}

TEST(ServiceAccounts, FileTextInBothForms) {
    const std::string head =
        "// Which accounts each caller may use; see `orvane-daemon` docs (login server).\n"
        "// Principals: tailscale:<login>, tailscale:tag:<tag>, tailscale:*, tailscale:tag:*, "
        "identified, anonymous.\n"
        "// Edits apply to the next connection.\n"
        "{\n"
        "  \"version\": 1,\n"
        "  \"accounts\": {\n";
    // With both names known, the account lists the login as a principal, and the defaults map that
    // same login back to the account.
    EXPECT_EQ(service::accounts_file("ana", "ana@example.org"),
              head +
                  "    \"ana\": { \"principals\": [\"tailscale:ana@example.org\"] },\n"
                  "  },\n"
                  "  \"defaults\": {\n"
                  "    \"tailscale:ana@example.org\": \"ana\",\n"
                  "  },\n"
                  "}\n");
    const std::string example = service::accounts_file("ana", std::nullopt);
    // Either name missing gives the same text, whichever one it is. Its sample entry is commented
    // out, so it grants nothing.
    EXPECT_EQ(example, service::accounts_file(std::nullopt, "ana@example.org"));
    EXPECT_EQ(example.substr(0, head.size()), head);
    EXPECT_EQ(example.substr(head.size()),
              "    // \"alice\": { \"principals\": [\"tailscale:alice@example.com\"] },\n"
              "  },\n"
              "  \"defaults\": {\n"
              "  },\n"
              "}\n");
}

TEST(ServiceOwnerLogin, ReadsTheNodeOwnersLogin) {
    struct Case {
        std::optional<std::string> output;
        std::optional<std::string> login;
    };
    // The rejected records keep the rest plausible, so one rule is tested at a time: "-7" and the
    // string "7" both have a matching User entry and fail on the ID's type alone, while 8 is a
    // valid ID without an entry. The second case shows that absent Tags count as untagged.
    const Case cases[] = {
        {std::string(kPersonNode), "ana@example.org"},
        {std::string(R"({"Self":{"UserID":7},"User":{"7":{"LoginName":"b@x"}}})"), "b@x"},
        {std::nullopt, std::nullopt},
        {std::string("not json"), std::nullopt},
        {std::string(R"({"Self":{"UserID":7,"Tags":["tag:a"]},"User":{"7":{"LoginName":"b"}}})"),
         std::nullopt},
        {std::string(R"({"Self":{"UserID":-7},"User":{"-7":{"LoginName":"b"}}})"), std::nullopt},
        {std::string(R"({"Self":{"UserID":"7"},"User":{"7":{"LoginName":"b"}}})"), std::nullopt},
        {std::string(R"({"Self":{"UserID":8},"User":{"7":{"LoginName":"b"}}})"), std::nullopt},
        {std::string(R"({"Self":{"UserID":7},"User":{"7":{"LoginName":3}}})"), std::nullopt},
    };
    for (const auto& c : cases) {
        service::System system;
        // The other hooks keep their defaults, since reading the login needs the Tailscale output
        // alone.
        system.tailscale = [&](const std::vector<std::string>&) { return c.output; };
        EXPECT_EQ(service::owner_login(system), c.login) << c.output.value_or("<none>");
    }
}

}  // namespace
