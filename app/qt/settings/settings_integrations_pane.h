// The Integrations page: the coding agents the shipped command-line tool
// finds, one switch that sets up or removes the Orvane skill and hooks for
// all of them (by running the tool), the tool's link in ~/.local/bin, and
// whether agents may drive the app. The tool runs off the main thread with
// a time limit, after which its process group is killed, and at most 1 MiB
// of its output is kept.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/core/shell/cli_installer.h"
#include "app/core/settings/skill_agents.h"
#include "app/qt/settings/settings_context.h"
#include "app/qt/settings/settings_page.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace app {

class IntegrationsPane : public SettingsPage {
    Q_OBJECT
  public:
    static constexpr std::chrono::seconds kToolTimeLimit{60};
    static constexpr std::size_t kToolOutputLimit = std::size_t{1} << 20;

    IntegrationsPane(SettingsContext& context, QWidget* parent = nullptr);
    void refresh() override;

    // Runs the tool with the arguments; its output and error text, decoded
    // and trimmed, or why it could not start. Blocks: call off the main thread.
    static QString orvane(const std::string& tool, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds limit = kToolTimeLimit);
    // Asks the tool for the agents' state; `agents` follows when it answers.
    void refreshAgents();
    // Runs "skill setup" or "skill remove", then refreshes.
    void run(const std::string& action);
    void install();

    const std::vector<SkillAgent>& agents() const { return agents_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& message() const { return message_; }
    CLIInstaller::State cliState() const { return cliState_; }
    bool integrated() const { return skillIntegrated(agents_); }
    // For tests: a shorter limit than a person's minute.
    void setToolTimeLimit(std::chrono::milliseconds limit) { limit_ = limit; }

  protected:
    void load() override;

  signals:
    // The agents list was replaced (after a refresh or a run).
    void agentsChanged();

  private:
    void runTool(std::vector<std::string> arguments, std::function<void(QString)> done);
    std::string installPath() const;

    SettingsContext& context_;
    CLIInstaller::State cliState_ = CLIInstaller::State::notInstalled;
    std::vector<SkillAgent> agents_;
    bool busy_ = false;
    std::optional<QString> message_;
    std::chrono::milliseconds limit_ = kToolTimeLimit;

    QWidget* glyphs_ = nullptr;
    QCheckBox* integrate_ = nullptr;
    QLabel* message_label_ = nullptr;
    QLabel* installed_ = nullptr;
    QLabel* cliReason_ = nullptr;
    QPushButton* installButton_ = nullptr;
    QCheckBox* agentControl_ = nullptr;
};

}  // namespace app
