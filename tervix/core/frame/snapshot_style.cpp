/*
 * Copies the selection's state in one go while the terminal lock is held, so active, start and end
 * belong to the same moment.
 */
#include "tervix/core/frame/snapshot_style.h"

#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {

SnapshotSelectionState::SnapshotSelectionState(const SelectionService* selection) {
    if (!selection) return;
    selection->terminal().terminalLock().preconditionLocked();
    active = selection->active();
    start = selection->start();
    end = selection->end();
}

}  // namespace tervix
