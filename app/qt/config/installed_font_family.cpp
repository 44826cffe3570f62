#include "app/qt/config/installed_font_family.h"

#include <fontconfig/fontconfig.h>

namespace app {

namespace {

// A font's family names: its own first, then others it answers to (a
// translation, or a style sold as a family, "DejaVu Sans Condensed").
// The one `name` is, else its own.
std::optional<std::string> familyOf(FcPattern* font, const std::string& name = {}) {
    std::optional<std::string> own;
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
        if (!family) continue;
        if (!name.empty() &&
            FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(name.c_str())) == 0)
            return std::string(reinterpret_cast<const char*>(family));
        if (!own) own = reinterpret_cast<const char*>(family);
    }
    return own;
}

}  // namespace

std::optional<std::string> installedFontFamily(const std::string& name) {
    if (name.empty() || !FcInit()) return std::nullopt;
    // Fonts installed since the last look count too.
    FcInitBringUptoDate();
    std::optional<std::string> found;
    FcPattern* pattern = FcPatternCreate();
    // The name as a family, not parsed as a pattern: "Foo-12" or "Foo:bold"
    // name no size or style here.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (FcFontSet* fonts = FcFontList(nullptr, pattern, fields)) {
        if (fonts->nfont > 0) found = familyOf(fonts->fonts[0], name);
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(fields);
    FcPatternDestroy(pattern);
    return found;
}

std::string drawnFontFamily(const std::string& pattern) {
    if (!FcInit()) return pattern;
    // Matched as the terminal's font set matches its family.
    FcPattern* asked = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
    if (!asked) return pattern;
    FcConfigSubstitute(nullptr, asked, FcMatchPattern);
    FcDefaultSubstitute(asked);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, asked, &result);
    FcPatternDestroy(asked);
    if (!match) return pattern;
    const std::optional<std::string> family = familyOf(match);
    FcPatternDestroy(match);
    return family.value_or(pattern);
}

}  // namespace app
