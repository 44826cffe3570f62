/*
 * Reads the ORVANE_SCREEN_READS switch and, when it is on, sets allowScreenChecksums on a view's
 * input controller; when it is off, the view keeps the setting it has.
 */
#include "app/qt/panes/developer_screen_reads.h"

#include <cstdlib>
#include <cstring>

#include "tervix/view/terminal_view.h"
#include "tervix/view/terminal_view_input.h"

namespace app {

bool developerScreenReadsRequested() {
    static const bool requested = [] {
        const char* value = std::getenv("ORVANE_SCREEN_READS");
        // Only the exact text "1" counts; "true" or "01" leaves it off.
        return value && std::strcmp(value, "1") == 0;
    }();
    return requested;
}

void useDeveloperScreenReads(tervix::TerminalView& view) {
    if (developerScreenReadsRequested()) view.input().controller().screenReads.allowScreenChecksums = true;
}

}  // namespace app
