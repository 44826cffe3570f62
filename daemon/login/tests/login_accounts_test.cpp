// The accounts file: its cleaning passes, decoding with line numbers kept
// through comments, the installer's first file, and the load errors.
#include "daemon/login/login_accounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "daemon/login/service.h"
#include "daemon/tests/daemon_harness.h"

namespace {

namespace fs = std::filesystem;
using login::Account;
using login::Accounts;

// Runs the two cleaning passes separately, so each row also shows what a pass must leave for the
// other one.
TEST(LoginScan, CleansCommentsAndTrailingCommasOutsideStrings) {
    struct Case {
        const char* name;
        std::string input;
        // True runs the pass that removes comments, false the one that removes trailing commas.
        bool comments;
        std::string expected;
    };
    const Case cases[] = {
        {"line comment leaves its line feed", "a // x, y\nb // end", true, "a \nb \n"},
        {"block comment becomes a space", "a/* x\ny */b", true, "a b"},
        {"slash right after the opening mark does not close", "a/*/ x */b", true, "a b"},
        {"unterminated block comment runs to the end", "a /* x\n}", true, "a  "},
        {"other slashes stay, also the last", "1/2 /", true, "1/2 /"},
        {"a slash before a string", "/\"//\"", true, "/\"//\""},
        {"comment marks inside strings", R"({"a": "x // y /* z */"})", true,
         R"({"a": "x // y /* z */"})"},
        {"escaped quote then slashes", R"("q\"//" // c)", true, "\"q\\\"//\" \n"},
        {"text ends inside a string", "\"abc // d", true, "\"abc // d"},
        {"commas are plain in the comment pass", "[1,]", true, "[1,]"},
        {"comma before a closing bracket", "[1,]", false, "[1]"},
        {"comma and white space before a brace", "{\"a\": 1 ,\n\t}", false, "{\"a\": 1 \n\t}"},
        {"no-break space is white space", "[1,\u00a0]", false, "[1\u00a0]"},
        {"comma before more", "[1, 2]", false, "[1, 2]"},
        {"comma at the very end stays", "{}, \n", false, "{}, \n"},
        {"comma inside a string stays", R"(["a,]"])", false, R"(["a,]"])"},
        {"slashes are plain in the comma pass", "[1,//x\n]", false, "[1,//x\n]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(login::scan(c.input, c.comments), c.expected) << c.name;
}

TEST(LoginParse, DecodesTheDialect) {
    // Shared by two rows: the installer's file and a handwritten one with comments and commas
    // everywhere must decode to the same value.
    const Accounts alice{{{"alice", Account{{"tailscale:alice@example.com"}}}},
                         {{"tailscale:alice@example.com", "alice"}}};
    struct Case {
        const char* name;
        std::string text;
        Accounts expected;
    };
    // The row with a comma, a line comment and then the brace depends on the order of the passes:
    // once "// c" is gone only white space separates the comma from the brace, so the comma can be
    // dropped. Repeats are treated differently by member: a second "a" account replaces the first,
    // while both "p" defaults survive, since their order matters when an account is chosen.
    const Case cases[] = {
        {"empty object", "{}", {}},
        {"version only", R"({"version": 1})", {}},
        {"the installer's file with an account",
         service::accounts_file("alice", "alice@example.com"), alice},
        {"the installer's file without one",
         service::accounts_file(std::nullopt, std::nullopt),
         {}},
        {"comments and trailing commas everywhere",
         "/* head */ {\n"
         "  \"accounts\": {\n"
         "    \"alice\": { \"principals\": [\"tailscale:alice@example.com\", ], }, // me\n"
         "  },\n"
         "  \"defaults\": { \"tailscale:alice@example.com\": \"alice\", /* last */ },\n"
         "  \"version\": 1, // ignored\n"
         "}\n",
         alice},
        {"comma, line comment, then the brace", "{\"version\": 1, // c\n}", {}},
        {"later account entry replaces the earlier",
         R"({"accounts": {"a": {"principals": ["x"]}, "a": {"principals": ["y"]}}})",
         {{{"a", Account{{"y"}}}}, {}}},
        {"repeated defaults stay in file order",
         R"({"defaults": {"p": "b", "q": "c", "p": "a"}})",
         {{}, {{"p", "b"}, {"q", "c"}, {"p", "a"}}}},
        {"entry without principals; other members ignored",
         R"({"accounts": {"*": {"note": "any"}}, "extra": [1]})",
         {{{"*", Account{}}}, {}}},
    };
    for (const auto& c : cases) {
        auto parsed = login::parse(c.text, "/etc/orvane/accounts.jsonc");
        // Stops at a failed parse, because the next line dereferences the result.
        ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.message();
        EXPECT_EQ(*parsed, c.expected) << c.name;
    }
}

TEST(LoginParse, ErrorsNameTheFileAndTheLineInIt) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[]", "invalid type: sequence, expected struct Accounts at line 1 column 0"},
        {"// one\n/* two */\n{\n  \"defaults\": 5\n}",
         "invalid type: integer `5`, expected a map from principal to account at line 4 column 15"},
        {R"({"accounts": {"a": 1}})",
         "invalid type: integer `1`, expected struct Account at line 1 column 20"},
        {R"({"defaults": {"p": 1}})",
         "invalid type: integer `1`, expected a string at line 1 column 20"},
        {R"({"accounts": {"a": {"principals": "x"}}})",
         "invalid type: string \"x\", expected a sequence at line 1 column 37"},
        {R"({"accounts": {"a": {"principals": [1]}}})",
         "invalid type: integer `1`, expected a string at line 1 column 36"},
        {R"({"accounts": {}, "accounts": {}})", "duplicate field `accounts` at line 1 column 27"},
        {R"({"defaults": {}, "defaults": {}})", "duplicate field `defaults` at line 1 column 27"},
        {R"({"accounts": {"a": {"principals": [], "principals": []}}})",
         "duplicate field `principals` at line 1 column 50"},
        {"{ /* open\n}", "EOF while parsing an object at line 1 column 3"},
        {"{}, ", "trailing characters at line 1 column 3"},
    };
    // The path contains a space to show that it goes into the message as it is, without quotes or
    // escapes.
    for (const auto& c : cases)
        EXPECT_EQ(login::parse(c.text, "/srv/acc ounts.jsonc").message(),
                  "bad /srv/acc ounts.jsonc: " + c.error)
            << c.text;
}

// One path is loaded again after each rewrite, so an answer remembered from an earlier load would
// fail the next expectation.
TEST(LoginLoad, ReadsTheFileEachTimeAndNamesItInErrors) {
    harness::TempDir dir;
    const std::string path = (dir.path() / "accounts.jsonc").string();
    EXPECT_EQ(login::load(path).message(),
              "cannot read " + path + ": No such file or directory (os error 2)");
    // The byte 0xff occurs in no valid UTF-8 text. The error says "cannot read", not "bad", so the
    // encoding is checked before any parsing.
    std::ofstream(path) << "{\"accounts\": {\"\xff\": {}}}";
    EXPECT_EQ(login::load(path).message(),
              "cannot read " + path + ": stream did not contain valid UTF-8");
    // An empty file can be read but not parsed, so it moves on to the "bad" group of messages.
    std::ofstream(path, std::ios::trunc) << "";
    EXPECT_EQ(login::load(path).message(),
              "bad " + path + ": EOF while parsing a value at line 1 column 0");
    // The comma before the last brace shows that load goes through the same cleaning passes as
    // parse.
    std::ofstream(path, std::ios::trunc) << R"({"defaults": {"identified": "bob"},})";
    auto loaded = login::load(path);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(loaded->defaults, (login::Ordered{{"identified", "bob"}}));
    // A directory gets the system's own error text, unlike the FIFO and the device in the next
    // test.
    EXPECT_EQ(login::load(dir.path().string()).message(),
              "cannot read " + dir.path().string() + ": Is a directory (os error 21)");
}

// Only a regular file is read: a FIFO would wait for a writer and a device
// might never end. Each is refused at once, naming what it is.
TEST(LoginLoad, RefusesAnythingButARegularFile) {
    harness::TempDir dir;
    const std::string fifo = (dir.path() / "fifo").string();
    // Nothing ever opens the other end, so an ordinary blocking open for reading would hang the
    // test here instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string why;
    } cases[] = {
        {fifo, "it is a FIFO, not a regular file"},
        {"/dev/zero", "it is a character device, not a regular file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(login::load(c.path).message(), "cannot read " + c.path + ": " + c.why);
}

// Whoever may write the file chooses who a network caller becomes: a file
// that group or others may write is refused, whatever it says, and the
// reason names the mode.
TEST(LoginLoad, RefusesAFileThatGroupOrOthersMayWrite) {
    harness::TempDir dir;
    const std::string path = (dir.path() / "accounts.jsonc").string();
    // The content is valid and stays the same for all modes, so only the permission bits can
    // decide the outcome.
    std::ofstream(path) << R"({"defaults": {"identified": "root"}})";
    struct Case {
        mode_t mode;
        std::string error;  // empty: loads
    };
    // 0620 and 0602 set a single write bit each, for group and for others, so a check that missed
    // either would show. 0644 proves that being readable by everyone is no reason to refuse.
    const Case cases[] = {
        {0666, "group or others may write it (mode 0666)"},
        {0620, "group or others may write it (mode 0620)"},
        {0602, "group or others may write it (mode 0602)"},
        {0644, ""},
        {0600, ""},
        {0400, ""},
    };
    for (const Case& c : cases) {
        // Set explicitly for each case because the mode at creation depends on the umask, while
        // chmod applies the bits as given.
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const auto loaded = login::load(path);
        if (c.error.empty())
            EXPECT_TRUE(loaded.ok()) << std::oct << c.mode << ": " << loaded.message();
        else
            EXPECT_EQ(loaded.message(), "cannot read " + path + ": " + c.error) << std::oct << c.mode;
    }
}

TEST(LoginLoad, RefusesAFileOfAnotherOwner) {
    // Giving a file away needs root, so for other users the test is skipped rather than failed.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another account";
    harness::TempDir dir;
    const std::string path = (dir.path() / "accounts.jsonc").string();
    std::ofstream(path) << "{}";
    // A mode that the previous test accepts, which leaves the owner as the only ground for
    // refusal.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    // The number need not belong to a real account: chown takes any uid, and the message prints
    // the uid, not a name.
    ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
    EXPECT_EQ(login::load(path).message(),
              "cannot read " + path +
                  ": it belongs to uid 4242; only root or the login server's user may own it");
    // Root's own file in another's group, read-only for the group: fine.
    ASSERT_EQ(::chown(path.c_str(), 0, 4242), 0);
    // The group is still 4242 here, so this passes only if the owner alone is compared.
    EXPECT_TRUE(login::load(path).ok());
}

}  // namespace
