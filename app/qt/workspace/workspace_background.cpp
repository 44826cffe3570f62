// The background picture behind the panes, the configured one read and
// decoded and every one rendered with its filter off the main thread, and
// the transient notice.
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include "app/core/config/regular_file.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

// A picture file larger than this is not read.
constexpr std::size_t kBackgroundFileLimit = std::size_t(256) << 20;

}  // namespace

void Workspace::loadBackgroundFiles() {
    if (!background_) return;
    const QString dithered = QString::fromStdString(background_->ditheredFile());
    backgroundImage_ = QImage(dithered);
    backgroundPlain_ = backgroundImage_;
    backgroundSource_ = QImage(QString::fromStdString(background_->sourceFile()));
    if (backgroundSource_.isNull()) backgroundSource_ = backgroundPlain_;
}

void Workspace::decodeConfiguredBackground(const std::optional<std::string>& path) {
    const std::uint64_t decode = ++backgroundDecode_;  // a decode under way loses its say
    if (!path) {
        renderBackground();
        return;
    }
    // Read and decoded off the main thread, and only from a regular file: a
    // FIFO or a device named in the file must not hold up the window, nor
    // must a large picture while it decodes. One that cannot be read leaves
    // the previous picture, rendered with the new filter.
    QPointer<Workspace> self(this);
    QThreadPool::globalInstance()->start([self, decode, file = *path] {
        QImage image;
        if (Result<std::string> bytes = readRegularFile(file, kBackgroundFileLimit); bytes.ok())
            image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), int(bytes->size()));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, decode, image = std::move(image)] {
                if (!self || self->backgroundDecode_ != decode) return;
                if (!image.isNull()) {
                    self->backgroundPlain_ = image;
                    self->backgroundSource_ = image;
                }
                self->renderBackground();
            },
            Qt::QueuedConnection);
    });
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

void Workspace::armNoticeTimer() {
    const std::optional<NoticeBoard::Clock::time_point> deadline = notices_.nextDeadline();
    if (!deadline) return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - NoticeBoard::Clock::now());
    noticeTimer_.start(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
}

}  // namespace app
