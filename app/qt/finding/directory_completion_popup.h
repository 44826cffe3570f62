// "Go to Directory" at the focused terminal's caret: a path field with up to
// twelve entries of the folder being typed, listed off the main thread (on
// the workspace's host over ssh for a remote workspace). One listing runs at
// a time: a newer folder cancels the older listing, which kills its ssh.
#pragma once

#include <QFont>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/finding/directory_completion.h"

class QLineEdit;

namespace app {

class Workspace;

class DirectoryPopup : public QWidget {
    Q_OBJECT
  public:
    // `caret`: the caret's lower-left corner in this widget's parent, when known.
    DirectoryPopup(Workspace& ws, const QFont& font, std::function<std::optional<QPoint>()> caret,
                   QWidget* parent);
    ~DirectoryPopup() override;

    void save();
    void completeCandidate(int index, bool open);

    QLineEdit* field() const { return field_; }
    const std::vector<DirectoryCandidate>& candidates() const { return candidates_; }
    std::optional<int> selection() const { return selection_; }
    QRectF cardRect() const;
    // Where a candidate's row is drawn.
    QRectF rowRect(int index) const;
    // The field's keys; false for a key it passes on.
    bool eventFilter(QObject* watched, QEvent* event) override;

  signals:
    // A listing arrived and the rows were recomputed (tests wait on it).
    void listed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Listing {
        std::string folder;
        bool remote = false;
        std::vector<DirectoryEntry> entries;
    };

    void refresh();
    void startListing(const std::string& folder, const std::optional<RemoteHost>& remote);
    void placeField();
    std::optional<RemoteHost> remoteHost() const;

    Workspace& ws_;
    std::function<std::optional<QPoint>()> caret_;
    std::string home_;
    QLineEdit* field_ = nullptr;
    std::vector<DirectoryCandidate> candidates_;
    std::optional<int> selection_;
    std::optional<Listing> listing_;
    std::shared_ptr<std::atomic<bool>> running_;
    std::string runningFolder_;
};

}  // namespace app
