#include "support/posix/process_info.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A process with no arguments at all, under a name that holds the
// parentheses and spaces "stat" puts around it, is a program to report: the
// missing command line is not mistaken for one that exit took away.
TEST(ProcessInfo, AProgramWithoutArgumentsIsReportedUntilItHasGone) {
    char dir_template[] = "/tmp/process-info-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    const std::filesystem::path dir = dir_template;
    const std::filesystem::path program = dir / "a) b (c";
    std::filesystem::create_symlink("/bin/cat", program);

    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(input[0], 0);
        ::close(input[0]);
        ::close(input[1]);
        char empty[] = "";
        char* const argv[] = {empty, nullptr};
        char* const envp[] = {nullptr};
        ::execve(program.c_str(), argv, envp);
        ::_exit(127);
    }
    ::close(input[0]);

    std::optional<posix::ProcessInfo> cat;
    for (int i = 0; i < 2000; ++i) {
        cat = posix::read_process(child);
        if (cat && cat->name == "a) b (c") break;
        ::usleep(10000);
    }
    ASSERT_TRUE(cat.has_value());
    EXPECT_EQ(cat->name, "a) b (c");
    EXPECT_TRUE(cat->argv.empty());
    EXPECT_EQ(cat->pid, child);

    ::close(input[1]);  // cat reads the end and exits
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(posix::read_process(child), std::nullopt);
    std::filesystem::remove_all(dir);
}

}  // namespace
