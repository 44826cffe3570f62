/*
 * Scans font files for private-use code points, then answers from that table how a glyph is placed
 * and which font draws it. make() fills the file list and the coverage table, and neither changes
 * afterwards, so lookups read them without the lock. Only the cache of opened fonts grows later,
 * under the mutex.
 */
#include "app/qt/panes/symbol_font_fallback.h"

#include <cmath>
#include <system_error>

#include "app/core/shell/orvane_resources.h"
#include "tervix/render/font_face.h"
#include "tervix/render/terminal_font.h"

namespace app {
namespace {

using tervix::render::GlyphPlacementPolicy;

// The Unicode Private Use Areas, half-open.
constexpr std::pair<char32_t, char32_t> kPrivateUse[] = {{0xE000, 0xF900}, {0xF0000, 0xFFFFE}, {0x100000, 0x10FFFE}};

// Unsigned subtraction wraps for smaller values, so one comparison checks both ends: U+E09F gives
// 0xFFFFFFFF and fails, U+E0D7 gives 55 and passes.
bool powerline(char32_t c) { return c - 0xE0A0u < 56u; }  // U+E0A0 to U+E0D7

// Debian's packages of the symbol fonts, for when the app carries none.
constexpr const char* kSystemSymbolFonts[] = {
    "/usr/share/fonts/opentype/PowerlineSymbols.otf",
    "/usr/share/fonts/opentype/font-awesome/FontAwesome.otf",
    "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf",
};

}  // namespace

std::shared_ptr<const NerdFontFallback> NerdFontFallback::make(const std::vector<std::string>& fontFiles) {
    std::shared_ptr<NerdFontFallback> made(new NerdFontFallback());
    for (const std::string& file : fontFiles) {
        // Indices are stored in a std::uint8_t, so the cast below must not overflow.
        if (made->files_.size() == 255) break;
        auto face = tervix::render::FontFace::open(file, 0, 13);
        if (!face.ok()) continue;
        const auto index = static_cast<std::uint8_t>(made->files_.size());
        bool any = false;
        for (auto [first, end] : kPrivateUse)
            for (char32_t c = first; c < end; ++c)
                if ((*face)->hasGlyph(c) && made->covered_.emplace(c, index).second) any = true;
        // A file that adds no new code point is dropped, and the next file takes its index.
        if (any) made->files_.push_back(file);
    }
    // Past this check files_ holds at least one entry, which fallbackFont relies on when it falls
    // back to index 0.
    if (made->covered_.empty()) return nullptr;
    made->stretch_ = std::make_shared<GlyphPlacementPolicy>(GlyphPlacementPolicy::Placement::stretch);
    made->icon_ = std::make_shared<GlyphPlacementPolicy>(GlyphPlacementPolicy::Placement::icon);
    return made;
}

std::shared_ptr<const NerdFontFallback> NerdFontFallback::shared() {
    static const std::shared_ptr<const NerdFontFallback> instance = [] {
        std::vector<std::string> files;
        if (auto own = OrvaneResources::url("SymbolsNerdFontMono-Regular", "ttf")) files.push_back(own->string());
        for (const char* system : kSystemSymbolFonts) {
            std::error_code ec;
            if (std::filesystem::exists(system, ec)) files.emplace_back(system);
        }
        return make(files);
    }();
    return instance;
}

tervix::GlyphPlacementPolicyReference NerdFontFallback::placementPolicy(char32_t scalar) const {
    if (!covered_.count(scalar)) return nullptr;
    return powerline(scalar) ? stretch_ : icon_;
}

tervix::FrameFontReference NerdFontFallback::fallbackFont(double pointSize) const {
    // Scalar 0 lies outside the private-use ranges, so it is never covered and selects the first
    // font.
    return fallbackFont(pointSize, 0);
}

tervix::FrameFontReference NerdFontFallback::fallbackFont(double pointSize, char32_t scalar) const {
    auto it = covered_.find(scalar);
    const std::size_t index = it == covered_.end() ? 0 : it->second;
    // 1/64 point, halves away from zero: 13 and 13.001 share a font.
    const auto key = std::make_pair(index, static_cast<std::int64_t>(std::llround(pointSize * 64)));
    // Held while the font is opened too, so threads asking for the same key open it once.
    std::lock_guard guard(lock_);
    if (auto found = fontsBySize_.find(key); found != fontsBySize_.end()) return found->second;
    auto face = tervix::render::FontFace::open(files_[index], 0, pointSize);
    tervix::FrameFontReference font = face.ok() ? tervix::render::frameFont(std::move(*face)) : nullptr;
    // A failed open is cached as null, so that key is not tried again.
    fontsBySize_.emplace(key, font);
    return font;
}

std::size_t NerdFontFallback::cacheIdentity() const {
    return std::hash<const void*>()(this) ^ static_cast<std::size_t>(generation());
}

}  // namespace app
