#include "app/core/settings/settings_scheme.h"

namespace app {

std::optional<bool> settingsSchemeDark(std::optional<std::uint32_t> importedBackground,
                                       std::optional<bool> appearanceDark) {
    if (!importedBackground) return appearanceDark;
    // In thousandths, so a grey of 128 is exactly 128 and not a hair under.
    const std::uint32_t r = (*importedBackground >> 16) & 0xFF;
    const std::uint32_t g = (*importedBackground >> 8) & 0xFF;
    const std::uint32_t b = *importedBackground & 0xFF;
    return 299 * r + 587 * g + 114 * b < 128000;
}

}  // namespace app
