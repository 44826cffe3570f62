// Git heads read from repositories made with git at test time: a branch, a
// linked worktree, a detached head, a submodule-like ".git" file, and ".git"
// entries that must give no answer at once (a FIFO, a device, a huge file).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/core/agents/git_head.h"
#include "app/core/agents/git_head_cache.h"

namespace app {
namespace git_head_test {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "git-head-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// Runs git with an argument vector in `dir`, without the user's settings.
void git(const fs::path& dir, std::vector<std::string> args) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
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
        std::vector<char*> argv{const_cast<char*>("git")};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp("git", argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args.front();
}

void write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

TEST(GitHead, RepositoriesMadeWithGit) {
    TempDir tmp;
    const fs::path app = tmp.path / "app";
    fs::create_directories(app / "src" / "deep");
    git(app, {"init", "-q", "-b", "main"});
    write(app / "f", "x\n");
    git(app, {"add", "f"});
    git(app, {"commit", "-q", "-m", "first"});
    git(app, {"worktree", "add", "-q", "-b", "feature/login", (tmp.path / "wt").string()});
    fs::create_directories(tmp.path / "detached");
    git(tmp.path / "detached", {"init", "-q", "-b", "main"});
    write(tmp.path / "detached" / "f", "y\n");
    git(tmp.path / "detached", {"add", "f"});
    git(tmp.path / "detached", {"commit", "-q", "-m", "first"});
    git(tmp.path / "detached", {"checkout", "-q", "--detach"});
    const std::string hash = [&] {
        std::ifstream in(tmp.path / "detached" / ".git" / "HEAD");
        std::string h;
        in >> h;
        return h;
    }();
    ASSERT_EQ(hash.size(), 40u);
    // A submodule's ".git" file names a git directory outside "worktrees".
    fs::create_directories(app / ".git" / "modules" / "lib");
    write(app / ".git" / "modules" / "lib" / "HEAD", "ref: refs/heads/dev\n");
    fs::create_directories(app / "lib");
    write(app / "lib" / ".git", "\ngitdir: ../.git/modules/lib\n");

    struct Case {
        std::string name;
        std::optional<std::string> dir;
        std::optional<std::string> head;
    };
    const Case cases[] = {
        {"no path", std::nullopt, std::nullopt},
        {"relative path", "relative/path", std::nullopt},
        {"the repository", app.string(), "app/main"},
        {"a folder deep inside", (app / "src" / "deep").string(), "app/main"},
        {"with a trailing slash and dots", (app / "src" / ".." / "src" / "").string(), "app/main"},
        {"a linked worktree", (tmp.path / "wt").string(), "app/feature/login"},
        {"a detached head", (tmp.path / "detached").string(), "detached/" + hash.substr(0, 7)},
        {"a submodule keeps its own name", (app / "lib").string(), "lib/dev"},
        {"outside any repository", tmp.path.string(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GitHead::describe(c.dir), c.head);
    }
}

TEST(GitHead, EntriesThatAreNotSmallRegularFilesGiveNoAnswerAtOnce) {
    TempDir tmp;
    // ".git" itself a FIFO: opening it to read would wait for a writer.
    fs::create_directories(tmp.path / "fifo");
    ASSERT_EQ(::mkfifo((tmp.path / "fifo" / ".git").c_str(), 0600), 0);
    // "gitdir:" naming a FIFO (its HEAD cannot exist) and a git directory
    // whose HEAD is a FIFO.
    fs::create_directories(tmp.path / "names-fifo");
    ASSERT_EQ(::mkfifo((tmp.path / "pipe").c_str(), 0600), 0);
    write(tmp.path / "names-fifo" / ".git", "gitdir: " + (tmp.path / "pipe").string() + "\n");
    fs::create_directories(tmp.path / "headfifo" / ".git");
    ASSERT_EQ(::mkfifo((tmp.path / "headfifo" / ".git" / "HEAD").c_str(), 0600), 0);
    // "gitdir:" naming a device, and a huge ".git" file.
    fs::create_directories(tmp.path / "device" / "g");
    ASSERT_EQ(::symlink("/dev/zero", (tmp.path / "device" / "g" / "HEAD").c_str()), 0);
    write(tmp.path / "device" / ".git", "gitdir: g\n");
    fs::create_directories(tmp.path / "huge");
    write(tmp.path / "huge" / ".git", "gitdir: /x\n" + std::string(1 << 20, 'x'));
    // Not git's forms.
    fs::create_directories(tmp.path / "malformed" / "g");
    write(tmp.path / "malformed" / ".git", "git dir: g\n");
    write(tmp.path / "malformed" / "g" / "HEAD", "ref: refs/heads/main\n");
    fs::create_directories(tmp.path / "binary" / ".git");
    write(tmp.path / "binary" / ".git" / "HEAD", std::string("ref: refs/heads/\xff\xfe", 18));

    for (const char* name : {"fifo", "names-fifo", "headfifo", "device", "huge", "malformed", "binary"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(GitHead::describe((tmp.path / name).string()), std::nullopt);
    }
    EXPECT_EQ(GitHead::readSmallFile("/dev/zero"), std::nullopt);
    EXPECT_EQ(GitHead::readSmallFile((tmp.path / "pipe").string()), std::nullopt);
}

TEST(GitHeadCache, AnswersWhatIsKnownAndAsksForAReadAboutOnceASecond) {
    using namespace std::chrono_literals;
    GitHeadCache cache;
    const auto t0 = GitHeadCache::Clock::time_point{} + 100s;
    auto a = cache.lookup("/r", t0);
    EXPECT_EQ(a.head, std::nullopt);
    EXPECT_TRUE(a.startRead);
    EXPECT_FALSE(cache.lookup("/r", t0 + 2s).startRead);  // one read at a time
    EXPECT_TRUE(cache.store("/r", "r/main", t0 + 10ms));
    a = cache.lookup("/r", t0 + 500ms);
    EXPECT_EQ(a.head, "r/main");
    EXPECT_FALSE(a.startRead);
    a = cache.lookup("/r", t0 + 1100ms);
    EXPECT_EQ(a.head, "r/main");  // still shown while the fresh read runs
    EXPECT_TRUE(a.startRead);
    EXPECT_FALSE(cache.store("/r", "r/main", t0 + 1200ms));  // unchanged: no redraw
    EXPECT_TRUE(cache.lookup("/r", t0 + 2300ms).startRead);
    EXPECT_TRUE(cache.store("/r", std::nullopt, t0 + 2400ms));
    EXPECT_EQ(cache.lookup("/r", t0 + 2500ms).head, std::nullopt);
    // No read ever answered: a first empty answer changes nothing shown.
    cache.lookup("/none", t0);
    EXPECT_FALSE(cache.store("/none", std::nullopt, t0));
    // Bounded: settled entries go when the table is full.
    for (std::size_t i = 0; i < GitHeadCache::kMaxEntries + 10; ++i) {
        const std::string dir = "/d" + std::to_string(i);
        cache.lookup(dir, t0);
        cache.store(dir, std::nullopt, t0);
    }
    EXPECT_LE(cache.size(), GitHeadCache::kMaxEntries);
}

}  // namespace git_head_test
}  // namespace app
