// The symbol fonts every pane's terminal draws private-use icons with
// (Powerline arrows, icon fonts), which the monospaced fonts lack: Powerline
// symbols stretched to fill their cells, every other covered icon placed as
// an icon. One provider, shared by every view and every drawing thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tervix/render/glyph_fallback.h"

namespace app {

class NerdFontFallback final : public tervix::TerminalGlyphFallbackProvider {
  public:
    // The app's own symbol font "SymbolsNerdFontMono-Regular.ttf" among its
    // resources, else the symbol fonts Debian installs (Powerline symbols,
    // Font Awesome). Made once on first use; none when no font covers any
    // private-use code point, and then it is not tried again.
    static std::shared_ptr<const NerdFontFallback> shared();
    // Fonts earlier in the list win for a code point several cover; none
    // when no file is a readable font covering the private-use areas.
    static std::shared_ptr<const NerdFontFallback> make(const std::vector<std::string>& fontFiles);

    tervix::GlyphPlacementPolicyReference placementPolicy(char32_t scalar) const override;
    // The first font, or the one covering `scalar`, at `pointSize`; fonts
    // are made once per 1/64 point.
    tervix::FrameFontReference fallbackFont(double pointSize) const override;
    tervix::FrameFontReference fallbackFont(double pointSize, char32_t scalar) const override;
    std::size_t cacheIdentity() const override;
    std::uint64_t generation() const { return 1; }
    std::size_t coveredCount() const { return covered_.size(); }

  private:
    NerdFontFallback() = default;

    std::vector<std::string> files_;
    // Covered code point: the index of the first font that has it.
    std::unordered_map<char32_t, std::uint8_t> covered_;
    std::shared_ptr<const tervix::render::GlyphPlacementPolicy> stretch_;
    std::shared_ptr<const tervix::render::GlyphPlacementPolicy> icon_;
    mutable std::mutex lock_;  // guards fontsBySize_
    mutable std::map<std::pair<std::size_t, std::int64_t>, tervix::FrameFontReference> fontsBySize_;
};

}  // namespace app
