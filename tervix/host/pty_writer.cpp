/*
 * Carries out queued writes to a terminal one after another on a dedicated thread and reports each
 * result through its completion. write() adds an item under the mutex and signals; run() takes
 * items off in order and writeAll() pushes their bytes out, waiting whenever the terminal is full.
 * The object and its thread share one Shared block by shared_ptr, so the block lasts until both
 * are done with it.
 */
#include "tervix/host/pty_writer.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_error.h"

namespace tervix {

Result<std::unique_ptr<PtyWriter>> PtyWriter::open(posix::Fd fd) {
    auto shared = std::make_shared<Shared>();
    shared->fd = std::move(fd);
    shared->wakeFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!shared->wakeFd) return support::os_error(errno);
    return std::unique_ptr<PtyWriter>(new PtyWriter(std::move(shared)));
}

PtyWriter::PtyWriter(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared)), thread_([shared = shared_] { run(shared); }) {}

PtyWriter::~PtyWriter() {
    stop();
}

void PtyWriter::write(std::vector<std::uint8_t> bytes, Completion completion) {
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->stopping) {
            shared_->items.push_back({std::move(bytes), std::move(completion)});
            shared_->wake.notify_one();
            return;
        }
    }
    // Refused after stop(): the completion runs at once on the caller's thread, with the lock
    // released so that it may call write() again.
    if (completion) completion(0, ECANCELED);
}

void PtyWriter::stop() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    // Two signals, since the thread may be in either of two waits: the condition variable for an
    // empty queue, the eventfd for a full terminal.
    shared_->wake.notify_one();
    const std::uint64_t one = 1;
    (void)!::write(shared_->wakeFd.get(), &one, sizeof one);
    if (!thread_.joinable()) return;
    // A completion may itself call stop(). A thread cannot join itself, so it is detached and
    // finishes on its own reference to Shared.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

int PtyWriter::writeAll(Shared& shared, const Item& item, std::size_t& written) {
    while (written < item.bytes.size()) {
        const ssize_t n =
            ::write(shared.fd.get(), item.bytes.data() + written, item.bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return errno;
        // The terminal's input queue is full: wait for room or for stop().
        pollfd fds[2] = {{shared.fd.get(), POLLOUT, 0}, {shared.wakeFd.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return errno;
        if (fds[1].revents & POLLIN) {
            std::lock_guard lock(shared.mutex);
            if (shared.stopping) return ECANCELED;
        }
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL) && !(fds[0].revents & POLLOUT))
            return EIO;
    }
    return 0;
}

void PtyWriter::run(const std::shared_ptr<Shared>& shared) {
    ::pthread_setname_np(::pthread_self(), "tervix-writer");
    for (;;) {
        Item item;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->items.empty(); });
            if (shared->stopping) break;
            item = std::move(shared->items.front());
            shared->items.pop_front();
        }
        std::size_t written = 0;
        const int error = writeAll(*shared, item, written);
        if (item.completion) item.completion(written, error);
    }
    // The queue is taken in one piece, so the completions run without the lock and after the
    // descriptor is closed.
    std::deque<Item> dropped;
    {
        std::lock_guard lock(shared->mutex);
        dropped.swap(shared->items);
    }
    shared->fd.reset();
    for (Item& item : dropped)
        if (item.completion) item.completion(0, ECANCELED);
}

}  // namespace tervix
