// Which installed family a font family of the settings names, asked of
// fontconfig with the fonts the build installs (DejaVu).
#include <gtest/gtest.h>

#include "app/qt/config/installed_font_family.h"

namespace app {
namespace {

TEST(InstalledFontFamily, IsTheFamilyAsTheFontNamesItOrNone) {
    struct Case {
        const char* name;
        std::optional<std::string> family;
    };
    const Case cases[] = {
        {"DejaVu Sans Mono", "DejaVu Sans Mono"},
        // Family names compare without regard to case.
        {"dejavu SANS mono", "DejaVu Sans Mono"},
        // A family a font answers to beside its own.
        {"DejaVu Sans Condensed", "DejaVu Sans Condensed"},
        {"NoSuchFont85", std::nullopt},
        // A generic name is fontconfig's choice, no family of its own.
        {"monospace", std::nullopt},
        // A name, not a pattern: no size or style is read out of it.
        {"DejaVu Sans Mono:bold", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(installedFontFamily(c.name), c.family) << c.name;
}

TEST(InstalledFontFamily, AGenericNameIsDrawnWithAnInstalledFamily) {
    const std::string drawn = drawnFontFamily("monospace");
    EXPECT_NE(drawn, "monospace");
    EXPECT_EQ(installedFontFamily(drawn), drawn);
}

}  // namespace
}  // namespace app
