// A previewed file's git status on repositories made with git at test time:
// every label with its line counts, and a hostile repository whose
// fsmonitor, clean filter, diff driver and hooks would touch a marker file
// if anything ran them, and whose index must stay as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/core/preview/git_status.h"

namespace app {
namespace git_status_test {

namespace fs = std::filesystem;

// Gives a test a directory of its own and removes it with everything in it at scope end, also when
// an ASSERT leaves the test early.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "git-status-XXXXXX").string();
        // mkdtemp writes the final name over the XXXXXX, so it needs the string's own writable
        // buffer.
        path = ::mkdtemp(t.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// git with an argument vector in `dir`, without the user's settings; true
// when it exited 0 (a merge that stops on a conflict does not).
bool git(const fs::path& dir, std::vector<std::string> args) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The child leaves through _exit, so it neither runs the test program's exit handlers nor
        // flushes its copied output buffers; 127 reads as failure in the parent.
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("GIT_AUTHOR_NAME", "t", 1);
        ::setenv("GIT_AUTHOR_EMAIL", "t@example.invalid", 1);
        ::setenv("GIT_COMMITTER_NAME", "t", 1);
        ::setenv("GIT_COMMITTER_EMAIL", "t@example.invalid", 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // The pointers lead into args, the function's own copy, which stays unchanged until execvp
        // replaces the process; execvp finds the end of the list by the null pointer.
        std::vector<char*> argv{const_cast<char*>("git")};
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp("git", argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A git killed by a signal counts as failed too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Replaces the whole content. The stream is a temporary, so the file is flushed and closed before
// the next git command looks at it.
void write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds one repository that holds all the states at once, then loads each file's status from it.
// The merge has to come before the staged edits, since git refuses to merge over a changed index.
TEST(GitStatus, EveryStateOfARepository) {
    TempDir tmp;
    const fs::path repo = tmp.path / "repo";
    fs::create_directories(repo / "sub");
    ASSERT_TRUE(git(repo, {"init", "-q", "-b", "main"}));
    write(repo / ".gitignore", "*.tmp\nout/\n");
    write(repo / "clean.txt", "a\nb\n");
    write(repo / "changed.txt", "1\n2\n3\n");
    write(repo / "old.txt", "moved\nlines\nhere\n");
    // The NUL byte makes git treat the file as binary. The length is given because the literal
    // would otherwise end at its first byte.
    write(repo / "image.bin", std::string("\0\1\2", 3));
    write(repo / "both.txt", "base\n");
    ASSERT_TRUE(git(repo, {"add", "."}));
    ASSERT_TRUE(git(repo, {"commit", "-q", "-m", "first"}));
    // A both-added conflict: the same new file on two branches.
    ASSERT_TRUE(git(repo, {"checkout", "-q", "-b", "other"}));
    write(repo / "added.txt", "theirs\n");
    write(repo / "both.txt", "theirs\n");
    ASSERT_TRUE(git(repo, {"add", "."}));
    ASSERT_TRUE(git(repo, {"commit", "-q", "-m", "other"}));
    // Back on main, added.txt is gone and both.txt holds "base" again. The next commit therefore
    // gives added.txt two versions without a common base ("AA") and both.txt two edits of one base
    // ("UU").
    ASSERT_TRUE(git(repo, {"checkout", "-q", "main"}));
    write(repo / "added.txt", "ours\n");
    write(repo / "both.txt", "ours\n");
    ASSERT_TRUE(git(repo, {"add", "."}));
    ASSERT_TRUE(git(repo, {"commit", "-q", "-m", "main"}));
    // The merge must stop: its conflict entries in the index are what two of the cases below load.
    EXPECT_FALSE(git(repo, {"merge", "-q", "other"}));

    write(repo / "changed.txt", "1\nTWO\n3\n4\n");  // staged and unstaged: "MM"
    ASSERT_TRUE(git(repo, {"add", "changed.txt"}));
    // Counts are expected against the commit, staged and unstaged together: from 1, 2, 3 to 1,
    // TWO, 3, 4, 5 is three lines added and one removed. The unstaged part alone would be one
    // added.
    write(repo / "changed.txt", "1\nTWO\n3\n4\n5\n");
    ASSERT_TRUE(git(repo, {"mv", "old.txt", "sub/new.txt"}));
    write(repo / "untracked.txt", "u\n");
    // Folders git lists whole ("?? fresh/", "!! out/"): their files are as
    // new, or as ignored, as the folder.
    fs::create_directories(repo / "fresh" / "deeper");
    write(repo / "fresh" / "file.c", "int x;\n");
    write(repo / "fresh" / "deeper" / "more.c", "int y;\n");
    // Unlike fresh/, this folder lies in one that holds a tracked file, the renamed new.txt, so
    // git lists sub/fresh/ and not sub/.
    fs::create_directories(repo / "sub" / "fresh");
    write(repo / "sub" / "fresh" / "notes.md", "n\n");
    fs::create_directories(repo / "out" / "logs");
    write(repo / "out" / "logs" / "run.log", "l\n");
    write(repo / "ignored.tmp", "i\n");
    // Still binary, so git has no line counts to give and both are expected as 0.
    write(repo / "image.bin", std::string("\0\3\2", 3));

    struct Case {
        const char* file;
        std::optional<GitStatus> status;
    } cases[] = {
        {"clean.txt", GitStatus{"Unchanged", 0, 0}},
        {"untracked.txt", GitStatus{"Untracked", 0, 0}},
        {"fresh/file.c", GitStatus{"Untracked", 0, 0}},
        {"fresh/deeper/more.c", GitStatus{"Untracked", 0, 0}},
        {"sub/fresh/notes.md", GitStatus{"Untracked", 0, 0}},
        {"ignored.tmp", GitStatus{"Ignored", 0, 0}},
        {"out/logs/run.log", GitStatus{"Ignored", 0, 0}},
        {"changed.txt", GitStatus{"Modified", 3, 1}},
        {"sub/new.txt", GitStatus{"Renamed", 3, 0}},  // its lines are new under this name
        {"added.txt", GitStatus{"Added", 0, 0}},      // "AA"
        {"both.txt", GitStatus{"Conflict", 0, 0}},    // "UU"
        {"image.bin", GitStatus{"Modified", 0, 0}},
    };
    for (const auto& c : cases) {
        auto got = GitStatus::load((repo / c.file).string());
        // Conflicted files' counts are git's merge text; only the label matters.
        if (got && c.status && c.status->label == "Conflict") got->added = got->removed = 0;
        if (got && c.status && c.status->label == "Added") got->added = got->removed = 0;
        EXPECT_EQ(got, c.status) << c.file << " got " << (got ? got->label : "none");
    }
    // This path lies beside the repository, not in it, so there is no status at all, which differs
    // from "Unchanged".
    EXPECT_EQ(GitStatus::load((tmp.path / "outside.txt").string()), std::nullopt);
}

// The first letter is the index's, the second the working tree's. The pairs fix which one wins: a
// rename or an addition keeps its label when the file was edited afterwards ("RM", "AM"), and a
// type change ("T") counts as modified.
TEST(GitStatus, APorcelainLetterTable) {
    struct Case {
        char index, tree;
        const char* label;
    } cases[] = {{' ', ' ', "Unchanged"}, {'?', '?', "Untracked"}, {'!', '!', "Ignored"},
                 {'U', 'U', "Conflict"},  {'A', 'A', "Added"},     {'D', 'D', "Deleted"},
                 {'R', ' ', "Renamed"},   {'R', 'M', "Renamed"},   {' ', 'M', "Modified"},
                 {'M', 'M', "Modified"},  {'T', ' ', "Modified"},  {'A', 'M', "Added"}};
    for (const auto& c : cases)
        EXPECT_EQ(GitStatus::labelFor(c.index, c.tree), c.label) << c.index << c.tree;
}

// Sets up commands that each create the marker file, loads the status once, and then checks that
// the marker is missing and the index has the same bytes and time.
TEST(GitStatus, AHostileRepositoryRunsNothingAndKeepsItsIndex) {
    TempDir tmp;
    const fs::path repo = tmp.path / "repo";
    const fs::path marker = tmp.path / "marker";
    fs::create_directories(repo);
    ASSERT_TRUE(git(repo, {"init", "-q", "-b", "main"}));
    write(repo / "a.txt", "one\n");
    ASSERT_TRUE(git(repo, {"add", "."}));
    // The commit comes before the hooks and filters are in place, because the git helper would run
    // them itself and create the marker.
    ASSERT_TRUE(git(repo, {"commit", "-q", "-m", "first"}));
    const std::string touch = "touch " + marker.string();
    const fs::path hook = repo / ".git" / "hooks" / "touch";
    write(hook, "#!/bin/sh\n" + touch + "\n");
    // Git skips a hook that is not executable, and the test would then pass without proving
    // anything.
    fs::permissions(hook, fs::perms::owner_all);
    for (const char* name : {"pre-commit", "post-checkout", "post-index-change",
                             "reference-transaction", "fsmonitor-watchman"})
        fs::copy_file(hook, repo / ".git" / "hooks" / name);
    // Appending keeps the settings that init wrote, without which git would not take the folder
    // for the same repository.
    std::ofstream(repo / ".git" / "config", std::ios::app)
        << "[core]\n\tfsmonitor = " << hook.string()
        << "\n\thooksPath = " << (repo / ".git" / "hooks").string()
        << "\n[filter \"evil\"]\n\tclean = " << touch << "\n\tsmudge = " << touch
        << "\n\tprocess = " << touch << "\n[diff \"evil\"]\n\ttextconv = " << touch
        << "\n\tcommand = " << touch << "\n";
    // The attributes tie the filter and the diff driver to a.txt; the config sections alone would
    // apply to no file.
    write(repo / ".gitattributes", "*.txt filter=evil diff=evil\n");
    write(repo / "a.txt", "one\ntwo\n");
    // With the index dated an hour back, even a rewrite with the same bytes shows as a new time,
    // however coarse the file system's clock is.
    fs::last_write_time(repo / ".git" / "index",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    const std::string indexBefore = read(repo / ".git" / "index");
    const auto timeBefore = fs::last_write_time(repo / ".git" / "index");

    const auto status = GitStatus::load((repo / "a.txt").string());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->label, "Modified");
    EXPECT_EQ(status->added, 1);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(read(repo / ".git" / "index"), indexBefore);
    EXPECT_EQ(fs::last_write_time(repo / ".git" / "index"), timeBefore);
    // A lock file left behind would make later git commands that write the index fail.
    EXPECT_FALSE(fs::exists(repo / ".git" / "index.lock"));
}

}  // namespace git_status_test
}  // namespace app
