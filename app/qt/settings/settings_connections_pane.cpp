/*
 * Builds one row of controls for each saved host and passes their clicks to the workspace. The
 * rows are thrown away and built anew whenever the workspace emits hostsChanged, so they keep no
 * state of their own. Opening, editing and adding first bring up the main window, if a callback
 * for that was given. Deleting goes through a message box that does not block, with the host held
 * in deleting_ until the box finishes.
 */
#include "app/qt/settings/settings_connections_pane.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/qt/settings/settings_context.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

QString hostText(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

QString ConnectionsPane::addressLine(const RemoteHost& host) {
    std::string line = host.user ? *host.user + "@" : std::string();
    line += host.hostname;
    // 22 is SSH's standard port and is left out: user "deploy" on "box" with port 2222 reads
    // "deploy@box:2222", with port 22 "deploy@box".
    if (host.port != 22) line += ":" + std::to_string(host.port);
    return hostText(line);
}

ConnectionsPane::ConnectionsPane(SettingsContext& context, QWidget* parent)
    : SettingsPage(parent), ws_(context.ws), showMainWindow_(context.showMainWindow) {
    setObjectName(QStringLiteral("connectionsPane"));
    list_ = addSection(QStringLiteral("Saved Connections"));
    // The footer: the add button at the trailing edge, then the note.
    auto* footer = new QWidget;
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(8);
    auto* addButton = new QPushButton(QStringLiteral("Add Connection\u2026"));
    addButton->setObjectName(QStringLiteral("addConnection"));
    connect(addButton, &QPushButton::clicked, this, &ConnectionsPane::add);
    footerColumn->addWidget(addButton, 0, Qt::AlignRight);
    footerColumn->addWidget(caption(QStringLiteral(
        "Direct connection runs Orvane as a service on a Linux host, listening on "
        "Tailscale port 7297 for your Tailscale account only. New tabs then skip SSH.")));
    // Inserting at count() - 1 puts the footer just before the column's last item, not after it.
    column()->insertWidget(column()->count() - 1, footer);
    connect(&ws_, &Workspace::hostsChanged, this, &ConnectionsPane::rebuild);
    // The signal reports later changes only, so the hosts already in the store are drawn here.
    rebuild();
}

// Empty because the rows follow hostsChanged; there is no other state on the page to redraw.
void ConnectionsPane::refresh() {}

void ConnectionsPane::showEvent(QShowEvent* event) {
    SettingsPage::showEvent(event);
    // Asks the store for the hosts again at every showing; the rows change only when hostsChanged
    // arrives.
    ws_.refreshHosts();
}

void ConnectionsPane::rebuild() {
    // removeRow() also deletes the row's widgets, and with them their menus and connections, so no
    // pointer to a row may be kept across a rebuild.
    while (list_->rowCount() > 0)
        list_->removeRow(0);
    if (ws_.hosts().empty()) {
        auto* none = caption(QStringLiteral("No saved connections"));
        none->setObjectName(QStringLiteral("noConnections"));
        list_->addRow(none);
        return;
    }
    for (const RemoteHost& host : ws_.hosts()) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("connection"));
        // Rows share one object name, so the host's id is what tells them apart.
        row->setProperty("hostID", hostText(host.id));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QWidget;
        auto* textColumn = new QVBoxLayout(texts);
        textColumn->setContentsMargins(0, 0, 0, 0);
        textColumn->setSpacing(2);
        auto* label = new QLabel(hostText(host.label));
        // The label is free text; as plain text, a name such as "<b>box</b>" shows as typed
        // instead of being read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("connectionLabel"));
        textColumn->addWidget(label);
        auto* address = caption(addressLine(host));
        address->setObjectName(QStringLiteral("connectionAddress"));
        textColumn->addWidget(address);
        line->addWidget(texts, 1, Qt::AlignVCenter);
        auto* openButton = new QPushButton(QStringLiteral("Open"));
        openButton->setObjectName(QStringLiteral("openConnection"));
        // Each handler captures its own copy of the host, since a reference into the store's list
        // could dangle once that list changes.
        connect(openButton, &QPushButton::clicked, this, [this, host] { open(host); });
        line->addWidget(openButton, 0, Qt::AlignVCenter);
        auto* more = new QToolButton;
        more->setObjectName(QStringLiteral("connectionMenu"));
        more->setText(QStringLiteral("\u2026"));
        // The button shows the icon alone when the theme has one; otherwise the dots set as text
        // appear.
        more->setIcon(QIcon::fromTheme(QStringLiteral("view-more-symbolic")));
        more->setAutoRaise(true);
        more->setPopupMode(QToolButton::InstantPopup);
        more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        auto* menu = new QMenu(more);
        connect(menu->addAction(QStringLiteral("Edit\u2026")), &QAction::triggered, this,
                [this, host] { edit(host); });
        menu->addSeparator();
        // Both directions are offered for every host, because the row does not look at whether the
        // direct connection is on.
        connect(menu->addAction(QStringLiteral("Turn On Direct Connection")), &QAction::triggered,
                this, [this, host] { ws_.setDirectConnection(host, true); });
        connect(menu->addAction(QStringLiteral("Turn Off Direct Connection")), &QAction::triggered,
                this, [this, host] { ws_.setDirectConnection(host, false); });
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("Delete\u2026")), &QAction::triggered, this,
                [this, host] { confirmDelete(host); });
        more->setMenu(menu);
        line->addWidget(more, 0, Qt::AlignVCenter);
        list_->addRow(row);
    }
}

void ConnectionsPane::open(const RemoteHost& host) {
    // The callback may be empty, and calling an empty std::function throws.
    if (showMainWindow_) showMainWindow_();
    ws_.openHost(host);
}

void ConnectionsPane::edit(const RemoteHost& host) {
    if (showMainWindow_) showMainWindow_();
    ws_.beginEditingHost(host);
}

void ConnectionsPane::add() {
    if (showMainWindow_) showMainWindow_();
    ws_.setEditor(EditorKind::addHost);
}

void ConnectionsPane::confirmDelete(const RemoteHost& host) {
    // The copy is needed because open() below returns at once, and the answer comes after the
    // caller's reference may have ended.
    deleting_ = host;
    auto* box =
        new QMessageBox(QMessageBox::Warning,
                        QStringLiteral("Delete ") + hostText(host.label) + QStringLiteral("?"),
                        QStringLiteral("Delete ") + hostText(host.label) + QStringLiteral("?"),
                        QMessageBox::NoButton, this);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(
        QStringLiteral("This removes the saved connection. Open terminals stay connected."));
    QPushButton* remove =
        box->addButton(QStringLiteral("Delete Host"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // The box deletes itself on closing, and confirmation_, being a QPointer, then turns null by
    // itself.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // "Delete Host" sends the removal; Cancel, Escape or closing send nothing.
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        if (box->clickedButton() == remove && deleting_) ws_.removeRemoteHost(*deleting_);
        // Cleared on every outcome, so deleting() names a host only while a question is open.
        deleting_.reset();
    });
    confirmation_ = box;
    box->open();
}

}  // namespace app
