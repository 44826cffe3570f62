// Restarting stops the process that serves the daemon's socket, and not a
// process that only looks like the daemon by its command line.
#include "app/core/client/daemon_restart.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace app {
namespace {

// A child that listens on `path` and waits to be stopped.
pid_t listener(const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, path.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0)
            ::_exit(2);
        (void)!::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    char c;
    ::close(ready[1]);
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    return pid;
}

TEST(DaemonRestart, StopsOnlyThePeerOfTheSocket) {
    char dir[] = "/tmp/orvane-restart-XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir));
    const std::string socketPath = std::string(dir) + "/daemon.sock";
    const pid_t daemon = listener(socketPath);
    ASSERT_GT(daemon, 0);
    // A decoy whose command line is what a name search would look for.
    const pid_t decoy = ::fork();
    if (decoy == 0) {
        const std::string title = "orvane-daemon --socket " + socketPath;
        ::execl("/bin/sleep", title.c_str(), "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(decoy, 0);

    ASSERT_TRUE(stopDaemonAt(socketPath)) << "stop";
    int status = 0;
    ASSERT_EQ(::waitpid(daemon, &status, 0), daemon);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(::waitpid(decoy, &status, WNOHANG), 0) << "the decoy was stopped";

    // Nobody serves the socket any more: nothing is signalled.
    EXPECT_FALSE(stopDaemonAt(socketPath));
    EXPECT_EQ(::waitpid(decoy, &status, WNOHANG), 0);
    ::kill(decoy, SIGKILL);
    ::waitpid(decoy, &status, 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace app
