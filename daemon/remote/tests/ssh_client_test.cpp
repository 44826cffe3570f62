// The ssh batch run, with ORVANE_SSH naming a stand-in that logs its
// arguments and environment and then runs the remote command the way the far
// login shell does ("$SHELL -c <command>").
#include "daemon/remote/ssh_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

class SshClient : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvane-ssh-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        fake_ = folder_ / "ssh";
        std::ofstream(fake_) << "#!/bin/sh\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                             << (folder_ / "args").string()
                             << "'\n"
                                "env | grep -c '^ORVANE_SOCKET=' > '"
                             << (folder_ / "socket").string()
                             << "'\n"
                                "for last in \"$@\"; do :; done\n"
                                "exec sh -c \"$last\"\n";
        ::chmod(fake_.c_str(), 0755);
        // A value set before the test is kept so that TearDown can put it back; an empty old_
        // means the variable was unset and has to be unset again.
        if (const char* old = std::getenv("ORVANE_SSH")) old_ = old;
        ::setenv("ORVANE_SSH", fake_.c_str(), 1);
        ::setenv("ORVANE_SOCKET", "/tmp/not-for-the-far-side.sock", 1);
    }
    void TearDown() override {
        if (old_)
            ::setenv("ORVANE_SSH", old_->c_str(), 1);
        else
            ::unsetenv("ORVANE_SSH");
        ::unsetenv("ORVANE_SOCKET");
        fs::remove_all(folder_);
    }

    // A record that was never written reads as an empty string.
    std::string text(const char* name) const {
        std::ifstream in(folder_ / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path folder_;
    fs::path fake_;
    std::optional<std::string> old_;
};

TEST_F(SshClient, ProgramFromTheEnvironment) {
    EXPECT_EQ(remote::ssh_program(), fake_.string());
    ::unsetenv("ORVANE_SSH");
    EXPECT_EQ(remote::ssh_program(), "/usr/bin/ssh");
    ::setenv("ORVANE_SSH", "/usr/bin/\xff", 1);
    // The byte 0xff never occurs in UTF-8, and a value that is not valid UTF-8 is treated like an
    // unset one.
    EXPECT_EQ(remote::ssh_program(), "/usr/bin/ssh");
}

TEST_F(SshClient, BatchRunCarriesStreamsAndTheScriptUnchanged) {
    const std::vector<std::string> destination = {"-p", "2222", "--", "dev@build.example"};
    // The script mixes both kinds of quote, a backslash and a variable, which are the characters a
    // second shell would change if the quoting were wrong.
    const std::string script = "read line; printf '%s|%s\\n' \"$line\" \"it's\"";
    auto child = remote::ssh(destination, script);
    ASSERT_TRUE(child.ok()) << child.message();
    ASSERT_EQ(::write(child->in().get(), "hello\n", 6), 6);
    child->in().reset();
    std::string out;
    char buf[256];
    // Reading to the end of the output before waiting means the child cannot block on a full pipe.
    // The loop stops on a read error as well as at the end.
    for (ssize_t n; (n = ::read(child->out().get(), buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    auto ended = child->wait_within(std::chrono::seconds(20));
    ASSERT_TRUE(ended.ok());
    EXPECT_TRUE(ended->status.success());
    EXPECT_EQ(out, "hello|it's\n");
    // The fixed options come first, then the destination as given, then the script as a single
    // argument. Inside single quotes each ' is written as '\'', which closes the quote, adds an
    // escaped quote and opens it again, so it's becomes it'\''s.
    EXPECT_EQ(text("args"),
              "-T\n-o\nBatchMode=yes\n-o\nConnectTimeout=10\n-o\nServerAliveInterval=15\n-o\n"
              "ServerAliveCountMax=3\n-p\n2222\n--\ndev@build.example\n"
              "sh -c 'read line; printf '\\''%s|%s\\n'\\'' \"$line\" \"it'\\''s\"'\n");
    // SetUp put ORVANE_SOCKET into this process's environment, so a count of 0 means it was taken
    // out for the child.
    EXPECT_EQ(text("socket"), "0\n");
}

TEST_F(SshClient, AProgramThatCannotStart) {
    ::setenv("ORVANE_SSH", (folder_ / "missing").c_str(), 1);
    auto child = remote::ssh({"--", "h"}, "true");
    ASSERT_FALSE(child.ok());
    // This is the bare system error; the install tests see the same text behind "cannot run ssh:
    // ".
    EXPECT_EQ(child.message(), "No such file or directory (os error 2)");
}

}  // namespace
