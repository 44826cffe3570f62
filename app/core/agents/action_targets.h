// What an agent action's text names: the workspace or tab it means (an id,
// a label, or a position counted from 1), and the font size an action sets,
// with the size written as the configuration file holds it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/client/event_snapshot.h"
#include "app/core/workspace/tab.h"
#include "support/result.h"

namespace app {

// The workspace id `query` names among `ordered` (display order): the one
// whose id equals it or whose label equals it ignoring letter case; failing
// a single match, the workspace at that position. Fails with the words the
// agent is answered with.
Result<std::string> workspaceNamed(const std::string& query,
                                   const std::vector<const SessionSnapshot*>& ordered);

// The index in `tabs` of the tab whose id is `query`, else of the tab at
// that position; none when neither.
std::optional<std::size_t> tabNamed(const std::string& query, const std::vector<Tab>& tabs);

// A decimal integer with an optional sign and nothing else; none for
// anything else (" 2", "2.0", "0x2", digits beyond the 64-bit range).
std::optional<long long> decimalInteger(const std::string& text);

// The terminal font size after a step (none: back to the default 13), from
// the configured size (none: 13), kept within 6 to 72.
double steppedFontSize(std::optional<double> configured, std::optional<double> step);

// A size as the configuration file holds it: in the C locale whatever the
// person's, whole numbers without a fraction ("14", "13.5").
std::string fontSizeText(double size);

}  // namespace app
