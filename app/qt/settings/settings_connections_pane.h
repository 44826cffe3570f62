// The Remote page: the saved SSH connections the daemon keeps, each with
// Open, and a menu to edit it, switch its direct connection on or off, or
// delete it (after a confirmation); "Add Connection…" below. The list is
// the workspace store's; every action goes through the store, and adding
// and editing happen in the main window's editor sheet.
#pragma once

#include <QPointer>

#include <functional>
#include <optional>

#include "app/core/workspace/remote_host.h"
#include "app/qt/settings/settings_page.h"

class QFormLayout;
#include <QMessageBox>

namespace app {

class Workspace;
struct SettingsContext;

class ConnectionsPane : public SettingsPage {
    Q_OBJECT
  public:
    ConnectionsPane(SettingsContext& context, QWidget* parent = nullptr);
    void refresh() override;

    // "user@host:port", the user and the port only when set and not 22.
    static QString addressLine(const RemoteHost& host);

    void open(const RemoteHost& host);
    void edit(const RemoteHost& host);
    void add();
    // Presents the delete confirmation for the host.
    void confirmDelete(const RemoteHost& host);
    QMessageBox* confirmation() const { return confirmation_; }
    const std::optional<RemoteHost>& deleting() const { return deleting_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void rebuild();

    Workspace& ws_;
    std::function<void()> showMainWindow_;
    QFormLayout* list_;
    std::optional<RemoteHost> deleting_;
    QPointer<QMessageBox> confirmation_;
};

}  // namespace app
