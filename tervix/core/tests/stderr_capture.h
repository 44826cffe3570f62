// Captures what the process writes to standard error between construction
// and take(); used by tests that check diagnostics, in their own child
// process.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace tervix::testing {

class StderrCapture {
  public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        file_ = ::memfd_create("stderr-capture", 0);
        // Appending keeps concurrent lines from different threads apart.
        ::fcntl(file_, F_SETFL, O_APPEND);
        ::dup2(file_, STDERR_FILENO);
    }

    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    ~StderrCapture() {
        restore();
        ::close(file_);
    }

    std::string take() {
        restore();
        std::string text;
        char chunk[4096];
        ::lseek(file_, 0, SEEK_SET);
        for (ssize_t n; (n = ::read(file_, chunk, sizeof chunk)) > 0;)
            text.append(chunk, n);
        return text;
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    int saved_ = -1;
    int file_ = -1;
};

}  // namespace tervix::testing
