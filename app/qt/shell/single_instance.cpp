/*
 * Tries the named socket first: an answer makes this process the later instance, while silence
 * makes it the one that listens and runs the callback for each connection.
 */
#include "app/qt/shell/single_instance.h"

#include <QLocalSocket>

namespace app {

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

bool SingleInstance::claim(std::function<void()> onShow) {
    {
        QLocalSocket other;
        other.connectToServer(name_);
        if (other.waitForConnected(500)) {
            other.write("show\n");
            other.waitForBytesWritten(500);
            return false;
        }
    }
    // Nobody answers: a socket left by a crashed instance is stale.
    QLocalServer::removeServer(name_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A failed listen still counts as being first, so the app starts, but onShow is then not
    // connected.
    if (!server_->listen(name_)) return true;
    connect(server_, &QLocalServer::newConnection, this, [this, onShow = std::move(onShow)] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            // The connection alone is the request; the bytes sent are not read.
            onShow();
        }
    });
    return true;
}

}  // namespace app
