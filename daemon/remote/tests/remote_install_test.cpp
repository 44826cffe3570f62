// Copying the build to a far host and switching its service, with ssh
// replaced by a stand-in that runs the far command here, in a home of the
// test's own, with a chosen `uname -sm` answer and an optional cut of what
// it carries to the far command.
#include "daemon/remote/remote_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "daemon/remote/remote_build.h"
#include "support/posix/files.h"

namespace {

namespace fs = std::filesystem;

// The whole far host lives in folder_: `far` is its home, `bin` comes first on its PATH, and
// `runs` gets a line for each ssh run. The ssh script looks for the files `cut` and `hang` each
// time it starts, so a test changes the host's behaviour by creating or removing them between
// calls.
class RemoteInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvane-install-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        fs::create_directories(folder_ / "far");
        fs::create_directories(folder_ / "bin");
        // The fake uname prints a file instead of fixed text, so a test changes the host's answer
        // by rewriting that file.
        std::ofstream(folder_ / "bin" / "uname")
            << "#!/bin/sh\ncat '" << (folder_ / "uname").string() << "'\n";
        ::chmod((folder_ / "bin" / "uname").c_str(), 0755);
        std::ofstream(folder_ / "uname") << "Linux x86_64\n";
        // The empty loop leaves the last argument, the far command, in $last. The run is logged
        // before anything else, so a hanging run is counted too. With `cut` present only the first
        // 1000 bytes of input reach the command, and `exit $?` passes on that command's status.
        // The two execs replace the script's shell, so a signal sent to the child reaches the
        // sleep or the far command's shell directly.
        std::ofstream(folder_ / "ssh")
            << "#!/bin/sh\n"
               "echo run >> '"
            << (folder_ / "runs").string()
            << "'\n"
               "for last in \"$@\"; do :; done\n"
               "export HOME='"
            << (folder_ / "far").string() << "' PATH='" << (folder_ / "bin").string()
            << ":/usr/bin:/bin'\n"
               "if [ -e '"
            << (folder_ / "cut").string()
            << "' ]; then head -c 1000 | sh -c \"$last\"; exit $?; fi\n"
               "if [ -e '"
            << (folder_ / "hang").string()
            << "' ]; then exec sleep 600; fi\n"
               "exec sh -c \"$last\"\n";
        ::chmod((folder_ / "ssh").c_str(), 0755);
        ::setenv("ORVANE_SSH", (folder_ / "ssh").c_str(), 1);

        build_ = folder_ / "builds" / "x86_64-unknown-linux-musl" / "orvane-daemon";
        fs::create_directories(build_.parent_path());
        // The build is a shell script, so the far side can really run it: install-service succeeds
        // with padded text, and any other subcommand prints a message and exits with 4. The 5000
        // padding bytes sit in a comment, which keeps the script valid while making it longer than
        // the 1000 bytes a cut lets through.
        std::ofstream(build_) << "#!/bin/sh\n"
                                 "case \"$1\" in\n"
                                 "  install-service) echo '  switched on ' ;;\n"
                                 "  *) echo 'cannot switch off'; exit 4 ;;\n"
                                 "esac\n"
                              << "# " << std::string(5000, 'p') << "\n";
        ::chmod(build_.c_str(), 0755);
        ::setenv("ORVANE_REMOTE_BINARIES", (folder_ / "builds").c_str(), 1);
    }
    // Environment variables belong to the whole process, so leaving them set would point later
    // tests at a deleted folder.
    void TearDown() override {
        ::unsetenv("ORVANE_SSH");
        ::unsetenv("ORVANE_REMOTE_BINARIES");
        fs::remove_all(folder_);
    }

    // Hashing this large test program takes a while: once for all tests.
    static void SetUpTestSuite() { id_ = remote::build_id(); }
    fs::path install_dir() const { return folder_ / "far" / ".orvane" / id_; }
    // A missing folder and an empty one both give an empty list. Directory order is unspecified,
    // hence the sort before tests compare names.
    std::vector<std::string> installed() const {
        std::vector<std::string> names;
        if (!fs::exists(install_dir())) return names;
        for (const auto& entry : fs::directory_iterator(install_dir()))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Counts lines in the log; without a log, because ssh never ran, the result is 0.
    std::size_t runs() const {
        const auto text = posix::read_file(folder_ / "runs");
        return text ? static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) : 0;
    }

    const std::vector<std::string> destination_ = {"--", "dev@far.example"};
    static inline std::string id_;
    fs::path folder_;
    fs::path build_;
};

TEST_F(RemoteInstall, AnUploadIsCheckedBeforeItIsMovedIntoPlace) {
    ASSERT_TRUE(remote::upload(destination_, id_, build_));
    // Comparing the full listing also shows that no temporary file stays beside the finished
    // binary.
    EXPECT_EQ(installed(), std::vector<std::string>{"orvane-daemon"});
    EXPECT_EQ(posix::read_file(install_dir() / "orvane-daemon"), posix::read_file(build_));
    struct stat st {};
    ASSERT_EQ(::stat(install_dir().c_str(), &st), 0);
    // The mask keeps the permission bits and the setuid, setgid and sticky bits, and drops the
    // file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((install_dir() / "orvane-daemon").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    // A stream cut short on its way: nothing is left, the good copy stays.
    std::ofstream(folder_ / "cut").close();
    // The local build now differs from the installed one, so the upload really has new content to
    // deliver when the cut makes it fail.
    std::ofstream(build_, std::ios::app) << "# a newer build\n";
    EXPECT_FALSE(remote::upload(destination_, id_, build_));
    EXPECT_EQ(installed(), std::vector<std::string>{"orvane-daemon"});
    // With the good copy gone, an empty listing proves that the failed upload left neither a
    // partial binary nor its temporary file.
    fs::remove(install_dir() / "orvane-daemon");
    EXPECT_FALSE(remote::upload(destination_, id_, build_));
    EXPECT_EQ(installed(), std::vector<std::string>{});
}

TEST_F(RemoteInstall, ConcurrentUploadsLeaveOneGoodBinary) {
    std::vector<std::future<bool>> uploads;
    // The async policy starts each upload on its own thread. Under the default policy they could
    // be deferred and run one after another inside get(), and nothing would overlap.
    for (int i = 0; i < 6; ++i)
        uploads.push_back(std::async(std::launch::async,
                                     [&] { return remote::upload(destination_, id_, build_); }));
    for (auto& upload : uploads)
        EXPECT_TRUE(upload.get());
    EXPECT_EQ(installed(), std::vector<std::string>{"orvane-daemon"});
    EXPECT_EQ(posix::read_file(install_dir() / "orvane-daemon"), posix::read_file(build_));
}

TEST_F(RemoteInstall, TheServiceSwitchUploadsWhenTheHostLacksTheBuild) {
    auto on = remote::service(destination_, true);
    ASSERT_TRUE(on.ok()) << on.message();
    // The build printed this with spaces around it and a newline, so the result has been trimmed.
    EXPECT_EQ(*on, "switched on");
    EXPECT_EQ(runs(), 3u) << "marker, upload, subcommand";

    auto off = remote::service(destination_, false);
    // The build exits with 4 after printing its reason on standard output; that text, not the
    // status, becomes the error message.
    ASSERT_FALSE(off.ok());
    EXPECT_EQ(off.message(), "cannot switch off");
    EXPECT_EQ(runs(), 4u) << "the build is there: one run";
}

TEST_F(RemoteInstall, TheServiceSwitchFailsInThePersonsWords) {
    struct Case {
        const char* name;
        const char* uname;
        // False creates the `cut` file, so the upload's input stops after 1000 bytes and the
        // install fails its check.
        bool builds;
        std::string message;
    };
    const Case cases[] = {
        {"a macOS host", "Darwin arm64", true, "No Orvane daemon build for Darwin arm64"},
        {"no build for the target", "Linux aarch64", true,
         "No Orvane daemon build for Linux aarch64"},
        {"an upload that never starts", "Linux x86_64", false,
         "Installing the Orvane daemon on the host failed"},
    };
    for (const Case& c : cases) {
        std::ofstream(folder_ / "uname", std::ios::trunc) << c.uname << "\n";
        if (!c.builds) std::ofstream(folder_ / "cut").close();
        auto result = remote::service(destination_, true);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.message(), c.message) << c.name;
        // Removing a file that is not there is no error, so the cases that made no cut can pass
        // through here as well.
        fs::remove(folder_ / "cut");
    }
    ::setenv("ORVANE_SSH", (folder_ / "missing-ssh").c_str(), 1);
    // With no program to start, the system's own error text is reported behind "cannot run ssh: ".
    auto result = remote::service(destination_, true);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "cannot run ssh: No such file or directory (os error 2)");
}

// ssh is waited for; only a wedged one meets the bound, and says so
// rather than reporting the kill that ended it.
TEST_F(RemoteInstall, AnSshThatNeverEndsTimesOutInItsOwnWords) {
    EXPECT_GE(remote::kServiceLimit, std::chrono::minutes(5));
    std::ofstream(folder_ / "hang").close();
    auto result = remote::service(destination_, true, std::chrono::seconds(1));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "SSH to the host timed out after 1 s");
    // The hung run was logged before it slept, and no upload or subcommand followed it.
    EXPECT_EQ(runs(), 1u);
}

TEST(RemoteInstallText, ExitStatuses) {
    // The values are, in order: ended by a signal, exit code, signal number, core dumped. The
    // first decides which number is reported, and leaving out the last adds no core note.
    EXPECT_EQ(remote::exit_status_text({false, 255, 0}), "exit status: 255");
    EXPECT_EQ(remote::exit_status_text({true, 0, 9}), "signal: 9 (SIGKILL)");
    EXPECT_EQ(remote::exit_status_text({true, 0, 11, true}), "signal: 11 (SIGSEGV) (core dumped)");
    EXPECT_EQ(remote::exit_status_text({true, 0, 6, false}), "signal: 6 (SIGABRT)");
}

}  // namespace
