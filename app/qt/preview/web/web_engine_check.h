// Whether this process can show web pages, decided before the web engine
// starts: an engine that cannot start ends the whole process (run as root
// with its sandbox on, or without its helper program), so the preview panel
// asks first and shows such files as text, with the reason, instead.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace app {

// Why no page can be shown; none when pages can.
using WebEngineCheck = std::function<std::optional<std::string>()>;

// What the preview panel asks before it makes a web view; the default looks
// at this process. Tests put their own in its place.
WebEngineCheck& webEngineCheck();

// What the default check decides from.
struct WebEngineSetting {
    bool root = false;        // the process runs as root
    bool sandboxOff = false;  // the person switched the engine's sandbox off
    bool helperFound = true;  // the engine's helper program is where it looks
};
std::optional<std::string> webEngineUnavailableReason(const WebEngineSetting& setting);

// This process's setting.
WebEngineSetting webEngineSettingHere();

}  // namespace app
