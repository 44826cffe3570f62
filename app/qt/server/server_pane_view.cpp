/*
 * Shows the server's settings page from state that is kept apart from the widgets. The constructor
 * builds the widgets once, and redraw() then sets their texts, ticks and enabled states from the
 * last status reply, the two error strings, the daemon flags and the stored defaults. A click on a
 * setting writes its default first and then sends a request, whose reply records or clears an
 * error, redraws and asks for the status again. Showing the page starts a polling loop and hiding
 * it ends the loop, with a generation counter deciding which reply may schedule the next round.
 * Reply handlers hold the page weakly, since it can be destroyed before they run.
 */
#include "app/qt/server/server_pane_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

#include "app/core/client/daemon_link.h"
#include "app/core/server/lid_awake.h"
#include "app/core/server/server_pane_model.h"
#include "app/qt/shell/app_resources.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/server/pairing_code_sheet.h"
#include "app/qt/server/server_pane_services.h"
#include "app/qt/settings/settings_context.h"
#include "app/qt/widgets/info_symbol.h"
#include "app/qt/widgets/spinner.h"

namespace app {
namespace {

QString serverText(const std::string& s) {
    return QString::fromStdString(s);
}

// Wall-clock seconds since the epoch; the double keeps the fraction of a second. redraw() takes a
// fresh value each time, so the status line is worked out for the moment it is drawn.
double unixNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Plain text is forced because QLabel by default guesses whether a string is rich text, and some
// of these labels show text built from the daemon's reply, where markup must appear as typed.
QLabel* plain(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A title over a caption.
QWidget* titled(QWidget* title, QLabel* detail) {
    // Made without a parent: the layout or form row the box is added to takes it over, and the box
    // in turn owns the title and the caption.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(title);
    column->addWidget(detail);
    return box;
}

}  // namespace

// The services pointer may be null, so each use of it here and in the methods below tests it
// first. The page then still draws from the defaults, but its requests do nothing.
ServerPane::ServerPane(SettingsContext& context, QWidget* parent)
    : SettingsPage(parent), defaults_(context.defaults), services_(context.server) {
    setObjectName(QStringLiteral("serverPane"));
    // Single shot, because poll() starts the timer again only once a reply is in. A slow daemon
    // therefore never has several timed requests waiting.
    poll_.setSingleShot(true);
    connect(&poll_, &QTimer::timeout, this, &ServerPane::poll);

    // Header: the server and its state, and the restart.
    QFormLayout* header = addSection({});
    auto* label = new QWidget;
    auto* labelRow = new QHBoxLayout(label);
    labelRow->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setPixmap(appIcon().pixmap(32, 32));
    labelRow->addWidget(icon);
    statusLine_ = caption({});
    statusLine_->setObjectName(QStringLiteral("serverStatusLine"));
    labelRow->addWidget(titled(plain(QStringLiteral("Orvane Server")), statusLine_), 1);
    restart_ = new QPushButton(QStringLiteral("Restart Server\u2026"));
    restart_->setObjectName(QStringLiteral("restartServer"));
    connect(restart_, &QPushButton::clicked, this, &ServerPane::confirmRestart);
    labelRow->addWidget(restart_, 0, Qt::AlignVCenter);
    header->addRow(label);

    // The remote address.
    QFormLayout* addressSection = addSection({});
    auto* detail = new QWidget;
    auto* detailRow = new QHBoxLayout(detail);
    detailRow->setContentsMargins(0, 0, 0, 0);
    detailRow->setSpacing(6);
    const QPalette pal = palette();
    addressSpinner_ = new Spinner(pal.color(QPalette::Text), pal.color(QPalette::PlaceholderText));
    addressSpinner_->setFixedSize(12, 12);
    detailRow->addWidget(addressSpinner_);
    address_ = caption({});
    address_->setObjectName(QStringLiteral("serverAddress"));
    detailRow->addWidget(address_, 1);
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch(1);
    copy_ = new QToolButton;
    copy_->setObjectName(QStringLiteral("copyAddress"));
    copy_->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy")));
    copy_->setText(QStringLiteral("Copy"));
    copy_->setToolTip(QStringLiteral("Copy Address"));
    // The address is worked out at the click rather than captured here, so the copy matches the
    // latest status. With no address the clipboard keeps what it had.
    connect(copy_, &QToolButton::clicked, this, [this] {
        if (auto a = serverAddress(status_))
            QApplication::clipboard()->setText(serverText("https://" + *a));
    });
    pair_ = new QPushButton(QIcon::fromTheme(QStringLiteral("view-barcode-qr")),
                            QStringLiteral("Pair"));
    pair_->setObjectName(QStringLiteral("pair"));
    connect(pair_, &QPushButton::clicked, this, &ServerPane::openPairing);
    buttonRow->addWidget(copy_);
    buttonRow->addWidget(pair_);
    auto* addressTitle = new QWidget;
    auto* addressColumn = new QVBoxLayout(addressTitle);
    addressColumn->setContentsMargins(0, 0, 0, 0);
    addressColumn->setSpacing(2);
    addressColumn->addWidget(plain(QStringLiteral("Remote Address")));
    addressColumn->addWidget(detail);
    auto* addressRow = new QWidget;
    auto* addressLine = new QHBoxLayout(addressRow);
    addressLine->setContentsMargins(0, 0, 0, 0);
    addressLine->addWidget(addressTitle, 1);
    addressLine->addWidget(buttons, 0, Qt::AlignVCenter);
    addressSection->addRow(addressRow);

    // Tailscale.
    QFormLayout* tailscale = addSection(QStringLiteral("Tailscale"));
    nodeRow_ = new QWidget;
    auto* node = new QHBoxLayout(nodeRow_);
    node->setContentsMargins(0, 0, 0, 0);
    nodeTitle_ = plain({});
    nodeDetail_ = caption({});
    nodeDetail_->setObjectName(QStringLiteral("nodeDetail"));
    node->addWidget(titled(nodeTitle_, nodeDetail_), 1);
    nodeButton_ = new QPushButton;
    nodeButton_->setObjectName(QStringLiteral("nodeButton"));
    // One button serves both directions, so the click looks at the state again: "Running" asks
    // before signing out, and anything else, including no status at all, goes to signIn(), which
    // does nothing without an address to open.
    connect(nodeButton_, &QPushButton::clicked, this, [this] {
        if (status_ && status_->tailscale && status_->tailscale->state == "Running")
            confirmSignOut();
        else
            signIn();
    });
    node->addWidget(nodeButton_);
    tailscale->addRow(nodeRow_);

    listenBox_ = new QCheckBox(QStringLiteral("Serve over Tailscale"));
    listenBox_->setObjectName(QStringLiteral("serveOverTailscale"));
    // Connected to clicked, which only a user's action emits. redraw() calls setChecked() on this
    // box, and with toggled that would write the default and send a request again. The default is
    // written before apply(), which reads it back through listen().
    connect(listenBox_, &QCheckBox::clicked, this, [this](bool on) {
        defaults_.setBoolean(UserDefaults::kServerListenOnTailnet, on);
        apply();
    });
    tailscale->addRow(titled(
        listenBox_,
        caption(QStringLiteral("Connect to this computer's Orvane server over your tailnet."))));

    limitBox_ = new QCheckBox(QStringLiteral("Limit access to your Tailscale account"));
    limitBox_->setObjectName(QStringLiteral("limitToAccount"));
    limitDetail_ = caption({});
    // Sent even while serving is off; the request then carries the switch as off along with the
    // defaults.
    connect(limitBox_, &QCheckBox::clicked, this, [this](bool on) {
        defaults_.setBoolean(kServerLimitToTailscaleAccount, on);
        apply();
    });
    tailscale->addRow(titled(limitBox_, limitDetail_));

    lidBox_ = new QCheckBox(QStringLiteral("Stay reachable with the lid closed"));
    lidBox_->setObjectName(QStringLiteral("stayAwake"));
    // Handled by the lid service on this computer; no request goes to the daemon.
    connect(lidBox_, &QCheckBox::clicked, this, &ServerPane::setLidAwake);
    tailscale->addRow(
        titled(lidBox_,
               caption(QStringLiteral("While on power, this computer keeps running when you close "
                                      "it. On battery it sleeps as usual."))));

    auto* tagsTitle = new QWidget;
    auto* tagsRow = new QHBoxLayout(tagsTitle);
    tagsRow->setContentsMargins(0, 0, 0, 0);
    tagsRow->addWidget(plain(QStringLiteral("Tags")));
    auto* help = new InfoSymbol(QStringLiteral(
        "Tags are set in the Tailscale admin console. A tagged device has no owner, so with "
        "access limited to your account nobody can connect."));
    help->setObjectName(QStringLiteral("tagsHelp"));
    tagsRow->addWidget(help);
    tagsRow->addStretch(1);
    tags_ = plain({});
    tags_->setObjectName(QStringLiteral("tags"));
    tags_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tailscale->addRow(tagsTitle, tags_);

    hostname_ = new QLineEdit;
    hostname_->setObjectName(QStringLiteral("preferredHostname"));
    hostname_->setPlaceholderText(QStringLiteral("Preferred Hostname"));
    hostname_->setAccessibleName(QStringLiteral("Preferred Hostname"));
    // Only Return saves. Text typed and left unsaved is replaced by the stored name when the page
    // is next shown.
    connect(hostname_, &QLineEdit::returnPressed, this, &ServerPane::saveHostname);
    // Unwrapped: a wrapping label in the form's label column is given one
    // line's height whatever it needs, and its lines overlap.
    QLabel* hostnameTitle = plain(QStringLiteral("Preferred Hostname"));
    QLabel* hostnameDetail = caption(QStringLiteral("Used to generate the Tailscale address."));
    for (QLabel* label : {hostnameTitle, hostnameDetail})
        label->setWordWrap(false);
    tailscale->addRow(titled(hostnameTitle, hostnameDetail), hostname_);

    // Below the section rather than in its form: a wrapped row of several
    // lines there squeezes the form's other wrapped labels.
    errorLabel_ = caption({});
    errorLabel_->setObjectName(QStringLiteral("serverError"));
    // Inserting at count() - 1 puts the label just before the column's last item: with four items
    // it goes to index 3 and the old last item moves to index 4.
    column()->insertWidget(column()->count() - 1, errorLabel_);
    // Has to come after the restart button and the error label are made, since it changes the
    // palettes of both.
    paintWarningsRed();

    // An empty stored name counts as none, and the field then offers a name derived from the
    // computer's.
    const std::string stored = defaults_.string(kServerTailscaleHostname).value_or("");
    const std::string computer = services_ ? services_->computerName : std::string();
    hostname_->setText(serverText(stored.empty() ? defaultHostname(computer) : stored));

    // The flags are read once here because the signals tell only of later changes. Each handler
    // reads both flags, so a change of one never pairs with an old value of the other. Passing the
    // page as context ends the connections when it is destroyed.
    if (services_ && services_->client) {
        DaemonClient* client = services_->client;
        down_ = client->down();
        stale_ = client->stale();
        connect(client, &DaemonClient::downChanged, this,
                [this, client] { setDaemonState(client->down(), client->stale()); });
        connect(client, &DaemonClient::staleChanged, this,
                [this, client] { setDaemonState(client->down(), client->stale()); });
    }
    // Comes last because redraw() touches nearly all the widgets made above.
    redraw();
}

// A switch that was never set counts as off, so nothing is served until the user asks for it.
bool ServerPane::listen() const {
    return defaults_.boolean(UserDefaults::kServerListenOnTailnet).value_or(false);
}

void ServerPane::refresh() {
    redraw();
}

// Compares with the old flag before overwriting it, because only a change of `down` restarts the
// polling; a change of `stale` just redraws. A hidden page keeps the new flags but sends nothing.
void ServerPane::setDaemonState(bool down, bool stale) {
    const bool downChanged = down != down_;
    down_ = down;
    stale_ = stale;
    redraw();
    // The polling starts over when `down` changes.
    if (downChanged && polling_) {
        // Asks at once instead of waiting out the running interval. poll() also takes a new
        // generation, so a reply still due from the earlier request updates the page without
        // starting a second loop beside this one.
        poll_.stop();
        poll();
    }
}

void ServerPane::paintWarningsRed() {
    // Through the palette, not a style sheet: a style sheet swaps the
    // button's drawing for one that stays light in a dark theme. The red
    // is lighter on a dark background, where the darker one is hard to read.
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    const QColor red = dark ? QColor(0xff, 0x45, 0x3a) : QColor(0xd7, 0x00, 0x15);
    // Starts from the widget's own palette and replaces a single role, which leaves its other
    // colours as they were.
    const auto tint = [&red](QWidget* widget, QPalette::ColorRole role) {
        QPalette p = widget->palette();
        p.setColor(role, red);
        widget->setPalette(p);
    };
    tint(restart_, QPalette::ButtonText);
    tint(errorLabel_, QPalette::PlaceholderText);
}

void ServerPane::changeEvent(QEvent* event) {
    SettingsPage::changeEvent(event);
    // A switch between light and dark themes arrives as a palette change, and the red has to be
    // chosen again for the new background.
    if (event->type() == QEvent::PaletteChange) paintWarningsRed();
}

// A second show event without a hide between them stops at the `polling_` test, so it neither
// starts another loop nor overwrites a name being typed. `polling_` is set before poll() because
// the reply schedules the next round only while it is true.
void ServerPane::showEvent(QShowEvent* event) {
    SettingsPage::showEvent(event);
    if (polling_) return;
    polling_ = true;
    const std::string stored = defaults_.string(kServerTailscaleHostname).value_or("");
    hostname_->setText(serverText(
        stored.empty() ? defaultHostname(services_ ? services_->computerName : std::string())
                       : stored));
    poll();
}

// Clearing `polling_` alone would not be enough. Say a request went out as generation 4: hiding
// makes the counter 5, and showing again makes it 6 with `polling_` true. When the reply to 4
// arrives it finds 6 and leaves the timer alone, so one loop runs, not two.
void ServerPane::hideEvent(QHideEvent* event) {
    SettingsPage::hideEvent(event);
    polling_ = false;
    ++generation_;  // a reply still on its way schedules nothing
    poll_.stop();
}

// One round of the loop: take a new generation, ask for the status, store the outcome, and start
// the timer from the reply. Without a link it returns before any of this, and no timer is ever
// started.
void ServerPane::poll() {
    if (!services_ || !services_->link) return;
    const int generation = ++generation_;
    // The pointer turns null when the page is destroyed, so a reply that comes later is dropped.
    QPointer<ServerPane> self(this);
    services_->link->request({{"type", "server.status"}}, [self, generation](Result<Msg> reply) {
        if (!self) return;
        if (reply) {
            self->status_ = std::move(*reply);
            self->statusError_.reset();
        } else {
            // A failed request drops the old status too, so the page does not go on offering an
            // address or account it can no longer confirm. After any reply exactly one of the
            // status and its error is set.
            self->status_.reset();
            self->statusError_ = reply.error().message;
        }
        self->redraw();
        // The result is shown whatever its generation; only the newest request, on a page still
        // visible, may schedule another.
        if (self->polling_ && generation == self->generation_) self->poll_.start(kPollMs);
    });
}

// A single request outside the loop, used after an action. It takes no generation and leaves the
// timer alone, so the regular rhythm goes on. If it overlaps a poll, the reply that arrives last
// is the one shown.
void ServerPane::refreshStatus() {
    if (!services_ || !services_->link) return;
    QPointer<ServerPane> self(this);
    services_->link->request({{"type", "server.status"}}, [self](Result<Msg> reply) {
        if (!self) return;
        if (reply) {
            self->status_ = std::move(*reply);
            self->statusError_.reset();
        } else {
            self->status_.reset();
            self->statusError_ = reply.error().message;
        }
        self->redraw();
    });
}

// Builds the request from the stored defaults, so callers must store their change first.
void ServerPane::apply() {
    if (!services_ || !services_->link) return;
    QPointer<ServerPane> self(this);
    services_->link->request(serverListenRequest(listen(), defaults_, services_->computerName),
                             [self](Result<Msg> reply) {
                                 if (!self) return;
                                 if (reply) {
                                     self->error_.reset();
                                 } else {
                                     // A failure while the switch is on turns its default off
                                     // again, and the redraw below unticks the box. The switch is
                                     // read now, not when the request was sent. A failed request
                                     // to stop serving leaves it off. Writing the default here
                                     // sends no further request.
                                     self->error_ = reply.error().message;
                                     if (self->listen())
                                         self->defaults_.setBoolean(
                                             UserDefaults::kServerListenOnTailnet, false);
                                 }
                                 // Shows the error or its removal at once; the status that follows
                                 // brings the address and node state in line with what the daemon
                                 // now does.
                                 self->redraw();
                                 self->refreshStatus();
                             });
}

// The helper returns two texts, one to store and one to show, so the field can display the
// fallback name while the stored value differs.
void ServerPane::saveHostname() {
    const std::string fallback =
        defaultHostname(services_ ? services_->computerName : std::string());
    // The qualifier is needed: inside this class the plain name would find the member function,
    // not the helper.
    const SavedHostname saved = app::saveHostname(hostname_->text().toStdString(), fallback);
    defaults_.setString(kServerTailscaleHostname, saved.stored);
    hostname_->setText(serverText(saved.field));
    redraw();
    // While serving is off the name just waits in the defaults, to go along with the next listen
    // request.
    if (listen()) apply();
}

// Leaves the serve switch as it is. The status is asked for after a failure as well, so the row
// shows the node's actual state either way.
void ServerPane::signOut() {
    if (!services_ || !services_->link) return;
    QPointer<ServerPane> self(this);
    services_->link->request({{"type", "server.logout"}}, [self](Result<Msg> reply) {
        if (!self) return;
        if (reply)
            self->error_.reset();
        else
            self->error_ = reply.error().message;
        self->redraw();
        self->refreshStatus();
    });
}

void ServerPane::restart() {
    // Nothing is reported: the client sees the daemon go and starts another.
    if (services_ && services_->restartDaemon) (void)services_->restartDaemon();
}

// The redraw ticks the box from the stored default and not from `on`, so after a failed change, or
// with no lid service, the box returns to what is stored.
void ServerPane::setLidAwake(bool on) {
    if (services_ && services_->lid) {
        auto done = services_->lid->setEnabled(on);
        if (done)
            error_.reset();
        else
            error_ = done.error().message;
    }
    redraw();
}

void ServerPane::signIn() {
    if (!status_ || !status_->tailscale || !status_->tailscale->auth_url) return;
    // Only a web page over https is opened: the address comes from the
    // daemon's node, and a file or program address must not reach the
    // desktop's opener.
    const QUrl url(serverText(*status_->tailscale->auth_url), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return;
    if (services_ && services_->openUrl) services_->openUrl(url);
}

void ServerPane::confirmRestart() {
    // The box is shown with open(), which returns at once and leaves the event loop running, so
    // polling goes on behind it. It deletes itself when closed, and the guarded pointer
    // `confirmation_` then becomes null by itself.
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Restart Orvane Server?"),
                        QStringLiteral("Restart Orvane Server?"), QMessageBox::NoButton, this);
    box->setInformativeText(
        QStringLiteral("Every terminal closes, including those running agents. Orvane starts a "
                       "new server right away."));
    QPushButton* go =
        box->addButton(QStringLiteral("Restart Server"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Tied to this one button, so Cancel, Escape or closing the window changes nothing.
    connect(go, &QPushButton::clicked, this, &ServerPane::restart);
    confirmation_ = box;
    box->open();
}

// Follows the same pattern as confirmRestart(): nothing is sent unless the Sign Out button itself
// is clicked.
void ServerPane::confirmSignOut() {
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Sign Orvane out of Tailscale?"),
        QStringLiteral("Sign Orvane out of Tailscale?"), QMessageBox::NoButton, this);
    box->setInformativeText(QStringLiteral(
        "Your other devices can no longer reach this computer until Orvane is signed "
        "in again. This computer's own Tailscale stays signed in."));
    QPushButton* go = box->addButton(QStringLiteral("Sign Out"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(go, &QPushButton::clicked, this, &ServerPane::signOut);
    confirmation_ = box;
    box->open();
}

// Takes the address from the status at the click, since a poll may have removed it meanwhile. The
// sheet deletes itself on closing, which clears `pairing_`.
void ServerPane::openPairing() {
    auto address = serverAddress(status_);
    if (!address) return;
    auto* sheet = new PairSheet(*address, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    pairing_ = sheet;
    sheet->open();
}

// Sends nothing and changes no stored value, so it can be called after any change of state, in any
// order.
void ServerPane::redraw() {
    const auto line = serverStatusLine(down_, stale_, statusError_, status_, unixNow());
    statusLine_->setText(line ? serverText(*line) : QString());
    statusLine_->setVisible(line.has_value());
    // While the daemon is down there is nothing to stop, so the button waits until the client
    // reports it up.
    restart_->setEnabled(!down_);

    const bool serving = listen();
    const ServerAddressDetail detail = serverAddressDetail(status_, serving);
    address_->setText(serverText(detail.text));
    address_->setTextInteractionFlags(detail.selectable ? Qt::TextSelectableByMouse
                                                        : Qt::NoTextInteraction);
    addressSpinner_->setVisible(detail.spinner);
    const bool hasAddress = serverAddress(status_).has_value();
    copy_->setEnabled(hasAddress);
    pair_->setEnabled(hasAddress);

    // Uses the host name as it stands in the field, so text not yet saved counts too.
    const auto row = tailscaleNodeRow(status_, serving, hostname_->text().toStdString());
    nodeRow_->setVisible(row.has_value());
    if (row) {
        nodeTitle_->setText(serverText(row->title));
        nodeDetail_->setText(serverText(row->detail));
        nodeButton_->setVisible(row->kind != TailscaleNodeRow::Kind::other);
        if (row->kind == TailscaleNodeRow::Kind::signedIn) {
            nodeButton_->setText(QStringLiteral("Sign Out\u2026"));
            nodeButton_->setEnabled(true);
        } else {
            nodeButton_->setText(QStringLiteral("Sign In\u2026"));
            // Signing in needs the address from the status, so the button stays disabled until one
            // has arrived; signIn() tests the same value.
            nodeButton_->setEnabled(status_->tailscale->auth_url.has_value());
        }
    }

    listenBox_->setChecked(serving);
    // Unset means limited here, while the serve and lid switches count as off when unset. The
    // narrower access is thus the default for all three.
    const bool limit = defaults_.boolean(kServerLimitToTailscaleAccount).value_or(true);
    limitBox_->setChecked(limit);
    limitDetail_->setText(
        limit
            ? serverText("Orvane will verify the caller is signed in as " +
                         serverAccountText(status_) + ".")
            : QStringLiteral("Every device Tailscale identifies on your tailnet can open terminals "
                             "here, including shared users."));
    lidBox_->setChecked(defaults_.boolean(kStayAwakeWithLidClosed).value_or(false));
    tags_->setText(serverText(serverTagsText(status_)));
    errorLabel_->setText(error_ ? serverText(*error_) : QString());
    errorLabel_->setVisible(error_.has_value());
}

}  // namespace app
