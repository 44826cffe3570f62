/*
 * Runs the helper program and passes messages between it and the views that have pages open.
 * Opening a page or taking a hold starts the process with one end of a socket pair; its replies
 * are handed on by view id while that id is in the map. Once neither pages nor holds remain, the
 * link is closed, which is what tells the process to end. A link lost from the other side instead
 * reports the pages still open as stopped.
 */
#include "app/qt/preview/web/preview_helper.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>

#include "app/qt/preview/web/helper_channel.h"

namespace app {

namespace {

constexpr int kLinkDescriptor = 3;
// How long the app, as it ends, waits for the helper once asked to end,
// and again once killed.
constexpr int kEndWaitMs = 1000;

}  // namespace

PreviewHelper& PreviewHelper::shared() {
    // Owned by the application, so that its process is ended before Qt is.
    static QPointer<PreviewHelper> helper;
    if (!helper) helper = new PreviewHelper(qApp);
    return *helper;
}

PreviewHelper::~PreviewHelper() {
    stop();
    // Qt complains into the terminal about a process object destroyed
    // while its program runs, and kills it without a chance to end.
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        if (process->state() == QProcess::NotRunning) continue;
        // A process told to stop earlier is still a child here, and one that ends only when killed
        // can take both waits, up to 2 seconds.
        process->terminate();
        if (process->waitForFinished(kEndWaitMs)) continue;
        process->kill();
        process->waitForFinished(kEndWaitMs);
    }
}

QString& PreviewHelper::programPath() {
    static QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("orvane-preview"));
    return path;
}

bool PreviewHelper::usable() {
    return QGuiApplication::platformName() == QLatin1String("xcb") &&
           QFileInfo(programPath()).isExecutable();
}

bool PreviewHelper::start() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    const int theirs = ends[1];
    process_ = new QProcess(this);
    process_->setProcessChannelMode(QProcess::ForwardedChannels);
    process_->setChildProcessModifier([theirs] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // dup2 gives a copy without close-on-exec, but onto the same number it does nothing and
        // the flag would stay, so that case clears it by hand.
        if (theirs == kLinkDescriptor)
            ::fcntl(theirs, F_SETFD, 0);
        else
            ::dup2(theirs, kLinkDescriptor);
    });
    process_->start(programPath(), {});
    ::close(theirs);
    if (!process_->waitForStarted()) {
        ::close(ends[0]);
        delete process_;
        process_ = nullptr;
        return false;
    }
    QProcess* process = process_;
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    link_ = new HelperChannel(ends[0], this);
    connect(link_, &HelperChannel::received, this, [this](const QJsonObject& reply) {
        const int id = reply.value("view").toInt();
        if (views_.count(id)) emit message(id, reply);
    });
    connect(link_, &HelperChannel::closed, this, [this] {
        // The helper died: every page it showed has stopped.
        const auto views = std::move(views_);
        views_.clear();
        // Comes before the reports, with the map already emptied, so that a receiver which opens a
        // page at once starts a new process and keeps its entry.
        stop();
        for (const auto& [id, view] : views)
            if (view) emit message(id, {{"type", "stopped"}, {"view", id}});
    });
    return true;
}

void PreviewHelper::stop() {
    if (link_) {
        // Disconnected first, or closing the link could come back as a lost helper.
        link_->disconnect(this);
        link_->close();
        link_->deleteLater();
        link_ = nullptr;
    }
    // Its link closed, it ends by itself; the object goes once it has.
    process_ = nullptr;
}

std::shared_ptr<void> PreviewHelper::hold() {
    ++holds_;
    if (!link_) start();
    QPointer<PreviewHelper> self(this);
    // The pointer is null, yet the deleter still runs when the last copy goes; the guarded pointer
    // covers a token that outlives this object.
    return std::shared_ptr<void>(nullptr, [self](void*) {
        if (!self) return;
        --self->holds_;
        self->stopWhenUnused();
    });
}

void PreviewHelper::stopWhenUnused() {
    if (holds_ == 0 && views_.empty()) stop();
}

int PreviewHelper::open(QObject* view, QJsonObject request) {
    const int id = nextId_++;
    if (!link_ && !start()) {
        // Queued, so that the caller has the returned id before the message about it arrives.
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                emit message(id, {{"type", "stopped"}, {"view", id}});
            },
            Qt::QueuedConnection);
        return id;
    }
    views_[id] = view;
    request.insert("type", "open");
    request.insert("view", id);
    link_->send(request);
    return id;
}

void PreviewHelper::close(int id) {
    // After the helper is lost the map is empty, so a late close for one of its pages ends here.
    if (!views_.erase(id) || !link_) return;
    link_->send({{"type", "close"}, {"view", id}});
    stopWhenUnused();
}

void PreviewHelper::send(int id, QJsonObject message) {
    if (!link_ || !views_.count(id)) return;
    message.insert("view", id);
    link_->send(message);
}

qint64 PreviewHelper::processId() const {
    return process_ ? process_->processId() : 0;
}

}  // namespace app
