#include "app/core/finding/directory_completion.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace app {
namespace {
namespace fs = std::filesystem;

TEST(DirectoryCompletion, TypedTextNamesAFolderAndAFilter) {
    const std::string home = "/home/ann";
    struct SplitCase {
        std::string text;
        bool remote;
        DirectoryQuery query;
    };
    const std::vector<SplitCase> cases{
        {"", false, {"/home/ann", ""}},     {"  ", true, {"~/", ""}},
        {"~/", false, {"/home/ann/", ""}},  {"/", false, {"/", ""}},
        {"/us", false, {"/", "us"}},        {"/usr/", false, {"/usr/", ""}},
        {"/usr/lo", false, {"/usr", "lo"}}, {"proj", false, {"/", "proj"}},
        {"~", false, {"/home", "ann"}},     {"~/src", true, {"~", "src"}},
        {"~/src/", true, {"~/src/", ""}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(splitDirectoryText(c.text, c.remote, home), c.query) << c.text;
}

TEST(DirectoryCompletion, RowsPutFoldersAndExactNamesFirstInFileManagerOrder) {
    const std::vector<DirectoryEntry> entries{
        {"mydocs", false}, {"Documents", true}, {"work10", true}, {"work2", true},
        {"doc", false},    {"Doc", true},       {"other", true}};
    std::vector<std::string> names;
    for (const auto& c : directoryCandidates("/home/ann", "DOC", entries))
        names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Doc", "Documents", "doc", "mydocs"}));

    names.clear();
    const auto all = directoryCandidates("/", "", entries);
    for (const auto& c : all)
        names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Doc", "Documents", "other", "work2", "work10",
                                               "doc", "mydocs"}));
    EXPECT_EQ(all[0].path, "/Doc");
    EXPECT_EQ(all[0].id, "/Doc");

    std::vector<DirectoryEntry> many;
    for (int i = 0; i < 40; ++i)
        many.push_back({"d" + std::to_string(i), true});
    EXPECT_EQ(directoryCandidates("/x", "", many).size(), 12u);
    EXPECT_EQ(directoryCandidates("/x", "", many)[0].path, "/x/d0");

    EXPECT_EQ(completedDirectoryText("/home/ann/src", false, "/home/ann"), "~/src/");
    EXPECT_EQ(completedDirectoryText("/usr/lib", false, "/home/ann"), "/usr/lib/");
    EXPECT_EQ(completedDirectoryText("~/src", true, "/home/ann"), "~/src/");
}

TEST(DirectoryCompletion, LocalListingSkipsHiddenNamesAndKeepsItsBound) {
    const fs::path dir = fs::temp_directory_path() / ("orvane-dirs-" + std::to_string(::getpid()));
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / ".hidden");
    std::ofstream(dir / "file.txt") << "x";
    std::atomic<bool> cancelled{false};
    auto entries = listLocalDirectory(dir.string(), cancelled);
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
    EXPECT_EQ(entries, (std::vector<DirectoryEntry>{{"file.txt", false}, {"sub", true}}));
    EXPECT_EQ(listLocalDirectory(dir.string(), cancelled, 1).size(), 1u);
    EXPECT_TRUE(listLocalDirectory((dir / "missing").string(), cancelled).empty());
    EXPECT_TRUE(listLocalDirectory((dir / "file.txt").string(), cancelled).empty());
    fs::remove_all(dir);
}

TEST(DirectoryCompletion, RemoteArgumentsAndListingLines) {
    const RemoteHost plain{"1", "dev", "devbox", std::nullopt, 22};
    const RemoteHost withUser{"2", "dev", "devbox", "ops", 23};
    EXPECT_EQ(remoteListingArguments(plain),
              (std::vector<std::string>{"/usr/bin/ssh", "-T", "-o", "BatchMode=yes", "-o",
                                        "ConnectTimeout=5", "--", "devbox", kRemoteListCommand}));
    EXPECT_EQ(
        remoteListingArguments(withUser),
        (std::vector<std::string>{"/usr/bin/ssh", "-p", "23", "-T", "-o", "BatchMode=yes", "-o",
                                  "ConnectTimeout=5", "--", "ops@devbox", kRemoteListCommand}));
    EXPECT_EQ(std::string(kRemoteListCommand).size(), 78u);
    EXPECT_EQ(parseRemoteListing("src/\n\nnotes.txt\nbin/\n"),
              (std::vector<DirectoryEntry>{{"src", true}, {"notes.txt", false}, {"bin", true}}));
    EXPECT_EQ(parseRemoteListing("a\nb\nc\n", 2).size(), 2u);
}

// A stand-in for ssh: a script that runs the remote command itself (through
// a local sh), or hangs; the listing runs it as it would run ssh.
fs::path fakeSsh(const fs::path& dir, const std::string& body) {
    const fs::path script = dir / "ssh";
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

TEST(DirectoryCompletion, RemoteListingRunsTheCommandAndIsKilledAtItsLimit) {
    const fs::path dir = fs::temp_directory_path() / ("orvane-ssh-" + std::to_string(::getpid()));
    fs::create_directories(dir / "tree" / "src");
    std::ofstream(dir / "tree" / "notes.txt") << "x";
    // The last argument is the remote command; run it here as the host would.
    const fs::path runs = fakeSsh(dir, "for last; do :; done; eval \"$last\"");
    std::atomic<bool> cancelled{false};
    const RemoteHost host{"1", "dev", "devbox", std::nullopt, 22};
    auto entries = listRemoteDirectory((dir / "tree").string(), host, cancelled,
                                       std::chrono::seconds(10), runs.string());
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
    EXPECT_EQ(entries, (std::vector<DirectoryEntry>{{"notes.txt", false}, {"src", true}}));
    // A folder that cannot be entered makes a non-zero exit: no entries.
    EXPECT_TRUE(listRemoteDirectory((dir / "none").string(), host, cancelled,
                                    std::chrono::seconds(10), runs.string())
                    .empty());
    // A folder text with a line break never reaches the host.
    EXPECT_TRUE(listRemoteDirectory("/tmp\nrm -rf x", host, cancelled, std::chrono::seconds(10),
                                    runs.string())
                    .empty());

    // A host that never answers: killed with its group at the limit; the
    // child it started goes too.
    const fs::path pidFile = dir / "sleeper.pid";
    const fs::path hangs = fakeSsh(dir, "sleep 600 & echo $! > " + pidFile.string() + "; wait");
    EXPECT_TRUE(
        listRemoteDirectory("/", host, cancelled, std::chrono::milliseconds(300), hangs.string())
            .empty());
    std::string pid;
    std::ifstream(pidFile) >> pid;
    ASSERT_FALSE(pid.empty());
    // Reaped by init or gone: either way no longer a running sleep of ours.
    for (int i = 0; i < 100 && fs::exists("/proc/" + pid); ++i)
        ::usleep(20000);
    std::ifstream state("/proc/" + pid + "/stat");
    std::string line;
    std::getline(state, line);
    EXPECT_TRUE(line.empty() || line.find(") Z") != std::string::npos) << line;

    // A cancelled listing ends early with nothing.
    cancelled = true;
    EXPECT_TRUE(listRemoteDirectory("/", host, cancelled, std::chrono::seconds(10), hangs.string())
                    .empty());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace app
