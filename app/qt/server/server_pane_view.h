// The Server page: whether the daemon runs and for how long, restarting it,
// serving over Tailscale with the daemon's own node, limiting callers to
// the person's Tailscale account, the preferred host name, staying awake
// with the lid closed, and the remote address with its copy button and the
// pairing sheet. While on screen it asks the daemon for "server.status"
// every two seconds, counted from each reply.
#pragma once

#include <QPointer>
#include <QTimer>

#include <optional>
#include <string>

#include "app/core/client/msg.h"
#include "app/qt/server/pairing_code_sheet.h"
#include "app/qt/settings/settings_page.h"

class QCheckBox;
class QLabel;
class QLineEdit;
#include <QMessageBox>
class QPushButton;
class QToolButton;

namespace app {

class Spinner;
class UserDefaults;
struct SettingsContext;
struct ServerPaneServices;

class ServerPane : public SettingsPage {
    Q_OBJECT
  public:
    static constexpr int kPollMs = 2000;

    ServerPane(SettingsContext& context, QWidget* parent = nullptr);
    void refresh() override;

    // The daemon client's flags; the page follows its client when it has one.
    void setDaemonState(bool down, bool stale);

    // Sends "server.status" and shows the outcome.
    void refreshStatus();
    // Sends "server.listen" with the Serve over Tailscale switch.
    void apply();
    void saveHostname();
    void signOut();
    // Stops the daemon (after the confirmation).
    void restart();
    void setLidAwake(bool on);
    void confirmRestart();
    void confirmSignOut();
    void openPairing();
    void signIn();

    const std::optional<Msg>& status() const { return status_; }
    const std::optional<std::string>& error() const { return error_; }
    QMessageBox* confirmation() const { return confirmation_; }
    PairSheet* pairSheet() const { return pairing_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void paintWarningsRed();
    void redraw();
    bool listen() const;
    void poll();

    UserDefaults& defaults_;
    ServerPaneServices* services_;
    bool down_ = false;
    bool stale_ = false;
    std::optional<Msg> status_;
    std::optional<std::string> error_;
    std::optional<std::string> statusError_;
    QTimer poll_;
    bool polling_ = false;
    int generation_ = 0;

    QLabel* statusLine_;
    QPushButton* restart_;
    QLabel* address_;
    Spinner* addressSpinner_;
    QToolButton* copy_;
    QPushButton* pair_;
    QWidget* nodeRow_;
    QLabel* nodeTitle_;
    QLabel* nodeDetail_;
    QPushButton* nodeButton_;
    QCheckBox* listenBox_;
    QCheckBox* limitBox_;
    QLabel* limitDetail_;
    QCheckBox* lidBox_;
    QLabel* tags_;
    QLineEdit* hostname_;
    QLabel* errorLabel_;
    QPointer<QMessageBox> confirmation_;
    QPointer<PairSheet> pairing_;
};

}  // namespace app
