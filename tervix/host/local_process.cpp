/*
 * Launches a program on a pseudo-terminal and carries it through a phase machine: idle, starting,
 * running or terminating, exited, windingDown, and idle again. The session, changed only under its
 * lock, holds the phase, the generation and the handles of the current program. Output comes in
 * from the pipeline and goes to the delegate directly or through the delivery queue, while input
 * goes to the writer. A waiter thread starts the shutdown when the child ends, and the delivery
 * queue finishes it. Work that blocks or calls the delegate happens after the lock is released, so
 * the phase and generation are checked again afterwards.
 */
#include "tervix/host/local_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "support/os_error.h"
#include "support/posix/pty.h"
#include "tervix/host/local_process_environment.h"
#include "tervix/host/pseudo_terminal_helpers.h"
#include "tervix/host/pty_writer.h"

namespace tervix {
namespace {

// Takes auto because Phase is a private member of LocalProcess and cannot be named here; decltype
// reaches it through the argument. A terminating program still accepts input, since it may need
// some before it ends.
bool acceptsInput(auto phase) {
    using P = decltype(phase);
    return phase == P::running || phase == P::terminating;
}

// A fresh file with its final mode: output may hold anything the program
// showed, so only the owner may read it.
void writeLogFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    // The old file is removed first because open applies the mode only to a file it creates. A
    // missing file is the normal case and no error.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        std::fprintf(stderr, "Got error while logging data dump to %s: %s\n", path.c_str(),
                     support::os_error_text(errno).c_str());
        return;
    }
    // O_EXCL makes the open fail if something appears at the path after the unlink, so bytes never
    // go into a file that already existed.
    posix::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const bool ok = file && posix::write_all(file.get(), bytes.data(), bytes.size()).ok();
    if (!ok) {
        std::fprintf(stderr, "Got error while logging data dump to %s: %s\n", path.c_str(),
                     support::os_error_text(errno).c_str());
    }
}

void nameThread(const char* name) {
    ::pthread_setname_np(::pthread_self(), name);
}

}  // namespace

void LocalProcessDelegate::processFailedToStart(LocalProcess& /*source*/,
                                                const LocalProcessError& error) {
    // The leading line break puts the message on a line of its own, whatever column the cursor was
    // in.
    const std::string text = "\r\nProcess launch failed: " + error.text() + "\r\n";
    dataReceived({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

int LocalProcess::duplicateWithCloseOnExec(int fd) {
    // Returns the lowest free descriptor, or -1 with errno set, which the launch code reads right
    // after the call.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

std::shared_ptr<SerialWorkQueue> LocalProcess::effectiveDeliveryQueue(
    std::shared_ptr<SerialWorkQueue> queue) {
    if (queue) return queue;
    return std::make_shared<SerialWorkQueue>("org.tervix.local-process.delivery");
}

std::shared_ptr<LocalProcess> LocalProcess::create(std::weak_ptr<LocalProcessDelegate> delegate,
                                                   std::shared_ptr<SerialWorkQueue> dispatchQueue,
                                                   bool directDelivery,
                                                   DuplicateDescriptor duplicateDescriptor) {
    // The constructor is private, so std::make_shared cannot be used. The object must be owned by
    // a shared_ptr, because weak_from_this supplies the references given to threads and queued
    // tasks.
    return std::shared_ptr<LocalProcess>(new LocalProcess(std::move(delegate),
                                                          std::move(dispatchQueue), directDelivery,
                                                          std::move(duplicateDescriptor)));
}

LocalProcess::LocalProcess(std::weak_ptr<LocalProcessDelegate> delegate,
                           std::shared_ptr<SerialWorkQueue> dispatchQueue, bool directDelivery,
                           DuplicateDescriptor duplicateDescriptor)
    : duplicateDescriptor_(std::move(duplicateDescriptor)),
      delegateReference_(std::move(delegate)),
      dispatchQueue_(effectiveDeliveryQueue(std::move(dispatchQueue))),
      directDelivery_(directDelivery) {}

LocalProcess::~LocalProcess() {
    // Swapping in an empty session takes all handles at once, so the teardown below runs without
    // the lock.
    Session taken = session_.withLock([](Session& s) { return std::exchange(s, Session{}); });
    // Waits for the pipeline's threads unless this runs on one of them.
    taken.pipeline.reset();
    if (taken.writeChannel) taken.writeChannel->stop();
    if (taken.reaper) {
        // The child's waiter thread reaps it; this only makes sure it ends.
        (void)taken.reaper->signal(SIGTERM);
        // A negative delay counts as zero; the default of 0.5 seconds becomes 500 ms.
        const auto delay = std::chrono::milliseconds(
            static_cast<std::int64_t>(std::max(0.0, taken.killEscalationDelay) * 1000));
        // The thread is detached and owns a copy of the killer instead of a reference to this
        // object, so destruction need not wait out the delay.
        std::thread([killer = *taken.reaper, delay] {
            nameThread("tervix-reaper");
            if (!killer.ended_within(delay)) (void)killer.signal(SIGKILL);
        }).detach();
    }
}

// Gives a strong reference that keeps the delegate alive during the caller's use of it, or null
// once the delegate is gone. Callers look it up anew for each event.
std::shared_ptr<LocalProcessDelegate> LocalProcess::delegate() const {
    return delegateReference_.withLock(
        [](const std::weak_ptr<LocalProcessDelegate>& d) { return d.lock(); });
}

// ---- Properties ----

int LocalProcess::childfd() const {
    return session_.withLock([](const Session& s) { return s.childfd; });
}
pid_t LocalProcess::shellPid() const {
    return session_.withLock([](const Session& s) { return s.shellPid; });
}
double LocalProcess::drainTimeout() const {
    return session_.withLock([](const Session& s) { return s.drainTimeout; });
}
// Read when the child exits, so a change also applies to a program that is already running.
void LocalProcess::setDrainTimeout(double seconds) {
    session_.withLock([&](Session& s) { s.drainTimeout = seconds; });
}
double LocalProcess::killEscalationDelay() const {
    return session_.withLock([](const Session& s) { return s.killEscalationDelay; });
}
// Read only in the destructor; terminate() sends SIGTERM and never escalates.
void LocalProcess::setKillEscalationDelay(double seconds) {
    session_.withLock([&](Session& s) { s.killEscalationDelay = seconds; });
}
bool LocalProcess::debugIO() const {
    return session_.withLock([](const Session& s) { return s.debugIO; });
}
void LocalProcess::setDebugIO(bool on) {
    session_.withLock([&](Session& s) { s.debugIO = on; });
}
std::int64_t LocalProcess::sendCount() const {
    return counters_.withLock([](const Counters& c) { return c.sendCount; });
}
std::int64_t LocalProcess::total() const {
    return counters_.withLock([](const Counters& c) { return c.totalWritten; });
}
// Includes the exited phase, in which the last output is still draining although send() already
// refuses input. A start in progress does not count.
bool LocalProcess::running() const {
    return session_.withLock([](const Session& s) {
        return acceptsInput(s.phase) || s.phase == Phase::exited;
    });
}
bool LocalProcess::windingDown() const {
    return session_.withLock([](const Session& s) { return s.phase == Phase::windingDown; });
}

// None when no program accepts input or when childfd has been reset to -1 after end of file.
std::optional<ByteSet> LocalProcess::terminalControlBytesForPaste() const {
    return session_.withLock([](const Session& s) -> std::optional<ByteSet> {
        if (!acceptsInput(s.phase) || s.childfd < 0) return std::nullopt;
        return PseudoTerminalHelpers::terminalControlBytesForPaste(s.childfd);
    });
}

// False when no program accepts input, when the master is gone, or when setting the size fails.
bool LocalProcess::updateWindowSize(const winsize& size) {
    return session_.withLock([&](Session& s) {
        if (!acceptsInput(s.phase) || s.childfd < 0) return false;
        return PseudoTerminalHelpers::setWinSize(s.childfd, size) == 0;
    });
}

void LocalProcess::setHostLogging(const std::optional<std::string>& directory) {
    session_.withLock([&](Session& s) {
        s.loggingDirectory = directory;
        // Numbering restarts at log-0, so logging again to the same directory replaces earlier
        // files one by one.
        s.logFileCounter = 0;
    });
}

// ---- Starting ----

void LocalProcess::startProcess(const std::string& executable,
                                const std::vector<std::string>& args,
                                const std::optional<std::vector<std::string>>& environment,
                                const std::optional<std::string>& execName,
                                const std::optional<std::string>& currentDirectory) {
    (void)startProcessWithForkpty(executable, args, environment, execName, currentDirectory, true);
}

std::optional<LocalProcessError> LocalProcess::startProcessChecked(
    const std::string& executable, const std::vector<std::string>& args,
    const std::optional<std::vector<std::string>>& environment,
    const std::optional<std::string>& execName,
    const std::optional<std::string>& currentDirectory) {
    return startProcessWithForkpty(executable, args, environment, execName, currentDirectory,
                                   false);
}

std::optional<LocalProcessError> LocalProcess::startProcessWithForkpty(
    const std::string& executable, const std::vector<std::string>& args,
    const std::optional<std::vector<std::string>>& environment,
    const std::optional<std::string>& execName, const std::optional<std::string>& currentDirectory,
    bool notifyLaunchFailure) {
    // Testing for idle and claiming the start happen under one lock, so of two concurrent callers
    // only one proceeds. The other gets alreadyRunning, which is returned without a delegate call
    // in either mode.
    const bool mayStart = session_.withLock([](Session& s) {
        if (s.phase != Phase::idle) return false;
        s.phase = Phase::starting;
        return true;
    });
    if (!mayStart) return LocalProcessError::alreadyRunning();

    winsize size{};
    // Without a delegate the size stays all zero.
    if (const auto d = delegate()) size = d->getWindowSize();
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    // The first entry is the name the program sees for itself: execName "-sh" with args {"-l"}
    // gives {"-sh", "-l"}, while the executable still selects the file to run.
    argv.push_back(execName.value_or(executable));
    argv.insert(argv.end(), args.begin(), args.end());
    const std::vector<std::string> env =
        environment ? *environment : localProcessEnvironment("xterm-256color", true);

    auto started = PseudoTerminalHelpers::forkAndExec(executable, argv, env, currentDirectory, size);
    if (!started) {
        // A failure that carries no code is reported as EIO, so the error never holds 0.
        const int code = started.error().code != 0 ? started.error().code : EIO;
        return finishLaunchFailure(LocalProcessError::forkFailed(code), notifyLaunchFailure);
    }
    posix::ChildProcess child = std::move(started->child);
    posix::Fd master = std::move(started->master);

    // The writer gets a descriptor of its own, because the pipeline owns the master and closes it
    // at end of file.
    const int duplicate = duplicateDescriptor_(master.get());
    // Saved at once, before another call can overwrite errno.
    const int duplicateErrno = errno;
    Result<std::unique_ptr<PtyWriter>> writer =
        duplicate >= 0 ? PtyWriter::open(posix::Fd(duplicate))
                       : Result<std::unique_ptr<PtyWriter>>(support::os_error(duplicateErrno));
    if (!writer) {
        // The program never gets its input: stop it; the background reaper
        // collects it once `child` is dropped.
        master.reset();
        (void)child.signal(SIGKILL);
        const int code = writer.error().code != 0 ? writer.error().code : EIO;
        return finishLaunchFailure(LocalProcessError::writeChannelFailed(code),
                                   notifyLaunchFailure);
    }

    // Taken before child moves into the waiter thread; the session keeps a copy for terminate()
    // and the destructor.
    const posix::ChildKiller killer = child.killer();
    std::uint64_t generation = 0;
    bool terminateNow = false;
    std::shared_ptr<PtyWriter> writeChannel = std::move(*writer);
    // Publishes the new program in one step. A terminate() that arrived during the start left only
    // a flag, which is consumed here and turns the phase into terminating; the signal itself
    // follows at the end.
    session_.withLock([&](Session& s) {
        generation = ++s.generation;
        terminateNow = std::exchange(s.terminateRequestedDuringStart, false);
        s.phase = terminateNow ? Phase::terminating : Phase::running;
        s.childfd = master.get();
        s.shellPid = child.pid();
        s.writeChannel = writeChannel;
        s.reaper = killer;
    });

    // release() hands the master over to the pipeline; childfd in the session is just a number and
    // owns nothing.
    auto pipeline = std::make_shared<TerminalIOPipeline>(master.release(), weak_from_this());
    // Must come before the worker starts, since pipelineReceived drops batches from a pipeline the
    // session does not hold.
    session_.withLock([&](Session& s) { s.pipeline = pipeline; });
    pipeline->worker().start();
    // Drops the local reference, so that childDidExit can shut the threads down by releasing the
    // session's.
    pipeline.reset();

    // Started once the pipeline is stored, so even a child that exits at once has its output
    // drained. The weak reference lets this object be destroyed while the thread waits, and the
    // child is still reaped.
    std::thread([weak = weak_from_this(), generation, child = std::move(child)]() mutable {
        nameThread("tervix-reaper");
        const Result<posix::ExitStatus> status = child.wait();
        if (const auto self = weak.lock()) self->childDidExit(generation, status);
    }).detach();
    if (terminateNow) (void)killer.signal(SIGTERM);
    return std::nullopt;
}

// Ends a failed start under a new generation. Without notification the phase is idle again on
// return; with it, the phase stays windingDown until the delivery queue has run the task, and new
// starts are refused until then.
LocalProcessError LocalProcess::finishLaunchFailure(LocalProcessError error, bool notify) {
    std::uint64_t generation = 0;
    session_.withLock([&](Session& s) {
        s.terminateRequestedDuringStart = false;
        generation = ++s.generation;
        s.phase = notify ? Phase::windingDown : Phase::idle;
    });
    if (notify) {
        dispatchQueue_->post([weak = weak_from_this(), generation, error] {
            const auto self = weak.lock();
            if (!self) return;
            // The phase turns idle before the delegate is called, so the delegate may start
            // another program from within the notification.
            const bool current = self->session_.withLock([&](Session& s) {
                if (s.generation != generation || s.phase != Phase::windingDown) return false;
                s.phase = Phase::idle;
                return true;
            });
            if (!current) return;
            if (const auto d = self->delegate()) d->processFailedToStart(*self, error);
        });
    }
    return error;
}

// ---- The end of a program ----

void LocalProcess::childDidExit(std::uint64_t generation,
                                const Result<posix::ExitStatus>& status) {
    std::shared_ptr<TerminalIOPipeline> pipeline;
    double drainTimeout = 0;
    // Only the first exit report of the current generation passes. From here input is refused, yet
    // the session keeps the pipeline so that pipelineReceived goes on accepting its last batches.
    const bool current = session_.withLock([&](Session& s) {
        if (s.generation != generation || !acceptsInput(s.phase)) return false;
        s.phase = Phase::exited;
        s.childfd = -1;
        s.shellPid = 0;
        pipeline = s.pipeline;
        drainTimeout = s.drainTimeout;
        return true;
    });
    if (!current) return;

    if (pipeline) {
        // One absolute deadline covers both the drain request and the wait for the threads, so the
        // two together share a single drainTimeout.
        const std::uint64_t deadline = uptimeDeadline(drainTimeout);
        if (pipeline->worker().requestDrain(deadline)) pipeline->worker().waitForThreads(deadline);
        pipeline->detach();
    }

    std::shared_ptr<PtyWriter> writeChannel;
    // The lock was free during the drain, so the state is checked again. The writer is moved out
    // in order to be stopped without the lock held.
    const bool stillCurrent = session_.withLock([&](Session& s) {
        if (s.generation != generation || s.phase != Phase::exited) return false;
        s.pipeline.reset();
        s.reaper.reset();
        writeChannel = std::move(s.writeChannel);
        s.phase = Phase::windingDown;
        return true;
    });
    if (!stillCurrent) return;
    if (writeChannel) writeChannel->stop();
    // Releasing our reference shuts the pipeline's threads down.
    pipeline.reset();

    std::optional<int> exitCode;
    // A program ended by a signal, or a failed wait, leaves this empty.
    if (status.ok() && !status->signaled) exitCode = status->code;
    dispatchQueue_->post([weak = weak_from_this(), generation, exitCode] {
        if (const auto self = weak.lock()) self->finishTermination(generation, exitCode);
    });
}

void LocalProcess::finishTermination(std::uint64_t generation, std::optional<int> exitCode) {
    // Idle is set before the delegate call, so processTerminated may start the next program
    // itself.
    const bool current = session_.withLock([&](Session& s) {
        if (s.generation != generation || s.phase != Phase::windingDown) return false;
        s.phase = Phase::idle;
        return true;
    });
    if (!current) return;
    if (const auto d = delegate()) d->processTerminated(*this, exitCode);
}

// What happens depends on the phase: during a start it only leaves a flag, while a running or
// terminating program gets SIGTERM, so a second call signals again. In the other phases it does
// nothing.
void LocalProcess::terminate() {
    std::optional<posix::ChildKiller> reaper;
    session_.withLock([&](Session& s) {
        if (s.phase == Phase::starting) s.terminateRequestedDuringStart = true;
        if (s.phase == Phase::running) s.phase = Phase::terminating;
        if (acceptsInput(s.phase)) reaper = s.reaper;
    });
    if (reaper) (void)reaper->signal(SIGTERM);
}

// ---- Output ----

void LocalProcess::pipelineReachedEOF(const TerminalIOPipeline* pipeline) {
    // Only the descriptor is cleared: the phase is left to childDidExit, because the program may
    // close its terminal and live on. The comparison keeps an older pipeline from clearing a newer
    // program's descriptor.
    session_.withLock([&](Session& s) {
        // The pipeline has closed the master.
        if (s.pipeline.get() == pipeline) s.childfd = -1;
    });
}

void LocalProcess::pipelineReceived(const TerminalIOPipeline* pipeline,
                                    std::span<const std::uint8_t> bytes) {
    std::optional<std::string> logPath;
    [[maybe_unused]] std::optional<std::int64_t> traceTotal;
    const bool current = session_.withLock([&](Session& s) {
        // A batch from a pipeline that is no longer the session's is dropped before it is counted,
        // logged or delivered.
        if (s.pipeline.get() != pipeline) return false;
        if (s.debugIO) {
            s.totalRead += static_cast<std::int64_t>(bytes.size());
            traceTotal = s.totalRead;
        }
        // The file number is claimed under the lock, but the file is written after its release, so
        // slow storage does not block other callers.
        if (s.loggingDirectory)
            logPath = *s.loggingDirectory + "/log-" + std::to_string(s.logFileCounter++);
        return true;
    });
    if (!current) return;
#ifndef NDEBUG
    if (traceTotal)
        std::fprintf(stderr, "[READ] count=%zu received from host total=%lld\n", bytes.size(),
                     static_cast<long long>(*traceTotal));
#endif
    if (logPath) writeLogFile(*logPath, bytes);
    deliver(bytes);
}

void LocalProcess::deliver(std::span<const std::uint8_t> bytes) {
    const auto d = delegate();
    if (!d) return;
    if (directDelivery_) {
        // Borrowing is an optional second interface on the delegate object, found at run time.
        // Other delegates get a copy that lives until dataReceived returns.
        if (auto* borrowing = dynamic_cast<LocalProcessBorrowedDataDelegate*>(d.get())) {
            borrowing->dataReceivedBorrowed(bytes);
        } else {
            const std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
            d->dataReceived(copy);
        }
        return;
    }
    // The reader waits for the delivery queue, which holds the program back
    // while the delegate is busy.
    std::promise<void> delivered;
    // The task may refer to this object and to the promise on this stack only because the function
    // waits below until it has run. For the same reason this must not be called on the delivery
    // queue, where it would wait for itself.
    dispatchQueue_->post([this, copy = std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                          &delivered] {
        // Looked up again, since the delegate may have gone while the task was queued; the promise
        // is fulfilled either way, or the reader would hang.
        if (const auto target = delegate()) target->dataReceived(copy);
        delivered.set_value();
    });
    delivered.get_future().wait();
}

// ---- Input ----

void LocalProcess::send(std::span<const std::uint8_t> data) {
    // Only failed writes are reported; input sent while no program runs is dropped silently.
    send(data, [](std::optional<std::int64_t>, std::optional<LocalProcessError> error) {
        if (error && error->kind == LocalProcessError::Kind::writeFailed)
            std::fprintf(stderr, "Error writing data to the child, errno=%d\n", error->code);
    });
}

void LocalProcess::send(std::span<const std::uint8_t> data, SendCompletion completion) {
    std::shared_ptr<PtyWriter> writer;
    [[maybe_unused]] bool trace = false;
    session_.withLock([&](Session& s) {
        // The copied pointer keeps the writer alive after the lock is released, even if the
        // program ends meanwhile.
        if (acceptsInput(s.phase)) writer = s.writeChannel;
        trace = s.debugIO;
    });
    if (!writer) {
        if (completion) completion(std::nullopt, LocalProcessError::notRunning());
        return;
    }
    // Checked after the writer, so empty data sent without a running program still yields
    // notRunning. An empty send does not raise sendCount.
    if (data.empty()) {
        if (completion) completion(0, std::nullopt);
        return;
    }
    [[maybe_unused]] const std::int64_t sequence =
        counters_.withLock([](Counters& c) { return c.sendCount++; });
#ifndef NDEBUG
    // Input may be a password: traced in debug builds only.
    if (trace) {
        std::string list;
        for (const std::uint8_t b : data)
            list += (list.empty() ? "" : ", ") + std::to_string(b);
        std::fprintf(stderr, "[SEND-%lld] Queuing data to client: [%s]\n",
                     static_cast<long long>(sequence), list.c_str());
    }
#endif
    const auto length = static_cast<std::int64_t>(data.size());
    // The bytes are copied because the caller's span may be gone by the time the writer thread
    // uses them.
    writer->write(std::vector<std::uint8_t>(data.begin(), data.end()),
                  [weak = weak_from_this(), completion = std::move(completion), length, sequence,
                   trace](std::size_t written, int error) {
                      (void)sequence;
                      (void)trace;
                      // On failure only the part already written counts: if 4 of 10 bytes went
                      // out, the total grows by 4 and the completion gets 4 along with the error.
                      const auto count = error == 0 ? length : static_cast<std::int64_t>(written);
                      // If this object is gone, only the counting is skipped; the completion still
                      // runs.
                      if (const auto self = weak.lock()) {
                          [[maybe_unused]] const std::int64_t total =
                              self->counters_.withLock([&](Counters& c) {
                                  c.totalWritten += count;
                                  return c.totalWritten;
                              });
#ifndef NDEBUG
                          if (trace)
                              std::fprintf(stderr, "[SEND-%lld] completed bytes=%lld\n",
                                           static_cast<long long>(sequence),
                                           static_cast<long long>(total));
#endif
                      }
                      if (!completion) return;
                      if (error == 0) {
                          completion(count, std::nullopt);
                      } else {
                          completion(count, LocalProcessError::writeFailed(error, count));
                      }
                  });
}

}  // namespace tervix
