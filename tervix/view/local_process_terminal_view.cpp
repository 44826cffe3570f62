/*
 * Connects a terminal view to a program running on a local pseudo-terminal. setupProcess builds
 * the chain once per view: the view's delegate, an adapter that takes the process's events, the
 * process itself, and the input sender's delivery through the adapter. Output reaches the terminal
 * through the adapter without passing through this class, while the program's end or failure comes
 * back here as a callback run by the executor. Window sizes are stored in the adapter as well as
 * sent to the process. Most events are then passed on to processDelegate, if one is set.
 */
#include "tervix/view/local_process_terminal_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

#include "tervix/view/local_process_terminal_view_adapter.h"

namespace tervix {

namespace {

// Zero, negative and NaN values give 0; 812.7 gives 812 and 70000 gives 65535. Limiting before the
// cast matters, as converting an out-of-range double is undefined.
unsigned short windowField(double value) {
    // winsize holds 16 bits: a larger grid or pixel size is reported as the
    // largest it can hold.
    if (!(value > 0)) return 0;
    return static_cast<unsigned short>(std::min(std::trunc(value), 65535.0));
}

}  // namespace

// The view as its own TerminalViewDelegate, held weakly by the view.
class LocalProcessTerminalView::SelfDelegate final : public TerminalViewDelegate {
  public:
    explicit SelfDelegate(LocalProcessTerminalView& view) : view_(view) {}

    void sizeChanged(TerminalView& /*source*/, int newCols, int newRows) override {
        // Goes through the view's virtual method, so a subclass can change what a resize does; the
        // clipboard calls below do the same.
        view_.sizeChanged(newCols, newRows);
    }
    void setTerminalTitle(TerminalView& source, const std::string& title) override {
        if (auto* d = view_.processDelegate()) d->setTerminalTitle(source, title);
    }
    void hostCurrentDirectoryUpdate(TerminalView& source,
                                    const std::optional<std::string>& directory) override {
        if (auto* d = view_.processDelegate()) d->hostCurrentDirectoryUpdate(source, directory);
    }
    void send(TerminalView& /*source*/, std::span<const std::uint8_t> data) override {
        // The delegate is installed before the process is created, so there may be no process yet;
        // the bytes are then dropped.
        if (view_.process_) view_.process_->send(data);
    }
    void scrolled(TerminalView& /*source*/, double /*position*/) override {}
    void rangeChanged(TerminalView& /*source*/, int /*startY*/, int /*endY*/) override {}
    void clipboardCopy(TerminalView& /*source*/, std::span<const std::uint8_t> content) override {
        view_.clipboardCopy(content);
    }
    std::optional<std::vector<std::uint8_t>> clipboardRead(TerminalView& /*source*/) override {
        return view_.clipboardRead();
    }
    void programStatusChanged(TerminalView& source,
                              const std::vector<TerminalProgramStatus>& records) override {
        if (auto* d = view_.processDelegate()) d->programStatusChanged(source, records);
    }

  private:
    LocalProcessTerminalView& view_;
};

LocalProcessTerminalView::LocalProcessTerminalView(QWidget* parent) : TerminalView(parent) {
    setupProcess();
}

LocalProcessTerminalView::LocalProcessTerminalView(QSize frame, const QFont& font,
                                                   const TerminalOptions& options, QWidget* parent)
    : TerminalView(frame, font, options, parent) {
    setupProcess();
}

// Clearing the delegate here keeps the base destructor, which runs next, from calling into a view
// whose own members are gone.
LocalProcessTerminalView::~LocalProcessTerminalView() {
    // The program's end is no longer anyone's business; it is ended when the
    // process goes.
    setTerminalDelegate({});
}

void LocalProcessTerminalView::setupProcess() {
    // The member is what keeps the delegate alive, because the base view holds it only weakly.
    selfDelegate_ = std::make_shared<SelfDelegate>(*this);
    setTerminalDelegate(selfDelegate_);
    processOutputHandler_ = std::make_shared<LockedVoidCallback>();
    // Becomes null when the view is destroyed, so a callback that runs after that does nothing.
    QPointer<LocalProcessTerminalView> self(this);
    processAdapter_ = std::make_shared<LocalProcessTerminalViewProcessAdapter>(
        LocalProcessTerminalViewProcessAdapter::Parts{
            sharedRenderOwner(), frameSignal(), sharedDiagnostics(), processOutputHandler_,
            executor(),
            [self](const LocalProcessError& error) {
                if (self && self->process_) self->processFailedToStart(error);
            },
            [self](std::optional<int> exitCode) {
                if (self && self->process_) self->processTerminated(exitCode);
            }});
    // The process is created with the adapter, so the adapter has to exist first and is given the
    // process afterwards. It keeps only a weak pointer to it.
    process_ = LocalProcess::create(processAdapter_, nullptr, true);
    processAdapter_->setInputProcess(process_);
    auto adapter = processAdapter_;
    // The delivery captures the adapter and not the view, so sending input does not touch the
    // view's members.
    inputSender().replaceDelivery(
        [adapter](const std::vector<std::uint8_t>& bytes) { adapter->sendInput(bytes); });
    // During construction this calls the getWindowSize of this class, even if a subclass overrides
    // it. startProcess stores the size again, by then with the override in effect.
    processAdapter_->setWindowSize(getWindowSize());
}

void LocalProcessTerminalView::startProcess(const std::string& executable,
                                            const std::vector<std::string>& args,
                                            const std::optional<std::vector<std::string>>& environment,
                                            const std::optional<std::string>& execName,
                                            const std::optional<std::string>& currentDirectory) {
    // Stored before the start, so that a size read from the adapter while the program is starting
    // is the current one.
    processAdapter_->setWindowSize(getWindowSize());
    process_->startProcess(executable, args, environment, execName, currentDirectory);
}

void LocalProcessTerminalView::terminate() { process_->terminate(); }

void LocalProcessTerminalView::setHostLogging(const std::optional<std::string>& directory) {
    process_->setHostLogging(directory);
}

void LocalProcessTerminalView::setProcessOutputHandler(std::function<void()> handler) {
    // The adapter shares this callback object, so replacing its content takes effect without
    // rebuilding the adapter.
    processOutputHandler_->replace(std::move(handler));
}

// A grid of 80 by 24 with cells of 8 by 16 at scale 2 gives 1280 by 768 pixels. Until the cell
// size is known the pixel fields are 0, while rows and columns are still filled in.
winsize LocalProcessTerminalView::getWindowSize() {
    const double scale = backingScale();
    const TerminalDimensions size = terminalDimensions();
    const FrameSize cell = cellDimension().value_or(FrameSize{0, 0});
    winsize ws{};
    ws.ws_row = windowField(size.rows);
    ws.ws_col = windowField(size.cols);
    ws.ws_xpixel = windowField(scale * cell.width * size.cols);
    ws.ws_ypixel = windowField(scale * cell.height * size.rows);
    return ws;
}

void LocalProcessTerminalView::sizeChanged(int newCols, int newRows) {
    const winsize ws = getWindowSize();
    // The adapter and the process get the new size before the delegate is told, so a delegate that
    // asks for it finds it in place.
    processAdapter_->setWindowSize(ws);
    process_->updateWindowSize(ws);
    if (auto* d = processDelegate()) d->sizeChanged(*this, newCols, newRows);
}

void LocalProcessTerminalView::processTerminated(std::optional<int> exitCode) {
    // The terminal is also written by the reader thread, hence the lock. It is released before the
    // delegate is called, so the delegate can take it itself.
    terminal()->terminalLock().withLock([&] { terminal()->programStatusProcessExited(); });
    if (auto* d = processDelegate()) d->processTerminated(*this, exitCode);
}

void LocalProcessTerminalView::processFailedToStart(const LocalProcessError& error) {
    // The message is fed through the terminal like program output, so the user sees it even with
    // no delegate set. The leading CR LF starts it on a new line.
    feed("\r\nProcess launch failed: " + error.text() + "\r\n");
    if (auto* d = processDelegate()) d->processFailedToStart(*this, error);
}

void LocalProcessTerminalView::dataReceived(std::span<const std::uint8_t> slice) { feed(slice); }

void LocalProcessTerminalView::clipboardCopy(std::span<const std::uint8_t> content) {
    const QByteArray bytes(reinterpret_cast<const char*>(content.data()),
                           static_cast<qsizetype>(content.size()));
    // Only valid UTF-8 reaches the clipboard.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // The error state is known only after decoding. On an error the clipboard keeps what it had.
    if (decoder.hasError()) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

std::optional<std::vector<std::uint8_t>> LocalProcessTerminalView::clipboardRead() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return std::nullopt;
    const QString text = clipboard->text();
    // A null string means there is no text and gives none; an empty string that is not null gives
    // an empty vector.
    if (text.isNull()) return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    return std::vector<std::uint8_t>(utf8.begin(), utf8.end());
}

}  // namespace tervix
