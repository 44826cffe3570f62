// The app's side of orvane-preview, the program that shows web previews
// out of the app's process: started when the first embedded preview opens,
// ended when the last one closes, so that none of the web engine's threads
// stays in the app. It dies with the app (the parent-death signal, and the
// end of its link), and the app, as it ends, ends it and waits for it.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>

class QProcess;

namespace app {

class HelperChannel;

class PreviewHelper : public QObject {
    Q_OBJECT
  public:
    // The one helper of this process.
    static PreviewHelper& shared();
    // Ends every helper process it started that still runs (one that
    // was told to stop may not have ended yet), and waits for each.
    ~PreviewHelper() override;

    // The program: beside the app's own, unless a test names another.
    static QString& programPath();

    // Whether previews can be embedded here: on X11, with the program found.
    static bool usable();

    // Keeps the helper running (started now when none runs) while the token
    // lives, so that a preview replaced by the next one does not end it.
    std::shared_ptr<void> hold();

    // Opens a page for `view`, starting the helper when none runs; the
    // replies for it come back as `message`. Returns its id.
    int open(QObject* view, QJsonObject request);
    void close(int id);
    void send(int id, QJsonObject message);

    // The helper's process id while one runs (for tests), else 0.
    qint64 processId() const;

  signals:
    // A reply from the helper for view `id`; "stopped" when the helper ended
    // with the view open.
    void message(int id, const QJsonObject& message);

  private:
    using QObject::QObject;
    bool start();
    void stop();
    void stopWhenUnused();

    QProcess* process_ = nullptr;
    HelperChannel* link_ = nullptr;
    std::map<int, QPointer<QObject>> views_;
    int nextId_ = 1;
    int holds_ = 0;
};

}  // namespace app
