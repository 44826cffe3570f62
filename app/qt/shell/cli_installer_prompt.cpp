/*
 * Asks at launch whether to link the command-line tool, installs it on consent and records a
 * refusal. The offer hands its link and tool paths to the install step, whose result decides
 * whether an earlier refusal is forgotten.
 */
#include "app/qt/shell/cli_installer_prompt.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/core/shell/cli_installer.h"

namespace app {

bool installCLI(const std::string& sourcePath, const std::string& installPath, QWidget* parent) {
    // True means there is no failure to report, not that a link now exists: a path that may not be
    // replaced is left alone without an alert.
    if (!CLIInstaller::canReplace(installPath)) return true;
    const Result<void> done = CLIInstaller::installWithoutPrivileges(sourcePath, installPath);
    if (done.ok()) return true;
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Orvane"),
                      QStringLiteral("Could not install the Orvane CLI"), QMessageBox::Ok, parent);
    alert.setObjectName(QStringLiteral("cliInstallFailed"));
    alert.setInformativeText(QString::fromStdString(done.message()));
    alert.exec();
    return false;
}

void offerCLIInstallIfNeeded(UserDefaults& defaults, const std::string& home, QWidget* parent) {
    const std::string link = CLIInstaller::installPath(home);
    const std::optional<std::string> tool = CLIInstaller::bundledCLIPath(link);
    if (!CLIInstaller::offerDue(defaults, tool, link)) return;
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Orvane"),
                    QStringLiteral("Install the Orvane command-line tool?"), QMessageBox::NoButton,
                    parent);
    ask.setObjectName(QStringLiteral("cliInstallOffer"));
    ask.setInformativeText(QStringLiteral(
        "This creates ~/.local/bin/orvane so you can run `orvane` from any terminal."));
    QPushButton* install = ask.addButton(QStringLiteral("Install"), QMessageBox::AcceptRole);
    ask.addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    ask.setDefaultButton(install);
    ask.exec();
    if (ask.clickedButton() == install) {
        // After a failure the stored refusal is left as it was, since the person did not decline.
        if (!installCLI(*tool, link, parent)) return;
        defaults.remove(CLIInstaller::kDeclinedVersionKey);
        return;
    }
    // Whatever closes the question without "Install", Escape included, counts as declining this
    // version.
    defaults.setString(CLIInstaller::kDeclinedVersionKey, CLIInstaller::appVersion());
}

}  // namespace app
