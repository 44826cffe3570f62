/*
 * Mirrors the controller's available version into a tool button: the constructor reads the current
 * state once, each availableUpdateChanged signal runs refresh again, and a click goes straight to
 * checkForUpdates.
 */
#include "app/qt/shell/update_button.h"

#include "app/qt/shell/app_resources.h"
#include "app/qt/shell/update_feed_controller.h"

namespace app {

UpdateButton::UpdateButton(UpdateController& updates, QWidget* parent) : QToolButton(parent), updates_(updates) {
    setObjectName(QStringLiteral("updateButton"));
    setAutoRaise(true);
    setFixedSize(28, 28);
    setIconSize(QSize(16, 16));
    setIcon(orvaneStar());
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(this, &QToolButton::clicked, &updates_, [this] { updates_.checkForUpdates(); });
    connect(&updates_, &UpdateController::availableUpdateChanged, this, [this] { refresh(); });
    // The signal reports only changes, so a version found before the button was built would not
    // show without this call.
    refresh();
}

void UpdateButton::refresh() {
    const auto& version = updates_.availableUpdate();
    // Without its star the button does not show, update or not.
    setVisible(version.has_value() && !icon().isNull());
    setToolTip(version ? QStringLiteral("Update to Orvane ") + QString::fromStdString(*version) : QString());
}

}  // namespace app
