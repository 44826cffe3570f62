// The command-line tool's link from the desktop: the install step with its
// failure alert, and the offer at launch.
#pragma once

#include <string>

#include "app/core/config/user_defaults.h"

class QWidget;

namespace app {

// Links `installPath` to the tool unless something other than a link is
// there (then nothing happens). A failure is shown as the alert "Could not
// install the Orvane CLI" and gives false.
bool installCLI(const std::string& sourcePath, const std::string& installPath,
                QWidget* parent = nullptr);

// At launch: when the link is missing or points elsewhere and the person
// has not declined at this version, asks "Install the Orvane command-line
// tool?" and installs on "Install"; "Not Now" is remembered for this
// version.
void offerCLIInstallIfNeeded(UserDefaults& defaults, const std::string& home,
                             QWidget* parent = nullptr);

}  // namespace app
