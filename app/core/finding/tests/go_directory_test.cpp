#include "app/core/finding/go_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/core/finding/shell_quote.h"

namespace app {
namespace {

TEST(ShellQuotedPath, QuotesWhatAShellWouldReadOtherwise) {
    const struct {
        const char* path;
        const char* quoted;
    } cases[] = {
        {"/usr/local/bin", "/usr/local/bin"},
        {"~", "~"},
        {"~/", "~/"},
        {"", ""},
        {"Caf\u00e9/\u65e5\u672c\u8a9e/\u0645\u0631\u062d\u0628\u0627", "Caf\u00e9/\u65e5\u672c\u8a9e/\u0645\u0631\u062d\u0628\u0627"},
        {"a+b@c%d,e:f=g_h-i.j", "a+b@c%d,e:f=g_h-i.j"},
        {"~/My Work", "~/'My Work'"},
        {"/tmp/a b", "'/tmp/a b'"},
        {"it's", "'it'\\''s'"},
        {"~user/x", "'~user/x'"},
        {"~/a$b", "~/'a$b'"},
        {"~~", "'~~'"},
        {"a;rm -rf ~", "'a;rm -rf ~'"},
        {"$(reboot)", "'$(reboot)'"},
        {"a\nb", "'a\nb'"},
        {"\xff", "'\xff'"},  // not UTF-8: quoted, never taken for a letter
    };
    for (const auto& c : cases) EXPECT_EQ(shellQuotedPath(c.path), c.quoted) << c.path;
}

TEST(ShellQuotedPath, ControlCharactersAreFound) {
    const struct {
        std::string text;
        bool control;
    } cases[] = {
        {"/tmp/plain dir", false},
        {"\u00e9t\u00e9", false},
        {"a\tb", true},
        {"a\x1b[31m", true},
        {"a\x7f", true},
        {"a\u0085b", true},  // C1 next line
        {"a\u009bb", true},  // C1 CSI
        {"a\u00a0b", false},
        {std::string("a\0b", 3), true},
        {"\xc2", true},  // truncated UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(hasControlCharacters(c.text), c.control) << c.text;
}

class GoDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home = std::filesystem::temp_directory_path() / ("go-dir-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home / "src");
        std::filesystem::create_directories(home / "My Work");
        std::filesystem::create_directories(home / "a\x1b[2Jb");
        std::ofstream(home / "file.txt") << "x";
    }
    void TearDown() override { std::filesystem::remove_all(home); }
    std::filesystem::path home;
};

TEST_F(GoDirectoryTest, TypesACdIntoAShellOrOpensATab) {
    const std::string h = home.string();
    using A = GoDirectory::Action;
    const struct {
        std::string path;
        bool remote;
        bool shell;
        GoDirectory expected;
    } cases[] = {
        {"~/src", false, true, {A::type, "\x05\x15" "cd ~/src\r"}},
        {h + "/src", false, true, {A::type, "\x05\x15" "cd ~/src\r"}},
        {h + "/My Work", false, true, {A::type, "\x05\x15" "cd ~/'My Work'\r"}},
        {"~/src", false, false, {A::newTab, h + "/src"}},
        {"~/file.txt", false, true, {A::refuse, kChooseExistingDirectory}},
        {"~/nowhere", false, false, {A::refuse, kChooseExistingDirectory}},
        // Escape sequences are never typed: the directory opens in a new tab.
        {h + "/a\x1b[2Jb", false, true, {A::newTab, h + "/a\x1b[2Jb"}},
        // A remote path is passed on as typed, whatever the local disk holds.
        {"~/My Work", true, false, {A::newTab, "~/My Work"}},
        {"~/My Work", true, true, {A::type, "\x05\x15" "cd ~/'My Work'\r"}},
        {"/srv/x\ny", true, true, {A::newTab, "/srv/x\ny"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(planGoDirectory(c.path, c.remote, h, c.shell), c.expected) << c.path;
    }
}

TEST(GoDirectory, TildeAndKnownShells) {
    EXPECT_EQ(expandTilde("~", "/home/ada"), "/home/ada");
    EXPECT_EQ(expandTilde("~/x", "/home/ada"), "/home/ada/x");
    EXPECT_EQ(expandTilde("~root/x", "/home/ada"), "/root/x");
    EXPECT_EQ(expandTilde("~no-such-user-here/x", "/home/ada"), "~no-such-user-here/x");
    EXPECT_EQ(expandTilde("/a/~", "/home/ada"), "/a/~");
    EXPECT_EQ(abbreviateTilde("/home/ada", "/home/ada"), "~");
    EXPECT_EQ(abbreviateTilde("/home/ada/src", "/home/ada"), "~/src");
    EXPECT_EQ(abbreviateTilde("/home/adam", "/home/ada"), "/home/adam");
    for (const char* s : {"bash", "zsh", "sh", "dash"}) EXPECT_TRUE(isKnownShell(s)) << s;
    for (const char* s : {"vim", "claude", "python3", "", "bashful"}) EXPECT_FALSE(isKnownShell(s)) << s;
}

}  // namespace
}  // namespace app
