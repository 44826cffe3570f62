// The background picture behind the panes, the configured one read and
// decoded and every one rendered with its filter off the main thread, and
// the transient notice.
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include "app/qt/config/background_picture_file.h"
#include "app/qt/workspace/workspace.h"

namespace app {

void Workspace::loadBackgroundFiles() {
    if (!background_) return;
    const QString dithered = QString::fromStdString(background_->ditheredFile());
    backgroundImage_ = QImage(dithered);
    backgroundPlain_ = backgroundImage_;
    backgroundSource_ = QImage(QString::fromStdString(background_->sourceFile()));
    if (backgroundSource_.isNull()) backgroundSource_ = backgroundPlain_;
}

void Workspace::decodeConfiguredBackground(const std::optional<std::string>& path, bool removed) {
    const std::uint64_t decode = ++backgroundDecode_;  // a decode under way loses its say
    if (!path) {
        // The file no longer names a picture: its picture goes with the key,
        // and the one the person chose, if any, is back.
        if (removed) {
            backgroundPlain_ = QImage();
            backgroundSource_ = QImage();
            loadBackgroundFiles();
        }
        setBackgroundRefused(std::nullopt);
        renderBackground();
        return;
    }
    // Read and decoded off the main thread, and only from a regular file: a
    // FIFO or a device named in the file must not hold up the window, nor
    // must a large picture while it decodes. One that is refused leaves the
    // previous picture, rendered with the new filter, and says why where
    // the file's other errors are shown.
    QPointer<Workspace> self(this);
    QThreadPool::globalInstance()->start([self, decode, file = *path] {
        Result<QImage> image = readBackgroundPicture(file);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, decode, image = std::move(image)] {
                if (!self || self->backgroundDecode_ != decode) return;
                if (image.ok()) {
                    self->setBackgroundRefused(std::nullopt);
                    self->backgroundPlain_ = *image;
                    self->backgroundSource_ = *image;
                } else {
                    self->setBackgroundRefused("Background image not shown: " + image.message());
                }
                self->renderBackground();
            },
            Qt::QueuedConnection);
    });
}

void Workspace::setBackgroundRefused(std::optional<std::string> why) {
    const std::optional<std::string> before = standingConfigError();
    backgroundRefused_ = std::move(why);
    showStandingConfigError(before);
}

std::optional<std::string> Workspace::standingConfigError() const {
    std::string text =
        configUnreadable_ ? *configUnreadable_ : configProblems_.value_or(std::string());
    if (backgroundRefused_) text += (text.empty() ? "" : "\n") + *backgroundRefused_;
    return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}

void Workspace::showStandingConfigError(const std::optional<std::string>& before) {
    // Another error shown meanwhile stays until it is cleared; the standing
    // one comes back then (a reload or a snapshot shows it again).
    if (!commandError_ || commandError_ == before) setCommandError(standingConfigError());
}

void Workspace::chooseBackgroundImage() {
    if (!background_) return;
    const std::optional<std::string> chosen = services_.chooseImageFile();
    if (!chosen) return;
    Result<QImage> saved = background_->saveDithered(*chosen);
    if (!saved.ok()) {
        setCommandError(saved.message());
        return;
    }
    backgroundPlain_ = *saved;
    backgroundSource_ = QImage(QString::fromStdString(background_->sourceFile()));
    if (backgroundSource_.isNull()) backgroundSource_ = backgroundPlain_;
    renderBackground();
    if (!backgroundImageEnabled_) {
        backgroundImageEnabled_ = true;
        emit backgroundImageEnabledChanged();
    }
    services_.setDefaultBool(UserDefaults::kBackgroundImageEnabled, true);
    showNotice("Dithered background image set");
}

void Workspace::toggleBackgroundImage() {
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
    const std::uint64_t render = ++backgroundRender_;  // a render under way loses its say
    if (backgroundFilter_ == BackgroundFilter::none || backgroundSource_.isNull() || !background_) {
        backgroundImage_ = backgroundPlain_;
        emit backgroundImageChanged();
        return;
    }
    QPointer<Workspace> self(this);
    BackgroundImages* images = background_;
    QThreadPool::globalInstance()->start([self, images, render, source = backgroundSource_,
                                          filter = backgroundFilter_] {
        std::optional<QImage> filtered = images->dithered(source, filter);
        // The store may be gone by now: the application object receives the
        // result, and the store's pointer is checked on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, render, filtered = std::move(filtered)] {
                if (!self || self->backgroundRender_ != render) return;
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

void Workspace::dismissNotice() {
    if (notices_.dismiss()) emit noticeChanged();
}

void Workspace::armNoticeTimer() {
    const std::optional<NoticeBoard::Clock::time_point> deadline = notices_.nextDeadline();
    if (!deadline) return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - NoticeBoard::Clock::now());
    noticeTimer_.start(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
}

}  // namespace app
