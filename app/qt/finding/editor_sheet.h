// The editor sheet over the window: rename the workspace or the tab, name a
// new workspace, add an SSH host (typed, or picked among the machines the
// daemon found), or edit a saved host's connection. Made afresh for each
// kind the store's `editor` takes; "Go to Directory" is DirectoryPopup.
#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "app/core/workspace/remote_host.h"
#include "app/qt/workspace/workspace.h"

class QLineEdit;
class QPushButton;

namespace app {

class EditorSheet : public QWidget {
    Q_OBJECT
  public:
    EditorSheet(Workspace& ws, EditorKind kind, QWidget* parent);

    EditorKind kind() const { return kind_; }
    void save();
    // The found machines that match the typed address, VMs first.
    std::vector<RemoteHost> matchingHosts() const;
    void addFoundHost(const RemoteHost& host);

    // For tests and screenshots.
    QLineEdit* labelField() const { return label_; }
    QLineEdit* addressField() const { return address_; }
    QLineEdit* hostnameField() const { return hostname_; }
    QLineEdit* usernameField() const { return username_; }
    QLineEdit* portField() const { return port_; }
    QPushButton* saveButton() const { return saveButton_; }
    const std::optional<std::string>& hostError() const { return hostError_; }
    std::optional<int> hostSelection() const { return hostSelection_; }
    QString hintText() const;
    QRectF cardRect() const;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLineEdit* makeField(const QString& placeholder);
    void close();
    void refreshButtons();
    void layoutCard();

    Workspace& ws_;
    EditorKind kind_;
    QLineEdit* label_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* hostname_ = nullptr;
    QLineEdit* username_ = nullptr;
    QLineEdit* port_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    std::vector<QLineEdit*> fields_;
    std::optional<std::string> hostError_;
    bool savingHost_ = false;
    std::optional<int> hostSelection_;
    // Laid out by layoutCard.
    double cardHeight_ = 0;
    QRectF titleRect_, closeRect_, hintRect_, infoRect_, chipRect_, foundRect_;
    std::vector<QRectF> fieldRects_;
    std::vector<std::pair<QRectF, int>> foundRows_;
    std::vector<std::pair<QRectF, QString>> foundHeadings_;
};

}  // namespace app
