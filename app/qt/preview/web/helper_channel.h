// The link between the app and its preview helper program: one stream
// socket, each message a JSON object sent as a 4-byte big-endian length and
// its compact text. Both ends use it.
#pragma once

#include <QJsonObject>
#include <QObject>

class QLocalSocket;

namespace app {

class HelperChannel : public QObject {
    Q_OBJECT
  public:
    // Takes over `fd`, a connected stream socket.
    HelperChannel(int fd, QObject* parent = nullptr);

    void send(const QJsonObject& message);
    bool open() const;
    void close();

    // A message larger than this ends the link: neither end sends one.
    static constexpr quint32 kMaxMessageBytes = 256u << 20;

  signals:
    void received(const QJsonObject& message);
    // The other end went away, or sent what is not a message.
    void closed();

  private:
    void readMessages();
    void end();

    QLocalSocket* socket_;
    bool ended_ = false;
};

}  // namespace app
