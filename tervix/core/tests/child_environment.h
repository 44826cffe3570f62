// Helpers for tests that run part of themselves in a child process (gtest's
// EXPECT_EXIT) with an environment switch set, such as TERVIX_PROFILE.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tervix::testing {

// Sets an environment variable for its lifetime.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironment() { ::unsetenv(name_); }

  private:
    const char* name_;
};

// Ends the child process: status 0 when `problems` is empty, else 1 after
// writing them to standard error, where the parent's failure message shows them.
[[noreturn]] inline void exitReporting(const std::string& problems) {
    if (!problems.empty()) std::fprintf(stderr, "%s\n", problems.c_str());
    std::fflush(stderr);
    std::_Exit(problems.empty() ? 0 : 1);
}

}  // namespace tervix::testing
