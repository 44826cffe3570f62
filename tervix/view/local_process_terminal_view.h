// A terminal view that runs a program of its own on a local
// pseudo-terminal: the program's output is parsed into the view's terminal
// on the pipeline's reader thread, the view's keys, replies, mouse reports
// and pastes go to the program, the view's grid reaches it as its window
// size, and its end is reported to a delegate. The view is its own
// TerminalViewDelegate.
#pragma once

#include <sys/ioctl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tervix/host/local_process.h"
#include "tervix/view/terminal_view.h"

namespace tervix {

class LocalProcessTerminalViewProcessAdapter;

// Every call on the main thread; `source` is the view.
class LocalProcessTerminalViewDelegate {
  public:
    virtual ~LocalProcessTerminalViewDelegate() = default;
    virtual void sizeChanged(TerminalView& source, int newCols, int newRows) = 0;
    virtual void setTerminalTitle(TerminalView& source, const std::string& title) = 0;
    virtual void hostCurrentDirectoryUpdate(TerminalView& source,
                                            const std::optional<std::string>& directory) = 0;
    // None when the program did not exit normally.
    virtual void processTerminated(TerminalView& source, std::optional<int> exitCode) = 0;
    virtual void processFailedToStart(TerminalView& /*source*/, const LocalProcessError& /*error*/) {}
    virtual void programStatusChanged(TerminalView& /*source*/,
                                      const std::vector<TerminalProgramStatus>& /*records*/) {}
};

class LocalProcessTerminalView : public TerminalView {
    Q_OBJECT

  public:
    explicit LocalProcessTerminalView(QWidget* parent = nullptr);
    LocalProcessTerminalView(QSize frame, const QFont& font, const TerminalOptions& options,
                             QWidget* parent = nullptr);
    ~LocalProcessTerminalView() override;

    // The outcome comes through processTerminated or processFailedToStart.
    void startProcess(const std::string& executable, const std::vector<std::string>& args = {},
                      const std::optional<std::vector<std::string>>& environment = std::nullopt,
                      const std::optional<std::string>& execName = std::nullopt,
                      const std::optional<std::string>& currentDirectory = std::nullopt);
    void terminate();
    void setHostLogging(const std::optional<std::string>& directory);
    // Runs on the reader thread after every output batch; none removes it.
    void setProcessOutputHandler(std::function<void()> handler);
    const std::shared_ptr<LocalProcess>& process() const { return process_; }

    LocalProcessTerminalViewDelegate* processDelegate() const { return processDelegate_.lock().get(); }
    void setProcessDelegate(std::weak_ptr<LocalProcessTerminalViewDelegate> delegate) {
        processDelegate_ = std::move(delegate);
    }

    // The grid and, in pixels, the grid times the cell at the backing scale.
    virtual winsize getWindowSize();

    // As the view's own delegate; overridable.
    virtual void sizeChanged(int newCols, int newRows);
    virtual void processTerminated(std::optional<int> exitCode);
    virtual void processFailedToStart(const LocalProcessError& error);
    virtual void dataReceived(std::span<const std::uint8_t> slice);
    virtual void clipboardCopy(std::span<const std::uint8_t> content);
    virtual std::optional<std::vector<std::uint8_t>> clipboardRead();

  private:
    class SelfDelegate;
    void setupProcess();

    std::shared_ptr<LocalProcessTerminalViewProcessAdapter> processAdapter_;
    std::shared_ptr<LocalProcess> process_;
    std::shared_ptr<LockedVoidCallback> processOutputHandler_;
    std::weak_ptr<LocalProcessTerminalViewDelegate> processDelegate_;
    std::shared_ptr<SelfDelegate> selfDelegate_;
};

}  // namespace tervix
