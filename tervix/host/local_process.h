// Runs one program at a time on its own pseudo-terminal and connects it to a
// delegate: output arrives through the read pipeline, input leaves through a
// serial writer, the window size is kept in step, and the exit is noticed by
// a waiter thread, given time for the last output to drain, and reported
// with the exit code.
//
// Every launch attempt takes a new generation number and every late event
// carries the one it belongs to, so an event of an earlier program never acts
// on a later one.
//
// Threads: the caller's (start, send, terminate, size, release); the
// pipeline's gather and reader threads; the delivery queue (end and failure
// notifications, and output unless directDelivery); one "tervix-reaper"
// thread per child; the writer thread (send completions).
// Locks: the session, the counters and the delegate reference are leaf locks,
// except that the session lock is held around the window-size and
// control-byte calls on the master. No lock is held while the delegate runs.
#pragma once

#include <sys/ioctl.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/posix/child_process.h"
#include "tervix/core/threads/locked.h"
#include "tervix/core/threads/serial_work_queue.h"
#include "tervix/core/clipboard/terminal_paste_controls.h"
#include "tervix/host/local_process_error.h"
#include "tervix/host/terminal_io_pipeline.h"

namespace tervix {

class LocalProcess;
class PtyWriter;

class LocalProcessDelegate {
  public:
    virtual ~LocalProcessDelegate() = default;
    // On the delivery queue. None when the program did not exit normally.
    virtual void processTerminated(LocalProcess& source, std::optional<int> exitCode) = 0;
    // On the delivery queue. By default shows "Process launch failed: " and
    // the error in the terminal, through dataReceived.
    virtual void processFailedToStart(LocalProcess& source, const LocalProcessError& error);
    // An owned batch of output.
    virtual void dataReceived(std::span<const std::uint8_t> slice) = 0;
    // The size for a new program.
    virtual winsize getWindowSize() = 0;
};

// A delegate that can take output borrowed from the pipeline's slot, for the
// duration of the call, with direct delivery.
class LocalProcessBorrowedDataDelegate {
  public:
    virtual ~LocalProcessBorrowedDataDelegate() = default;
    virtual void dataReceivedBorrowed(std::span<const std::uint8_t> bytes) = 0;
};

class LocalProcess final : public TerminalIOPipelineDelegate,
                           public std::enable_shared_from_this<LocalProcess> {
  public:
    using DuplicateDescriptor = std::function<int(int)>;
    using SendCompletion =
        std::function<void(std::optional<std::int64_t> written, std::optional<LocalProcessError>)>;

    // F_DUPFD_CLOEXEC.
    static int duplicateWithCloseOnExec(int fd);
    // The queue given, else a new serial queue of its own.
    static std::shared_ptr<SerialWorkQueue> effectiveDeliveryQueue(
        std::shared_ptr<SerialWorkQueue> queue);

    static std::shared_ptr<LocalProcess> create(
        std::weak_ptr<LocalProcessDelegate> delegate,
        std::shared_ptr<SerialWorkQueue> dispatchQueue = nullptr, bool directDelivery = false,
        DuplicateDescriptor duplicateDescriptor = duplicateWithCloseOnExec);
    // Ends a running program: SIGTERM now, SIGKILL after killEscalationDelay.
    ~LocalProcess() override;
    LocalProcess(const LocalProcess&) = delete;
    LocalProcess& operator=(const LocalProcess&) = delete;

    int childfd() const;
    pid_t shellPid() const;
    double drainTimeout() const;
    void setDrainTimeout(double seconds);
    double killEscalationDelay() const;
    void setKillEscalationDelay(double seconds);
    std::optional<ByteSet> terminalControlBytesForPaste() const;
    // Traces traffic on standard error; compiled into debug builds only.
    bool debugIO() const;
    void setDebugIO(bool on);
    std::int64_t sendCount() const;
    // Bytes written to the program.
    std::int64_t total() const;
    // True from a successful start until the end is about to be reported.
    bool running() const;
    bool windingDown() const;
    const std::shared_ptr<SerialWorkQueue>& deliveryQueue() const { return dispatchQueue_; }

    void send(std::span<const std::uint8_t> data);
    // The completion runs on the writer thread, or at once on the calling
    // thread when the program does not run or the data is empty.
    void send(std::span<const std::uint8_t> data, SendCompletion completion);

    // `args` follow the program's name (execName, else the executable); the
    // environment defaults to localProcessEnvironment("xterm-256color", true).
    // A launch failure goes to the delegate.
    void startProcess(const std::string& executable, const std::vector<std::string>& args = {},
                      const std::optional<std::vector<std::string>>& environment = std::nullopt,
                      const std::optional<std::string>& execName = std::nullopt,
                      const std::optional<std::string>& currentDirectory = std::nullopt);
    // The same; a launch failure is returned instead.
    std::optional<LocalProcessError> startProcessChecked(
        const std::string& executable, const std::vector<std::string>& args = {},
        const std::optional<std::vector<std::string>>& environment = std::nullopt,
        const std::optional<std::string>& execName = std::nullopt,
        const std::optional<std::string>& currentDirectory = std::nullopt);
    // SIGTERM to the program (once it has started, when called during a start).
    void terminate();
    // Every output batch is also written to <directory>/log-N (mode 0600).
    void setHostLogging(const std::optional<std::string>& directory);
    bool updateWindowSize(const winsize& size);

    void pipelineReceived(const TerminalIOPipeline* pipeline,
                          std::span<const std::uint8_t> bytes) override;
    void pipelineReachedEOF(const TerminalIOPipeline* pipeline) override;

  private:
    enum class Phase : std::uint8_t { idle, starting, running, terminating, exited, windingDown };

    struct Session {
        std::uint64_t generation = 0;
        Phase phase = Phase::idle;
        int childfd = -1;
        pid_t shellPid = 0;
        bool terminateRequestedDuringStart = false;
        std::optional<posix::ChildKiller> reaper;
        std::shared_ptr<TerminalIOPipeline> pipeline;
        std::shared_ptr<PtyWriter> writeChannel;
        double drainTimeout = 0.5;
        double killEscalationDelay = 0.5;
        std::optional<std::string> loggingDirectory;
        std::int64_t logFileCounter = 0;
        bool debugIO = false;
        std::int64_t totalRead = 0;
    };
    struct Counters {
        std::int64_t sendCount = 0;
        std::int64_t totalWritten = 0;
    };

    LocalProcess(std::weak_ptr<LocalProcessDelegate> delegate,
                 std::shared_ptr<SerialWorkQueue> dispatchQueue, bool directDelivery,
                 DuplicateDescriptor duplicateDescriptor);

    std::optional<LocalProcessError> startProcessWithForkpty(
        const std::string& executable, const std::vector<std::string>& args,
        const std::optional<std::vector<std::string>>& environment,
        const std::optional<std::string>& execName,
        const std::optional<std::string>& currentDirectory, bool notifyLaunchFailure);
    LocalProcessError finishLaunchFailure(LocalProcessError error, bool notify);
    void childDidExit(std::uint64_t generation, const Result<posix::ExitStatus>& status);
    void finishTermination(std::uint64_t generation, std::optional<int> exitCode);
    std::shared_ptr<LocalProcessDelegate> delegate() const;
    void deliver(std::span<const std::uint8_t> bytes);

    mutable Locked<Session> session_;
    DuplicateDescriptor duplicateDescriptor_;
    mutable Locked<Counters> counters_;
    const Locked<std::weak_ptr<LocalProcessDelegate>> delegateReference_;
    std::shared_ptr<SerialWorkQueue> dispatchQueue_;
    bool directDelivery_;
};

}  // namespace tervix
