// Which handler receives a DCS sequence's data.
#include "tervix/core/commands/decrqss.h"
#include "tervix/core/commands/xtgettcap.h"
#include "tervix/core/images/sixel_dcs_handler.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {

std::unique_ptr<DcsHandler> Terminal::createDcsHandler(SequenceId id) {
    switch (id) {
        case sequenceId("$", 'q'):
            return std::make_unique<DECRQSS>(*this);
        case sequenceId("+", 'q'):
            return std::make_unique<XTGETTCAP>(*this);
        case sequenceId('q'):
            return std::make_unique<SixelDcsHandler>(*this, SixelLimits{});
        default:
            // Anything else is read through and dropped without a diagnostic.
            return nullptr;
    }
}

}  // namespace tervix
