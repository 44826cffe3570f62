// One app per user: the first instance listens on a local socket in the
// user's runtime directory; a later one asks it to show its window and ends.
#pragma once

#include <QLocalServer>
#include <QObject>

#include <functional>

namespace app {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // `name` is the socket's name; tests pass their own.
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    // True when this process is the first; otherwise the first was asked to
    // show itself.
    bool claim(std::function<void()> onShow);

  private:
    QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace app
