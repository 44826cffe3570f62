// The write side of a program's pseudo-terminal: a serial queue of writes on
// a thread of its own ("tervix-writer"), so a program that stops reading its
// input never blocks the host. Owns its descriptor (a duplicate of the
// master), which it closes when stopped.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/posix/fd.h"
#include "support/result.h"

namespace tervix {

class PtyWriter {
  public:
    // Runs on the writer thread: the bytes written and 0, or the bytes
    // written before an error and its errno (ECANCELED for writes dropped
    // by stop()).
    using Completion = std::function<void(std::size_t written, int error)>;

    static Result<std::unique_ptr<PtyWriter>> open(posix::Fd fd);
    // Stops, dropping queued writes.
    ~PtyWriter();
    PtyWriter(const PtyWriter&) = delete;
    PtyWriter& operator=(const PtyWriter&) = delete;

    void write(std::vector<std::uint8_t> bytes, Completion completion);
    // Drops queued writes (their completions run with ECANCELED), closes the
    // descriptor and ends the thread; waits for it unless called on it.
    void stop();

  private:
    struct Item {
        std::vector<std::uint8_t> bytes;
        Completion completion;
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Item> items;
        bool stopping = false;
        posix::Fd fd;
        posix::Fd wakeFd;  // eventfd: ends a wait for room in the terminal
    };

    explicit PtyWriter(std::shared_ptr<Shared> shared);
    static void run(const std::shared_ptr<Shared>& shared);
    static int writeAll(Shared& shared, const Item& item, std::size_t& written);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace tervix
