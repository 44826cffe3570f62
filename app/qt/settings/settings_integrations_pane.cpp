/*
 * Connects the page to the bundled command-line tool, its installed link and the permission for
 * agents to control the app. Tool calls run on a pool thread through runTool(), and their output
 * returns to the main thread, where the callbacks update agents_ and message_ and call refresh().
 * Because those fields are touched on the main thread alone, they need no lock. busy_ spans a
 * whole setup or removal, including the status query after it. Without a tool, only the agent
 * control section works, and the other methods return early.
 */
#include "app/qt/settings/settings_integrations_pane.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>

#include "app/core/shell/cli_installer.h"
#include "app/qt/shell/cli_installer_prompt.h"
#include "app/qt/agents/status_icon.h"
#include "app/qt/workspace/workspace.h"
#include "support/posix/subprocess.h"

namespace app {
namespace {

// One agent's program tile, 16 by 16, with its name as tooltip.
class AgentGlyph : public QWidget {
  public:
    AgentGlyph(Program program, const QString& name, QWidget* parent)
        : QWidget(parent), program_(std::move(program)) {
        setFixedSize(16, 16);
        setToolTip(name);
        setAccessibleName(name);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintProgramTile(p, QRectF(rect()), program_, palette().color(QPalette::PlaceholderText));
    }

  private:
    Program program_;
};

QString homeRelativeInstallPath(const std::string& path, const std::string& home) {
    // The slash in the prefix keeps "/home/kimberly/x" from matching home "/home/kim". The cut is
    // made at the home's own length, so the slash stays: "/home/kim/bin/x" becomes "~/bin/x".
    if (!home.empty() && path.rfind(home + "/", 0) == 0)
        return QStringLiteral("~") + QString::fromStdString(path.substr(home.size()));
    return QString::fromStdString(path);
}

}  // namespace

IntegrationsPane::IntegrationsPane(SettingsContext& context, QWidget* parent)
    : SettingsPage(parent), context_(context) {
    if (context_.tool) {
        cliState_ = CLIInstaller::state(*context_.tool, installPath());
        QFormLayout* agents = addSection(
            QStringLiteral("Coding Agents"),
            QStringLiteral(
                "Teach Claude Code, Codex, OpenCode and Pi how to use Orvane. Their panes report "
                "working, "
                "blocked and done. Codex runs new hooks once you trust them in /hooks."));
        glyphs_ = new QWidget;
        glyphs_->setObjectName(QStringLiteral("agentGlyphs"));
        auto* row = new QHBoxLayout(glyphs_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        // This stretch must remain the row's last item: refresh() removes everything ahead of it
        // and inserts the new tiles there.
        row->addStretch(1);
        agents->addRow(glyphs_);
        integrate_ = new QCheckBox(QStringLiteral("Integrate with available agents"));
        agents->addRow(integrate_);
        agents->addRow(caption(
            QStringLiteral("Installs a Orvane skill and session hooks for supported agents")));
        // clicked, unlike toggled, is not emitted by setChecked(), so only a person's click starts
        // the tool, not a redraw.
        connect(integrate_, &QCheckBox::clicked, this,
                [this](bool on) { run(on ? "setup" : "remove"); });
        message_label_ = caption({});
        message_label_->setObjectName(QStringLiteral("toolMessage"));
        // Lets the person copy the tool's output, for example an error.
        message_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        agents->addRow(message_label_);

        QFormLayout* tool = addSection(QStringLiteral("Command-Line Tool"));
        installed_ = new QLabel;
        installed_->setObjectName(QStringLiteral("cliState"));
        auto* link = new QLabel(homeRelativeInstallPath(installPath(), context_.home));
        link->setTextFormat(Qt::PlainText);
        tool->addRow(link, installed_);
        cliReason_ = caption({});
        cliReason_->setObjectName(QStringLiteral("cliReason"));
        cliReason_->setTextFormat(Qt::PlainText);
        tool->addRow(cliReason_);
        installButton_ = new QPushButton;
        installButton_->setObjectName(QStringLiteral("installCLI"));
        auto* buttonRow = new QWidget;
        auto* buttons = new QHBoxLayout(buttonRow);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->addWidget(installButton_);
        buttons->addStretch(1);
        tool->addRow(buttonRow);
        connect(installButton_, &QPushButton::clicked, this, &IntegrationsPane::install);
    } else {
        // The widgets of the other branch are not created here, which is why refresh() leaves at
        // once when there is no tool.
        QFormLayout* none = addSection({});
        auto* text = new QLabel(QStringLiteral("This build has no bundled command-line tool."));
        text->setForegroundRole(QPalette::PlaceholderText);
        none->addRow(text);
    }

    QFormLayout* control = addSection(QStringLiteral("Agent Control"));
    agentControl_ = new QCheckBox(QStringLiteral("Allow agents to control Orvane"));
    control->addRow(agentControl_);
    QLabel* about = caption({});
    about->setTextFormat(Qt::RichText);
    about->setText(QStringLiteral(
        "Agents can switch workspaces and tabs, focus and zoom panes, open previews, toggle "
        "the sidebar and change the font size with <code>orvane do</code>. They can\u2019t "
        "close anything or quit."));
    control->addRow(about);
    // Set before the signal is connected, so the starting value is neither stored again nor
    // followed by a registration.
    agentControl_->setChecked(context_.defaults.allowAgentControl());
    // Only a change re-registers, never the showing of the page.
    connect(agentControl_, &QCheckBox::toggled, this, [this](bool on) {
        // Stored first, so that whatever reads the setting during the registration finds the new
        // value.
        context_.defaults.setBoolean(UserDefaults::kAllowAgentControl, on);
        context_.ws.registerActions();
    });

    // Draws the page before any status has come back; the tiles and the checkbox follow once
    // refreshAgents() delivers.
    refresh();
    if (context_.tool && !loadsWhenShown()) refreshAgents();
}

void IntegrationsPane::load() {
    if (context_.tool) {
        cliState_ = CLIInstaller::state(*context_.tool, installPath());
        // A run in flight refreshes the list itself when it ends.
        if (!busy_) refreshAgents();
    }
    // The setting may have changed since the page was built; the blocker keeps showing it from
    // running the toggled handler.
    const QSignalBlocker quiet(agentControl_);
    agentControl_->setChecked(context_.defaults.allowAgentControl());
}

std::string IntegrationsPane::installPath() const {
    return CLIInstaller::installPath(context_.home);
}

QString IntegrationsPane::orvane(const std::string& tool, const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds limit) {
    // Blocks until the tool ends or the limit passes, so it belongs on a worker thread. Every
    // outcome comes back as text: the reason it could not run, its output, or its output with a
    // note about the timeout. The exit status is not looked at.
    posix::SubprocessRequest request;
    request.argv.push_back(tool);
    request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
    request.time_limit = limit;
    request.max_output = kToolOutputLimit;
    Result<posix::SubprocessOutput> ran = posix::run_subprocess(request);
    if (!ran.ok()) return QString::fromStdString(ran.message());
    // Both streams in one text, as the tool's reader sees them together.
    std::string text = ran->out + ran->err;
    // Two streams that each fit the limit can exceed it once joined, so the joined text is cut
    // again.
    if (text.size() > kToolOutputLimit) text.resize(kToolOutputLimit);
    QString output = QString::fromUtf8(text).trimmed();
    if (ran->timed_out) {
        // Output that came before the stop is kept, and the note gets a line of its own after it.
        // The limit is given in whole seconds, rounded down: 2500 ms reads as 2.
        if (!output.isEmpty()) output += QLatin1Char('\n');
        output += QStringLiteral(
                      "The command-line tool did not finish within %1 seconds and was stopped.")
                      .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
    }
    return output;
}

void IntegrationsPane::runTool(std::vector<std::string> arguments,
                               std::function<void(QString)> done) {
    QPointer<IntegrationsPane> self(this);
    // Callers must have checked that a tool is set, since it is dereferenced here. The tool,
    // arguments and limit are copied into the task, so the worker reads nothing from the page.
    QThreadPool::globalInstance()->start([self, tool = *context_.tool,
                                          arguments = std::move(arguments), limit = limit_,
                                          done = std::move(done)] {
        QString output = orvane(tool, arguments, limit);
        // The page may be gone by now: the application object receives the
        // output, and the page's pointer is checked on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, output = std::move(output), done] {
                if (self) done(output);
            },
            Qt::QueuedConnection);
    });
}

void IntegrationsPane::refreshAgents() {
    runTool({"--json", "skill", "status"}, [this](QString output) {
        // Replaces the whole list, so agents that have disappeared lose their tiles at the refresh
        // below.
        agents_ = decodeSkillAgents(output.toStdString());
        refresh();
        emit agentsChanged();
    });
}

void IntegrationsPane::run(const std::string& action) {
    // A second click during a run is dropped, not queued.
    if (busy_ || !context_.tool) return;
    busy_ = true;
    // Redraws at once: the checkbox is disabled and goes back to integrated(), so it does not
    // claim the clicked state before the tool has finished.
    refresh();
    runTool({"skill", action}, [this](QString output) {
        // The status is asked for only after the action has ended, so it reflects the action's
        // result. The first output is carried along to become the message, while the second is
        // only decoded.
        runTool({"--json", "skill", "status"}, [this, output](QString status) {
            agents_ = decodeSkillAgents(status.toStdString());
            message_ = output.isEmpty() ? std::nullopt : std::optional<QString>(output);
            // Cleared before the refresh, which would otherwise leave the checkbox disabled.
            busy_ = false;
            refresh();
            emit agentsChanged();
        });
    });
}

void IntegrationsPane::install() {
    if (!context_.tool) return;
    installCLI(*context_.tool, installPath(), this);
    // Looks at the path again after the attempt, so the page shows what is there whether or not
    // the installation went through.
    cliState_ = CLIInstaller::state(*context_.tool, installPath());
    refresh();
}

void IntegrationsPane::refresh() {
    if (!context_.tool) return;
    auto* row = static_cast<QHBoxLayout*>(glyphs_->layout());
    // With three tiles and the stretch, the loop runs three times and stops at the stretch.
    // takeAt() hands over the item without deleting it or its widget, so both are deleted here.
    while (row->count() > 1) {
        QLayoutItem* item = row->takeAt(0);
        delete item->widget();
        delete item;
    }
    // Counts the agents found and serves as the insert position: if the first and third of three
    // are found, their tiles land at 0 and 1, in list order, ahead of the stretch.
    int at = 0;
    for (const SkillAgent& agent : agents_)
        if (agent.found)
            row->insertWidget(
                at++, new AgentGlyph(agent.program(), QString::fromStdString(agent.name), glyphs_));
    glyphs_->setVisible(at > 0);
    {
        const QSignalBlocker quiet(integrate_);
        integrate_->setChecked(integrated());
    }
    // With no agent found there is nothing to integrate, so the checkbox stays disabled, as it
    // does during a run.
    integrate_->setEnabled(!busy_ && at > 0);
    message_label_->setText(message_.value_or(QString()));
    message_label_->setVisible(message_.has_value());
    const bool installed = cliState_ == CLIInstaller::State::installed;
    const bool blocked = cliState_ == CLIInstaller::State::otherFile;
    // Any state other than the two named ones reads as not installed.
    installed_->setText(installed ? QStringLiteral("Installed")
                        : blocked ? QStringLiteral("Another file is there")
                                  : QStringLiteral("Not installed"));
    // A file of the person's own is never replaced: the button could only
    // do nothing, so it says why instead.
    cliReason_->setText(blocked ? homeRelativeInstallPath(installPath(), context_.home) +
                                      QStringLiteral(" is not a link Orvane made, so it is left "
                                                     "alone. Move it away to install the tool.")
                                : QString());
    cliReason_->setVisible(blocked);
    installButton_->setEnabled(!blocked);
    installButton_->setText(installed ? QStringLiteral("Reinstall") : QStringLiteral("Install"));
}

}  // namespace app
