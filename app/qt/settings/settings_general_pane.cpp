/*
 * Shows the app's general settings and applies each change at once. The constructor builds the
 * widgets, while refresh() fills them from the stored state, so a handler changes or rereads that
 * state and then calls refresh(). Login and file-opening failures are kept as optional texts, and
 * their labels are visible only while a text is set. The page keeps a reference to the context and
 * reads it in its handlers, so the context must outlive the page.
 */
#include "app/qt/settings/settings_general_pane.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/settings/autostart_entry.h"
#include "app/core/shell/cli_installer.h"
#include "app/core/config/orvane_config.h"
#include "app/core/settings/os_release.h"
#include "app/qt/shell/app_delegate.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

QString homeRelativePath(const std::string& path, const std::string& home) {
    // A prefix counts only at a folder boundary: with home "/home/kim", "/home/kim/a" becomes
    // "~/a", but "/home/kimberly/a" stays whole because "b" follows the prefix. An empty home is
    // excluded, as it would match every path.
    if (!home.empty() && path.rfind(home, 0) == 0 &&
        (path.size() == home.size() || path[home.size()] == '/'))
        return QStringLiteral("~") + QString::fromStdString(path.substr(home.size()));
    return QString::fromStdString(path);
}

QWidget* trailingButtons(std::initializer_list<QPushButton*> list) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the spare width ahead of the buttons and so pushes them to the trailing
    // edge.
    row->addStretch(1);
    for (QPushButton* b : list)
        row->addWidget(b);
    return box;
}

}  // namespace

GeneralPane::GeneralPane(SettingsContext& context, QWidget* parent)
    : SettingsPage(parent), context_(context) {
    // Only reads the autostart state and touches no widget, so it can run before any exist.
    load();

    auto* versions = new QWidget(this);
    versions->setObjectName(QStringLiteral("versions"));
    auto* versionRow = new QHBoxLayout(versions);
    versionRow->setContentsMargins(0, 0, 0, 8);
    auto* app = new QLabel(
        QStringLiteral("Orvane ") + QString::fromStdString(CLIInstaller::appVersion()), versions);
    auto* system = new QLabel(QString::fromStdString(runningDistribution()), versions);
    system->setTextFormat(Qt::PlainText);
    for (QLabel* l : {app, system})
        l->setForegroundRole(QPalette::PlaceholderText);
    versionRow->addWidget(app);
    versionRow->addStretch(1);
    versionRow->addWidget(system);
    // Fixed positions 0 and 1 keep the versions and the line beneath them at the head of the
    // column.
    column()->insertWidget(0, versions);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setForegroundRole(QPalette::Mid);
    column()->insertWidget(1, line);

    QFormLayout* login = addSection({});
    login_ = new QCheckBox(QStringLiteral("Launch at login"));
    login->addRow(login_);
    loginErrorLabel_ = caption({});
    loginErrorLabel_->setStyleSheet(QStringLiteral("color: #d03030;"));
    login->addRow(loginErrorLabel_);
    connect(login_, &QCheckBox::toggled, this, &GeneralPane::setLaunchAtLogin);

    QFormLayout* updates = addSection({});
    // The application delegate may be null. automatic_ and updates_ are created only in this
    // branch, and refresh() relies on that before it uses the delegate.
    if (context_.app && context_.app->updaterController().enabled()) {
        automatic_ = new QCheckBox(QStringLiteral("Automatic updates"));
        updates->addRow(automatic_);
        connect(automatic_, &QCheckBox::toggled, this, [this](bool on) {
            context_.defaults.setBoolean(AppDelegate::kAutomaticUpdatesKey, on);
        });
        auto* check = new QPushButton(QStringLiteral("Check for Updates\u2026"));
        updates_ = new QLabel;
        updates->addRow(updates_, trailingButtons({check}));
        connect(check, &QPushButton::clicked, this,
                [this] { context_.app->updaterController().checkForUpdates(); });
        // An update found later redraws the page through refresh(), which puts the version into
        // the label.
        connect(&context_.app->updaterController(), &UpdateController::availableUpdateChanged, this,
                &GeneralPane::refresh);
    } else {
        // Built without a version feed: nothing to check, so no control
        // that would do nothing.
        auto* off = new QLabel(QStringLiteral("Update checks are off in this build."));
        off->setObjectName(QStringLiteral("updatesOff"));
        off->setForegroundRole(QPalette::PlaceholderText);
        updates->addRow(QStringLiteral("Updates"), off);
    }

    QFormLayout* file = addSection(QStringLiteral("Config File"));
    path_ = new QLabel;
    path_->setTextFormat(Qt::PlainText);
    path_->setObjectName(QStringLiteral("configPath"));
    auto* open = new QPushButton(QStringLiteral("Open"));
    file->addRow(path_, trailingButtons({open}));
    openErrorLabel_ = caption({});
    openErrorLabel_->setObjectName(QStringLiteral("openConfigError"));
    openErrorLabel_->setTextFormat(Qt::PlainText);
    openErrorLabel_->setStyleSheet(QStringLiteral("color: #d03030;"));
    file->addRow(openErrorLabel_);
    connect(open, &QPushButton::clicked, this, &GeneralPane::openConfig);
    auto* import = new QPushButton(QStringLiteral("Import"));
    auto* clear = new QPushButton(QStringLiteral("Clear"));
    file->addRow(new QLabel(QStringLiteral("Ghostty terminal settings")),
                 trailingButtons({import, clear}));
    connect(import, &QPushButton::clicked, this, [this] { context_.ws.importGhosttySettings(); });
    connect(clear, &QPushButton::clicked, this, [this] { context_.ws.clearGhosttySettings(); });
}

void GeneralPane::load() {
    launchAtLogin_ = AutostartEntry(AutostartEntry::configHomeFor(context_.home)).enabled();
}

void GeneralPane::setLaunchAtLogin(bool on) {
    // The entry is made afresh from the home folder for each change, and the same one is asked for
    // its state afterwards.
    const AutostartEntry entry(AutostartEntry::configHomeFor(context_.home));
    const Result<void> done = on ? entry.enable(context_.executable) : entry.disable();
    if (done.ok())
        loginError_.reset();
    else
        loginError_ = QString::fromStdString(done.message());
    // Reads the state back instead of trusting the request: if enabling fails and the entry is
    // still absent, the box returns to unchecked beside the error.
    launchAtLogin_ = entry.enabled();
    refresh();
}

void GeneralPane::openConfig() {
    // The store's error text is read only on failure; the fixed sentence stands in when it has
    // none. A success clears the message of an earlier attempt.
    if (context_.ws.openConfig())
        openError_.reset();
    else
        openError_ = QString::fromStdString(context_.ws.commandError().value_or("Could not open the file"));
    refresh();
}

void GeneralPane::refresh() {
    {
        // toggled also fires for setChecked(). After a failed enable, unchecking the box here
        // would otherwise call setLaunchAtLogin(false), and a successful disable would wipe the
        // error before it was seen.
        const QSignalBlocker quiet(login_);
        login_->setChecked(launchAtLogin_);
    }
    loginErrorLabel_->setText(loginError_.value_or(QString()));
    loginErrorLabel_->setVisible(loginError_.has_value());
    openErrorLabel_->setText(openError_.value_or(QString()));
    openErrorLabel_->setVisible(openError_.has_value());
    // A non-null checkbox proves that the delegate existed at construction, which makes the access
    // to it below valid.
    if (automatic_) {
        const QSignalBlocker quiet(automatic_);
        // With nothing stored yet, automatic updates count as on. The blocker keeps that default
        // from being saved as if the person had chosen it.
        automatic_->setChecked(
            context_.defaults.boolean(AppDelegate::kAutomaticUpdatesKey).value_or(true));
        const std::optional<std::string>& available = context_.app->availableUpdate();
        updates_->setText(available ? QStringLiteral("Orvane ") +
                                          QString::fromStdString(*available) +
                                          QStringLiteral(" is available")
                                    : QStringLiteral("Updates"));
    }
    const OrvaneConfigLoader loader(context_.home);
    // Shortened for display only.
    path_->setText(homeRelativePath(loader.file().string(), context_.home));
}

}  // namespace app
