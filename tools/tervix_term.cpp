// tervix-term: a window running the user's shell, or the given command, in
// a terminal view through the local process host, so the library can be
// used and judged by hand. It exits when the program does, with its exit
// status.
//
//   tervix-term [--font FAMILY] [--font-size PT] [--cols N] [--rows M] [--gpu]
//               [--allow-screen-reads] [--screenshot OUT.png] [-- COMMAND [ARGS...]]
//
// With --gpu the view draws through the OpenGL renderer (3.3 core); without
// such a context it says so and paints as usual. With --screenshot the
// window is saved as a PNG just before it closes (with --gpu, as the screen
// shows it). --allow-screen-reads lets the program read the screen back
// through checksum reports (DECRQCRA), as test programs and benchmarks do;
// without it they answer 0000.
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tervix/gpu/gl/gl_gpu_device.h"
#include "tervix/view/local_process_terminal_view.h"
#include "tervix/view/terminal_default_colours.h"
#include "tervix/view/terminal_view_input.h"

namespace {

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "tervix-term: " << problem << "\n"
              << "usage: tervix-term [--font FAMILY] [--font-size PT] [--cols N] [--rows M] "
                 "[--gpu] [--allow-screen-reads] [--screenshot OUT.png] [-- COMMAND [ARGS...]]\n";
    std::exit(2);
}

double number(const std::string& option, const char* value, double low, double high) {
    if (value == nullptr) usage(option + " needs a value");
    char* end = nullptr;
    const double n = std::strtod(value, &end);
    if (*value == '\0' || *end != '\0' || !(n >= low && n <= high))
        usage(option + " needs a number from " + std::to_string(low) + " to " +
              std::to_string(high) + ", not \"" + value + "\"");
    return n;
}

class Window final : public QMainWindow, public tervix::LocalProcessTerminalViewDelegate {
  public:
    Window(const QFont& font, int cols, int rows, std::string screenshot)
        : screenshot_(std::move(screenshot)) {
        view_ = new tervix::LocalProcessTerminalView(QSize(0, 0), font, tervix::TerminalOptions{},
                                                     this);
        // Light grey on black, as tervix-snap draws.
        tervix::useTerminalDefaultColours(*view_);
        setCentralWidget(view_);
        const tervix::FrameSize cell = view_->cellDimension().value_or(tervix::FrameSize{8, 16});
        view_->setMinimumSize(static_cast<int>(cell.width * 2), static_cast<int>(cell.height));
        resize(static_cast<int>(std::ceil(cell.width * cols)),
               static_cast<int>(std::ceil(cell.height * rows)));
        setWindowTitle("tervix-term");
    }

    tervix::LocalProcessTerminalView& view() { return *view_; }

    void sizeChanged(tervix::TerminalView&, int, int) override {}
    void setTerminalTitle(tervix::TerminalView&, const std::string& title) override {
        // Shown as plain text; the title bar interprets nothing.
        setWindowTitle(QString::fromStdString(title));
    }
    void hostCurrentDirectoryUpdate(tervix::TerminalView&, const std::optional<std::string>&) override {}
    void processTerminated(tervix::TerminalView&, std::optional<int> exitCode) override {
        exitCode_ = exitCode.value_or(1);
        // The last output is drawn before the window goes.
        view_->requestRedraw();
        QTimer::singleShot(50, this, [this] { finish(); });
    }
    void processFailedToStart(tervix::TerminalView&, const tervix::LocalProcessError& error) override {
        std::cerr << "tervix-term: " << error.text() << "\n";
        exitCode_ = 127;
        QTimer::singleShot(50, this, [this] { finish(); });
    }

  private:
    void finish() {
        // A GPU surface may be a native window of its own, which a widget's
        // grab does not see: take what the screen shows.
        const QPixmap shot = view_->isUsingGpuRenderer() && screen()
                                 ? screen()->grabWindow(winId())
                                 : grab();
        if (!screenshot_.empty() && !shot.save(QString::fromStdString(screenshot_), "PNG"))
            std::cerr << "tervix-term: cannot write " << screenshot_ << "\n";
        QApplication::exit(exitCode_);
    }

    tervix::LocalProcessTerminalView* view_ = nullptr;
    std::string screenshot_;
    int exitCode_ = 0;
};

// The view draws through a GPU device of its own; without an OpenGL 3.3 core
// context, or when its renderer cannot start, the view keeps painting.
void useGpu(tervix::TerminalView& view) {
    Result<std::shared_ptr<tervix::GlGpuDevice>> device = tervix::GlGpuDevice::create();
    if (!device) {
        std::cerr << "tervix-term: --gpu: " << device.message() << " Drawing without the GPU.\n";
        return;
    }
    view.setGpuDeviceProvider([device = *device] { return device; });
    if (const Result<void> on = view.setUseGpu(true); !on)
        std::cerr << "tervix-term: --gpu: " << on.message() << " Drawing without the GPU.\n";
}

}  // namespace

int main(int argc, char** argv) {
    // GPU surfaces, their render threads and the device share textures.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QFont font = tervix::TerminalView::defaultFont();
    int cols = 80, rows = 24;
    bool gpu = false;
    bool screenReads = false;
    std::string screenshot;
    std::vector<std::string> command;
    const QStringList arguments = QApplication::arguments();
    std::vector<std::string> args;
    for (const QString& a : arguments) args.push_back(a.toStdString());
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const char* next = i + 1 < args.size() ? args[i + 1].c_str() : nullptr;
        if (arg == "--") {
            command.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (arg == "--font") {
            if (!next) usage("--font needs a family");
            font.setFamily(QString::fromUtf8(next));
            ++i;
        } else if (arg == "--font-size") {
            font.setPointSizeF(number(arg, next, 4, 200));
            ++i;
        } else if (arg == "--cols") {
            cols = static_cast<int>(number(arg, next, 2, 1000));
            ++i;
        } else if (arg == "--rows") {
            rows = static_cast<int>(number(arg, next, 1, 1000));
            ++i;
        } else if (arg == "--gpu") {
            gpu = true;
        } else if (arg == "--allow-screen-reads") {
            screenReads = true;
        } else if (arg == "--screenshot") {
            if (!next) usage("--screenshot needs a file");
            screenshot = next;
            ++i;
        } else {
            usage("unknown argument " + arg);
        }
    }
    if (command.empty()) {
        const char* shell = std::getenv("SHELL");
        command.push_back(shell && *shell ? shell : "/bin/sh");
    }

    // The host runs a path; a bare name is looked up on PATH here.
    std::string executable = command.front();
    if (executable.find('/') == std::string::npos) {
        const QString found = QStandardPaths::findExecutable(QString::fromStdString(executable));
        if (found.isEmpty()) {
            std::cerr << "tervix-term: " << executable << ": command not found\n";
            return 127;
        }
        executable = found.toStdString();
    }

    auto window = std::make_shared<Window>(font, cols, rows, screenshot);
    window->view().setProcessDelegate(window);
    if (gpu) useGpu(window->view());
    // Before the program starts, so before anything is parsed.
    window->view().input().controller().screenReads.allowScreenChecksums = screenReads;
    window->show();
    // Without a window manager (Xvfb) nothing else gives the new window
    // the keyboard.
    window->activateWindow();
    window->view().setFocus();
    window->view().startProcess(executable,
                                std::vector<std::string>(command.begin() + 1, command.end()),
                                std::nullopt, command.front());
    const int status = QApplication::exec();
    window->view().setProcessDelegate({});
    return status;
}
