/*
 * Range-checks a raw number before casting it to the dirty kind enum.
 */
#include "tervix/core/output/render_snapshot.h"

namespace tervix {

std::optional<RenderSnapshotDirtyKind> renderSnapshotDirtyKind(std::uint32_t raw) {
    if (raw > 2) return std::nullopt;
    return static_cast<RenderSnapshotDirtyKind>(raw);
}

}  // namespace tervix
