/*
 * Frames JSON objects over a local socket and turns the incoming bytes back into objects. Arriving
 * data runs the read loop, which hands on each whole message and leaves a partial one buffered for
 * the next arrival. A lost connection and a malformed message both finish in the same one-time
 * closed signal.
 */
#include "app/qt/preview/web/helper_channel.h"

#include <QJsonDocument>
#include <QLocalSocket>
#include <QtEndian>

namespace app {

HelperChannel::HelperChannel(int fd, QObject* parent)
    : QObject(parent), socket_(new QLocalSocket(this)) {
    socket_->setSocketDescriptor(fd);
    connect(socket_, &QLocalSocket::readyRead, this, &HelperChannel::readMessages);
    connect(socket_, &QLocalSocket::disconnected, this, &HelperChannel::end);
}

void HelperChannel::send(const QJsonObject& message) {
    if (!open()) return;
    const QByteArray text = QJsonDocument(message).toJson(QJsonDocument::Compact);
    uchar length[4];
    qToBigEndian(quint32(text.size()), length);
    socket_->write(reinterpret_cast<const char*>(length), 4);
    socket_->write(text);
}

bool HelperChannel::open() const {
    return socket_->state() == QLocalSocket::ConnectedState;
}

void HelperChannel::close() {
    socket_->abort();
}

void HelperChannel::end() {
    // Aborting the socket can already have led here through disconnected, so a second call does
    // nothing.
    if (ended_) return;
    ended_ = true;
    emit closed();
}

void HelperChannel::readMessages() {
    while (open()) {
        uchar length[4];
        if (socket_->peek(reinterpret_cast<char*>(length), 4) < 4) return;
        const quint32 size = qFromBigEndian<quint32>(length);
        QJsonParseError error;
        QJsonDocument document;
        if (size <= kMaxMessageBytes) {
            // Nothing is taken out until the whole message is there: a length of 10 needs 14
            // bytes, so with 12 it returns and peeks the length again next time.
            if (socket_->bytesAvailable() < qint64(size) + 4) return;
            socket_->skip(4);
            document = QJsonDocument::fromJson(socket_->read(size), &error);
        }
        if (size > kMaxMessageBytes || error.error != QJsonParseError::NoError ||
            !document.isObject()) {
            socket_->abort();
            end();
            return;
        }
        emit received(document.object());
    }
}

}  // namespace app
