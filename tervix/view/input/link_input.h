// Links in a terminal view: the link under the pointer is underlined by the
// highlight mode, previewed while the link modifier (Ctrl) is held, and
// handed to the host on a click. Explicit links are OSC 8 hyperlinks,
// implicit ones URLs and paths found in the text. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tervix/core/buffer/position.h"
#include "tervix/core/search/link_detection.h"
#include "tervix/view/input/input_host.h"

namespace tervix {
class BufferLine;
}  // namespace tervix

namespace tervix::view {

enum class LinkReporting : std::uint8_t { none, explicit_, implicit };
enum class LinkHighlightMode : std::uint8_t { hover, hoverWithModifier, always, alwaysWithModifier };

using LinkParams = std::map<std::string, std::string>;

struct ClickedLink {
    std::string link;
    LinkParams params;
    bool isExplicit = false;

    friend bool operator==(const ClickedLink&, const ClickedLink&) = default;
};

class LinkActions {
  public:
    virtual ~LinkActions() = default;
    // The host opens (or refuses) the link.
    virtual void requestOpenLink(const ClickedLink& link) = 0;
    // Shows the URL preview label, or removes it (none).
    virtual void showUrlPreview(const std::optional<std::string>& url) = 0;
    // Whether the view follows pointer motion may have changed.
    virtual void trackingInterestChanged() = 0;
};

class LinkInput {
  public:
    LinkInput(InputViewHost& host, LinkActions& actions);

    LinkReporting linkReporting = LinkReporting::implicit;
    LinkHighlightMode linkHighlightMode() const { return mode_; }
    // Clears the hover highlight and redraws the screen.
    void setLinkHighlightMode(LinkHighlightMode mode);

    using RowRanges = std::vector<LinkMatch::RowRange>;
    const std::optional<RowRanges>& linkHighlightRange() const { return highlight_; }
    bool commandActive() const { return commandActive_; }
    // The pointer should be followed: hover mode or the modifier held.
    bool wantsPointerMotion() const;

    void updateHoverLink(Position at, std::optional<bool> commandOverride);
    // Looks for the link at the pointer again when the text under the hover
    // highlight changed since it was found (new output on its rows, the
    // screen cleared, scrolled or switched), so the underline never stays on
    // text that is no longer a link. Cheap when nothing changed; the view
    // calls it before each frame.
    void refreshHighlight();
    std::optional<ClickedLink> linkForClick(Position at, bool hasCommandModifier);
    std::optional<ClickedLink> linkForClickLocked(Position at, bool hasCommandModifier);
    // Asks the host to open the clicked link; false when there is none.
    bool openLinkForClick(Position at, bool hasCommandModifier);

    // The link modifier went down or up with the pointer over `pointer`.
    void linkModifierChanged(bool held, std::optional<Position> pointer);
    void turnOffUrlPreview();
    // The pointer left the view.
    void pointerExited();

    std::optional<std::string> payloadString(Position at);
    std::optional<std::string> payloadStringLocked(Position at);
    void previewUrl(const std::string& payload);

    // "params;URL": the URL is everything after the first ";" (URLs may
    // hold more); params are key=value items separated by ":".
    static std::optional<std::pair<std::string, LinkParams>> urlAndParamsFrom(
        std::string_view payload);

  private:
    // What the hover highlight was found in: the pointer's cell on the
    // screen, and the lines of the link's rows as they were then.
    struct HoverSource {
        const Buffer* buffer = nullptr;
        int yDisp = 0;
        Position screenAt;
        struct Line {
            std::int64_t row = 0;
            const BufferLine* line = nullptr;
            std::uint64_t generation = 0;
        };
        std::vector<Line> lines;
    };
    static HoverSource hoverSourceLocked(Terminal& terminal, Position at, const LinkMatch& match);
    static bool hoverSourceChangedLocked(Terminal& terminal, const HoverSource& source);

    std::optional<LinkMatch> findLinkLocked(Position at, bool implicitAllowed);
    void setHighlight(std::optional<RowRanges> range);
    void invalidateRows(const std::optional<RowRanges>& a, const std::optional<RowRanges>& b);
    void invalidateScreen();

    InputViewHost& host_;
    LinkActions& actions_;
    LinkHighlightMode mode_ = LinkHighlightMode::hoverWithModifier;
    std::optional<RowRanges> highlight_;
    std::optional<HoverSource> hoverSource_;
    bool commandActive_ = false;
    bool previewShown_ = false;
};

}  // namespace tervix::view
