#include "tervix/view/input/desktop_opener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <utility>

#include "support/posix/piped_child.h"

namespace tervix::view {
namespace {

// One opener, watched until it ends or the time limit passes. Its child,
// still unreaped when the watch goes, passes to the background reaper.
class OpenerWatch final : public QObject {
  public:
    OpenerWatch(posix::ChildProcess child, std::function<void(bool)> verdict, std::chrono::milliseconds limit)
        : QObject(QCoreApplication::instance()), child_(std::move(child)), verdict_(std::move(verdict)),
          ended_(child_.pidfd(), QSocketNotifier::Read, this) {
        // A pidfd turns readable when its process ends.
        connect(&ended_, &QSocketNotifier::activated, this, &OpenerWatch::ended);
        QTimer::singleShot(limit, this, [this] { decide(true); });
    }

  private:
    void ended() {
        ended_.setEnabled(false);
        // A signal is how a person ends the program opened in its place.
        const auto status = child_.try_wait();
        decide(!(status.ok() && *status && !(*status)->signaled && (*status)->code != 0));
    }

    void decide(bool opened) {
        if (auto verdict = std::exchange(verdict_, nullptr)) verdict(opened);
        deleteLater();
    }

    posix::ChildProcess child_;
    std::function<void(bool)> verdict_;
    QSocketNotifier ended_;
};

}  // namespace

void openWithDesktop(const QUrl& url, std::function<void(bool opened)> verdict, std::chrono::milliseconds limit) {
    posix::PipedChildRequest request;
    request.argv = {"xdg-open", url.toEncoded().toStdString()};
    request.pipe_stdin = false;
    request.pipe_stdout = false;
    request.pipe_stderr = false;
    // Its complaints ("no method available for opening ...") are the app's.
    request.inherit_stderr = true;
    auto started = posix::spawn_piped(request);
    if (!started.ok()) {
        const bool opened = started.error().code == ENOENT && QDesktopServices::openUrl(url);
        if (verdict) verdict(opened);
        return;
    }
    new OpenerWatch(std::move(started->process()), std::move(verdict), limit);
}

}  // namespace tervix::view
