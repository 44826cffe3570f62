/*
 * Installs and removes the two systemd services and turns each outcome into one message and an
 * exit status. An installation places the executable, then the unit file that names it, and
 * finally has systemd load, enable and start the unit and checks that it stayed up. Whether either
 * file changed is carried along, because it decides between a restart and a plain start. Removal
 * goes the other way: the unit is stopped and deleted before the folder it runs from. The login
 * server also gets a first accounts file, filled from the sudo account and the Tailscale owner
 * when both are known.
 */
#include "daemon/login/service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "daemon/network/tailscale_tool.h"
#include "support/json/parser.h"
#include "support/json/utf8.h"
#include "support/os_error.h"
#include "support/posix/files.h"
#include "support/posix/subprocess.h"

namespace service {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUserUnit = "orvane.service";
constexpr const char* kLoginUnit = "orvane-login-server.service";
constexpr const char* kAccountsPath = "/etc/orvane/accounts.jsonc";
constexpr const char* kNotRoot = "run it with sudo: the login server is a system service";

// systemd replaces %h with the user's home, so one text serves every account. The paths must agree
// with the folder that install() fills and the file name that place_executable() uses.
constexpr const char* kUserUnitText =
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
    "WantedBy=default.target\n";

// The paths here are spelled out again and must match kAccountsPath and the folder used in
// install_login_server(). They stay absolute even when System::root points elsewhere.
constexpr const char* kLoginUnitText =
    "[Unit]\n"
    "Description=Orvane login server\n"
    "After=network-online.target tailscaled.service\n"
    "Wants=tailscaled.service\n"
    "StartLimitIntervalSec=0\n"
    "\n"
    "[Service]\n"
    "ExecStart=/usr/local/lib/orvane/orvane-daemon login-server --accounts "
    "/etc/orvane/accounts.jsonc --extra-listen tailnet://:7297 --extra-listen "
    "tailnet-serve:///run/orvane/serve.sock\n"
    "Restart=on-failure\n"
    "RestartSec=5\n"
    "# Account daemons run in their own login sessions; stopping or upgrading this leaves "
    "them running.\n"
    "KillMode=process\n"
    "\n"
    "[Install]\n"
    "WantedBy=multi-user.target\n";

// systemctl and loginctl are waited for however long they take.
constexpr auto kNoTimeLimit = std::chrono::hours(24 * 365);

Error os_failure(const std::error_code& code) {
    return support::os_error(code.value());
}

// Uses lstat, so a symbolic link counts as present even when its target is missing: an accounts
// file that is a dangling link is not replaced, and a linked unit is still removed.
bool exists_at(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A variable that is set but empty gives "", not none; a caller for whom the two are alike has to
// test for it.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// Joining an absolute path would discard the root, so the leading slash is dropped first: root
// "/tmp/r" with "/etc/orvane/accounts.jsonc" gives "/tmp/r/etc/orvane/accounts.jsonc".
fs::path under(const System& system, const char* absolute) {
    return system.root / fs::path(absolute).relative_path();
}

// Copies the system's executable (the running one by default) into `folder`
// unless the copy there is already the same; true when it copied.
Result<bool> place_executable(const System& system, const fs::path& folder, mode_t folder_mode) {
    ORVANE_TRY(posix::make_folders(folder, folder_mode));
    std::error_code code;
    const fs::path running =
        system.executable.empty() ? fs::read_symlink("/proc/self/exe", code) : system.executable;
    if (code) return os_failure(code);
    const fs::path installed = folder / "orvane-daemon";
    // A file that cannot be read counts as absent; two absent ones are equal.
    const auto installed_bytes = posix::read_file(installed);
    const auto running_bytes = posix::read_file(running);
    // Compares contents rather than times or versions. False here lets an installation that
    // changes nothing leave the running service alone.
    if (installed_bytes == running_bytes) return false;

    // The installed file may be executing, and Linux refuses to write to a running program. A new
    // file renamed over it avoids that: the old process keeps its own copy. It lies in the same
    // folder because rename cannot cross file systems.
    const fs::path temporary = folder / "orvane-daemon.tmp";
    ORVANE_TRY(posix::write_file(temporary, running_bytes ? *running_bytes : std::string()));
    // Done before the rename, so the installed name never refers to a file that lacks its execute
    // permission.
    if (::chmod(temporary.c_str(), 0755) != 0) return support::os_error(errno);
    if (::rename(temporary.c_str(), installed.c_str()) != 0) return support::os_error(errno);
    return true;
}

// Writes the unit unless it already holds exactly `text`; true when it wrote.
Result<bool> place_unit(const fs::path& path, std::string_view text, bool create_folder) {
    // A unit that is missing or cannot be read falls through to the write, where a real problem
    // with the path shows up as an error.
    if (const auto current = posix::read_file(path); current && *current == text) return false;
    if (create_folder) {
        std::error_code code;
        fs::create_directories(path.parent_path(), code);
        if (code) return os_failure(code);
    }
    ORVANE_TRY(posix::write_file(path, text));
    return true;
}

// Without a user name loginctl acts on the caller. A failure is reported as false rather than as
// an error, since the service works without lingering until logout.
bool enable_linger() {
    posix::SubprocessRequest request;
    request.argv = {"loginctl", "enable-linger"};
    request.time_limit = kNoTimeLimit;
    const auto ran = posix::run_subprocess(request);
    return ran.ok() && ran->status.success();
}

// Reloads, enables and (re)starts the unit, then checks it came up. The
// per-user service also asks to outlive the login session; the result says
// whether that worked.
Result<bool> start_and_check(const System& system, std::string_view scope, const std::string& unit,
                             bool changed, std::string_view not_started) {
    // The reload comes first: systemd would otherwise go on using the unit text it had already
    // loaded.
    ORVANE_TRY(systemctl(scope, {"daemon-reload"}));
    ORVANE_TRY(systemctl(scope, {"enable", unit}));
    // Starting an active unit does nothing, so an unchanged installation drops no connections. A
    // new executable or unit text takes effect only through a restart, which also starts a unit
    // that was stopped.
    ORVANE_TRY(systemctl(scope, {changed ? "restart" : "start", unit}));
    // For the system scope the comparison is false, so loginctl is not run and the result is false
    // without meaning a failure.
    const bool lingering = scope == "--user" && enable_linger();
    // A successful start only says that the process was launched. With the default two seconds, a
    // daemon that fails after 0.1 s is still waiting out its RestartSec=5 when it is checked, so
    // it is found inactive.
    std::this_thread::sleep_for(system.settle);
    if (!systemctl(scope, {"is-active", "--quiet", unit}).ok())
        return fail(std::string(not_started));
    return lingering;
}

// Disables and removes a unit file when there is one.
Result<void> remove_unit(std::string_view scope, const std::string& unit, const fs::path& path) {
    // No unit file means nothing to do, which lets an uninstall be repeated, or run where nothing
    // was installed.
    if (!exists_at(path)) return {};
    // Must precede the unlink: systemctl needs the unit file to find which links to remove. --now
    // stops the service as well.
    ORVANE_TRY(systemctl(scope, {"disable", "--now", unit}));
    if (::unlink(path.c_str()) != 0) return support::os_error(errno);
    // Makes systemd forget the unit whose file has just gone.
    ORVANE_TRY(systemctl(scope, {"daemon-reload"}));
    return {};
}

Result<void> remove_folder(const fs::path& folder) {
    if (!exists_at(folder)) return {};
    std::error_code code;
    fs::remove_all(folder, code);
    if (code) return os_failure(code);
    return {};
}

std::string trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    // Text made only of blanks has no first character to keep and gives an empty string; the
    // subtraction below needs both ends to exist.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// The account that sudo was run from, unless it is root's own.
std::optional<std::string> sudo_account() {
    auto account = environment("SUDO_USER");
    // The name goes into a JSON file, so it must be valid UTF-8. Leaving out root keeps the first
    // accounts file from granting the root account to the node's owner.
    if (!account || !json::is_valid_utf8(*account) || *account == "root") return std::nullopt;
    return account;
}

}  // namespace

// Only the two callbacks are filled in; root, executable and settle keep the defaults declared in
// the struct.
System System::real() {
    System system;
    system.tailscale = [](const std::vector<std::string>& arguments) {
        return hosts::tailscale(arguments);
    };
    system.is_root = [] { return ::geteuid() == 0; };
    return system;
}

Result<void> systemctl(std::string_view scope, const std::vector<std::string>& arguments) {
    posix::SubprocessRequest request;
    request.argv = {"systemctl", std::string(scope)};
    request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
    request.time_limit = kNoTimeLimit;
    auto ran = posix::run_subprocess(request);
    // Failing to run the tool at all is told apart from a command that ran and exited with an
    // error, which is handled next.
    if (!ran.ok()) {
        return fail("cannot run systemctl (" + ran.error().message +
                    "); direct connections need systemd");
    }
    if (!ran->status.success()) {
        std::string words(scope);
        for (const auto& argument : arguments)
            words += " " + argument;
        // Reads like "systemctl --user enable orvane.service failed: ..." with the tool's error
        // output at the end; bytes that are not UTF-8 are replaced so the message stays valid
        // text.
        return fail("systemctl " + words + " failed: " + trimmed(json::lossy_utf8(ran->err)));
    }
    return {};
}

Result<fs::path> unit_path() {
    fs::path config;
    // An empty XDG_CONFIG_HOME counts as unset. HOME is consulted only then, so its absence is an
    // error only when nothing else names the folder.
    if (auto xdg = environment("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
        config = *xdg;
    } else if (auto home = environment("HOME")) {
        config = fs::path(*home) / ".config";
    } else {
        return fail("HOME is not set");
    }
    return config / "systemd" / "user" / kUserUnit;
}

// Follows Self.UserID into the User map and takes LoginName there. Each step checks the type it
// finds, so a missing or unexpected member gives none and the installer falls back to the
// commented example.
std::optional<std::string> owner_login(const System& system) {
    const auto output = system.tailscale({"status", "--json"});
    if (!output) return std::nullopt;
    auto status = json::parse(*output);
    if (!status.ok() || !status->is_object()) return std::nullopt;
    const json::Value* self = status->find("Self");
    if (self == nullptr || !self->is_object()) return std::nullopt;
    if (const json::Value* tags = self->find("Tags");
        tags && tags->is_array() && !tags->as_array().empty()) {
        return std::nullopt;  // a tagged node belongs to no person
    }
    const json::Value* user_id = self->find("UserID");
    if (user_id == nullptr || !user_id->is_u64()) return std::nullopt;
    const json::Value* users = status->find("User");
    if (users == nullptr || !users->is_object()) return std::nullopt;
    // JSON object keys are strings, so the numeric id is looked up by its decimal text: 12 finds
    // "12".
    const json::Value* user = users->find(std::to_string(user_id->as_u64()));
    if (user == nullptr || !user->is_object()) return std::nullopt;
    const json::Value* login = user->find("LoginName");
    if (login == nullptr || !login->is_string()) return std::nullopt;
    return login->as_string();
}

// With only one of the two values the commented example is written, which leaves "accounts" empty
// and so admits nobody. The text relies on comments and trailing commas and needs login::parse,
// not a strict JSON reader.
std::string accounts_file(const std::optional<std::string>& account,
                          const std::optional<std::string>& login) {
    std::string text =
        "// Which accounts each caller may use; see `orvane-daemon` docs (login server).\n"
        "// Principals: tailscale:<login>, tailscale:tag:<tag>, tailscale:*, tailscale:tag:*, "
        "identified, anonymous.\n"
        "// Edits apply to the next connection.\n"
        "{\n"
        "  \"version\": 1,\n"
        "  \"accounts\": {\n";
    const auto account_line = [](std::string_view name, std::string_view principal) {
        return "\"" + std::string(name) +
               "\": { \"principals\": [\"tailscale:" + std::string(principal) + "\"] },";
    };
    if (account && login) {
        text += "    " + account_line(*account, *login) + "\n";
    } else {
        text += "    // " + account_line("alice", "alice@example.com") + "\n";
    }
    text += "  },\n  \"defaults\": {\n";
    // Maps the caller's principal to the account, so a connection that names no account still gets
    // this one.
    if (account && login) text += "    \"tailscale:" + *login + "\": \"" + *account + "\",\n";
    text += "  },\n}\n";
    return text;
}

Result<std::string> install(const System& system) {
    const auto home = environment("HOME");
    if (!home) return fail("HOME is not set");
    const fs::path folder = fs::path(*home) / ".orvane" / "service";
    // The executable goes in before the unit that points to it, in a folder that only its owner
    // can enter.
    auto changed_result = place_executable(system, folder, 0700);
    if (!changed_result.ok()) return changed_result.error();
    bool changed = *changed_result;
    auto unit_result = unit_path();
    if (!unit_result.ok()) return unit_result.error();
    const fs::path unit = *unit_result;
    auto wrote_result = place_unit(unit, kUserUnitText, true);
    if (!wrote_result.ok()) return wrote_result.error();
    bool wrote = *wrote_result;
    changed = changed || wrote;
    auto lingering_result =
        start_and_check(system, "--user", kUserUnit, changed,
                        "the Orvane service did not start; see `journalctl --user "
                        "-u orvane` on the host (is Tailscale running?)");
    if (!lingering_result.ok()) return lingering_result.error();
    const bool lingering = *lingering_result;
    // Lingering decides only the wording: without it systemd stops the user's services at logout,
    // but the installation has still succeeded.
    if (lingering) return std::string("Direct connection is on: new tabs to this host skip SSH.");
    return std::string(
        "Direct connection is on until you log out of this host (`loginctl enable-linger` "
        "failed).");
}

Result<std::string> uninstall(const System& /*system*/) {
    auto unit_result = unit_path();
    if (!unit_result.ok()) return unit_result.error();
    const fs::path unit = *unit_result;
    // The service is stopped before its folder is deleted; if that fails, the folder stays and the
    // running daemon keeps its files.
    ORVANE_TRY(remove_unit("--user", kUserUnit, unit));
    const auto home = environment("HOME");
    if (!home) return fail("HOME is not set");
    ORVANE_TRY(remove_folder(fs::path(*home) / ".orvane" / "service"));
    return std::string("Direct connection is off: tabs to this host use SSH.");
}

Result<std::string> install_login_server(const System& system) {
    if (!system.is_root()) return fail(kNotRoot);
    auto changed_result = place_executable(system, under(system, "/usr/local/lib/orvane"), 0755);
    if (!changed_result.ok()) return changed_result.error();
    bool changed = *changed_result;

    std::string notice;
    const fs::path accounts = under(system, kAccountsPath);
    // An accounts file already in place is left untouched, so installing again to upgrade keeps
    // the administrator's edits.
    if (!exists_at(accounts)) {
        ORVANE_TRY(posix::make_folders(accounts.parent_path(), 0755));
        const auto account = sudo_account();
        const auto login = owner_login(system);
        // Created with its final mode: the file says who may log in as whom.
        ORVANE_TRY(posix::write_new_file(accounts, accounts_file(account, login), 0600));
        if (account && login) {
            notice = " " + *login + " gets the " + *account + " account; edit " + kAccountsPath +
                     " to change who gets what.";
        } else {
            notice = std::string(" Nobody may log in yet: add accounts to ") + kAccountsPath + ".";
        }
    }

    // Unlike the per-user folder, the system unit folder is not created here; without it the write
    // fails.
    auto wrote_result =
        place_unit(under(system, "/etc/systemd/system") / kLoginUnit, kLoginUnitText, false);
    if (!wrote_result.ok()) return wrote_result.error();
    bool wrote = *wrote_result;
    changed = changed || wrote;
    // The notice is added to the failure text too: the accounts file is already written, and a
    // second run would find it and say nothing about it. The lingering result has no meaning for
    // this scope and is dropped.
    ORVANE_TRY(start_and_check(system, "--system", kLoginUnit, changed,
                               "the login server did not start; see `journalctl -u "
                               "orvane-login-server`. If your own direct connection (systemctl "
                               "--user status orvane) holds port 7297, turn it off first with "
                               "the bolt button." +
                                   notice));
    return "The Orvane login server is running on tailnet port 7297." + notice +
           " For HTTPS, run: sudo tailscale serve --bg --https=443 unix:/run/orvane/serve.sock";
}

Result<std::string> uninstall_login_server(const System& system) {
    if (!system.is_root()) return fail(kNotRoot);
    ORVANE_TRY(
        remove_unit("--system", kLoginUnit, under(system, "/etc/systemd/system") / kLoginUnit));
    // Removes the executable's folder only. The accounts file lies outside it, so a later
    // installation finds the same permissions.
    ORVANE_TRY(remove_folder(under(system, "/usr/local/lib/orvane")));
    return std::string("The Orvane login server is removed; ") + kAccountsPath + " is kept.";
}

std::optional<int> run_subcommand(std::string_view name) {
    // A placeholder, as the result needs a value from the start; each known name overwrites it and
    // an unknown one returns before it is read.
    Result<std::string> outcome = fail("");
    if (name == "install-service") {
        outcome = install();
    } else if (name == "uninstall-service") {
        outcome = uninstall();
    } else if (name == "install-login-server") {
        outcome = install_login_server();
    } else if (name == "uninstall-login-server") {
        outcome = uninstall_login_server();
    } else {
        return std::nullopt;
    }
    // Success and failure both print to standard output; only the exit status, 0 or 1, tells them
    // apart.
    const std::string& message = outcome.ok() ? *outcome : outcome.error().message;
    std::fputs((message + "\n").c_str(), stdout);
    std::fflush(stdout);
    return outcome.ok() ? 0 : 1;
}

}  // namespace service
