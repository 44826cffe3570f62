/*
 * Fills the page with a single fixed paragraph of secondary text; it has no controls and overrides
 * neither `load` nor `refresh`, so showing it again changes nothing.
 */
#include "app/qt/settings/settings_notifications_pane.h"

#include <QFormLayout>
#include <QLabel>

namespace app {

NotificationsPane::NotificationsPane(QWidget* parent) : SettingsPage(parent) {
    QFormLayout* section = addSection({});
    auto* text = new QLabel(
        QStringLiteral("Orvane notifies you when an agent finishes or needs you. Claude Code "
                       "permission prompts get Approve and Deny buttons."));
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    section->addRow(text);
}

}  // namespace app
