// The background picture behind the panes, rendered with the configured
// filter off the main thread, and the transient notice.
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include "app/qt/workspace.h"

namespace app {

// The stored dithered file becomes both the picture on show and the plain fallback, without a
// change signal. A source that cannot be read is replaced by the plain picture, so
// backgroundSource_ stays null only when neither file loads.
void Workspace::loadBackgroundFiles() {
    if (!background_) return;
    const QString dithered = QString::fromStdString(background_->ditheredFile());
    backgroundImage_ = QImage(dithered);
    backgroundPlain_ = backgroundImage_;
    backgroundSource_ = QImage(QString::fromStdString(background_->sourceFile()));
    if (backgroundSource_.isNull()) backgroundSource_ = backgroundPlain_;
}

void Workspace::chooseBackgroundImage() {
    if (!background_) return;
    const std::optional<std::string> chosen = services_.chooseImageFile();
    if (!chosen) return;
    // The picture in use is replaced only after the save succeeds; a failure reports its message
    // and leaves every image member as it was.
    Result<QImage> saved = background_->saveDithered(*chosen);
    if (!saved.ok()) {
        setCommandError(saved.message());
        return;
    }
    backgroundPlain_ = *saved;
    backgroundSource_ = QImage(QString::fromStdString(background_->sourceFile()));
    if (backgroundSource_.isNull()) backgroundSource_ = backgroundPlain_;
    // Needs the plain picture and the source set first: it hands a copy of the source to the
    // worker, or shows the plain picture at once when no filter is set.
    renderBackground();
    if (!backgroundImageEnabled_) {
        backgroundImageEnabled_ = true;
        emit backgroundImageEnabledChanged();
    }
    services_.setDefaultBool(UserDefaults::kBackgroundImageEnabled, true);
    showNotice("Dithered background image set");
}

void Workspace::toggleBackgroundImage() {
    // With no picture there is nothing to switch on, so the toggle asks for one; choosing it also
    // enables the background.
    if (backgroundImage_.isNull()) {
        chooseBackgroundImage();
        return;
    }
    backgroundImageEnabled_ = !backgroundImageEnabled_;
    services_.setDefaultBool(UserDefaults::kBackgroundImageEnabled, backgroundImageEnabled_);
    emit backgroundImageEnabledChanged();
}

void Workspace::setBackgroundFilter(BackgroundFilter filter) {
    backgroundFilter_ = filter;
    renderBackground();
}

void Workspace::renderBackground() {
    // Two quick filter changes take numbers 1 and 2; when result 1 arrives the counter reads 2, so
    // it is dropped.
    const std::uint64_t render = ++backgroundRender_;  // a render under way loses its say
    if (backgroundFilter_ == BackgroundFilter::none || backgroundSource_.isNull() || !background_) {
        backgroundImage_ = backgroundPlain_;
        emit backgroundImageChanged();
        return;
    }
    QPointer<Workspace> self(this);
    BackgroundImages* images = background_;
    // The image and the filter are captured by value, so the worker reads no Workspace member
    // while the main thread may be changing them.
    QThreadPool::globalInstance()->start([self, images, render, source = backgroundSource_,
                                          filter = backgroundFilter_] {
        std::optional<QImage> filtered = images->dithered(source, filter);
        // The store may be gone by now: the application object receives the
        // result, and the store's pointer is checked on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, render, filtered = std::move(filtered)] {
                if (!self || self->backgroundRender_ != render) return;
                // A filter that yields nothing falls back to the plain picture.
                self->backgroundImage_ = filtered ? *filtered : self->backgroundPlain_;
                emit self->backgroundImageChanged();
            },
            Qt::QueuedConnection);
    });
}

void Workspace::showNotice(std::string text) {
    notices_.show(std::move(text), NoticeBoard::Clock::now());
    emit noticeChanged();
    armNoticeTimer();
}

void Workspace::armNoticeTimer() {
    const std::optional<NoticeBoard::Clock::time_point> deadline = notices_.nextDeadline();
    if (!deadline) return;
    // Rounded up so that the timer does not fire before the deadline: 12.3 ms left gives 13. A
    // deadline already passed gives a negative wait, which the next line raises to 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - NoticeBoard::Clock::now());
    noticeTimer_.start(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
}

}  // namespace app
