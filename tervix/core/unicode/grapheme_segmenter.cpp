/*
 * Decides, one scalar at a time, whether a new grapheme cluster begins. Each scalar is first
 * mapped to a single break property from its table entry, then compared with the property of the
 * scalar before it. Pairs alone cannot settle emoji joined by ZWJ or runs of regional indicators,
 * so the segmenter also carries two emoji flags and a run length. These describe the text before
 * the current scalar and are updated only after the decision.
 */
#include "tervix/core/unicode/grapheme_segmenter.h"

#include "tervix/core/unicode/scalar_info.h"
#include "tervix/core/unicode/unicode_width.h"

namespace tervix {

GraphemeBreakProperty graphemeBreakProperty(std::uint32_t scalar) {
    using P = GraphemeBreakProperty;
    // Told apart by value, because nothing below returns cr or lf and the CR LF pair needs both.
    if (scalar == '\r') return P::cr;
    if (scalar == '\n') return P::lf;
    const ScalarInfo info = ScalarInfo::of(scalar);
    const std::uint8_t p = info.properties();
    switch (GraphemeProperty::type(p)) {
        case GraphemeProperty::control:
            return P::control;
        case GraphemeProperty::hangulL:
            return P::l;
        case GraphemeProperty::hangulV:
            return P::v;
        case GraphemeProperty::hangulT:
            return P::t;
        case GraphemeProperty::hangulLV:
            return P::lv;
        case GraphemeProperty::hangulLVT:
            return P::lvt;
        default:
            break;
    }
    if (p & GraphemeProperty::prepend) return P::prepend;
    // ZWJ carries the extend bit too, but needs its own property for the emoji rule.
    if (p & GraphemeProperty::extend) return scalar == kZeroWidthJoiner ? P::zwj : P::extend;
    if (p & GraphemeProperty::spacingMark) return P::spacingMark;
    if (isRegionalIndicator(scalar)) return P::regionalIndicator;
    // The generator checks that no pictograph has another property.
    if (p == 0 && info.has(ScalarInfo::extendedPictographic)) return P::extendedPictographic;
    return P::other;
}

bool GraphemeSegmenter::startsCluster(std::uint32_t scalar) {
    using P = GraphemeBreakProperty;
    const P p = graphemeBreakProperty(scalar);
    const P q = previous_;
    const auto isControl = [](P x) { return x == P::control || x == P::cr || x == P::lf; };
    bool boundary = true;
    // The first matching branch wins, so order matters: the control test precedes the extend test,
    // and a combining mark after LF therefore starts a cluster instead of joining it.
    if (!started_) {
        boundary = true;
    } else if (q == P::cr && p == P::lf) {
        boundary = false;  // GB3
    } else if (isControl(q) || isControl(p)) {
        boundary = true;  // GB4, GB5
    } else if (q == P::l && (p == P::l || p == P::v || p == P::lv || p == P::lvt)) {
        boundary = false;  // GB6
    } else if ((q == P::lv || q == P::v) && (p == P::v || p == P::t)) {
        boundary = false;  // GB7
    } else if ((q == P::lvt || q == P::t) && p == P::t) {
        boundary = false;  // GB8
    } else if (p == P::extend || p == P::zwj || p == P::spacingMark || q == P::prepend) {
        boundary = false;  // GB9, GB9a, GB9b
    } else if (q == P::zwj && emojiJoiner_ && p == P::extendedPictographic) {
        boundary = false;  // GB11
    } else if (q == P::regionalIndicator && p == P::regionalIndicator &&
               regionalIndicators_ % 2 == 1) {
        // An odd run means the previous indicator is still unpaired. With three in a row the
        // counts seen are 0, 1 and 2, so the second joins the first and the third starts a new
        // cluster.
        boundary = false;  // GB12, GB13
    }

    started_ = true;
    // Must come before emojiPrefix_ is overwritten: a ZWJ sets that flag to false, so in the other
    // order this one could never become true.
    emojiJoiner_ = p == P::zwj && emojiPrefix_;
    emojiPrefix_ = p == P::extendedPictographic || (p == P::extend && emojiPrefix_);
    regionalIndicators_ = p == P::regionalIndicator ? regionalIndicators_ + 1 : 0;
    previous_ = p;
    return boundary;
}

std::size_t GraphemeSegmenter::clusterCount(std::span<const std::uint32_t> scalars) {
    GraphemeSegmenter segmenter;
    std::size_t count = 0;
    for (const std::uint32_t s : scalars)
        count += segmenter.startsCluster(s) ? 1 : 0;
    return count;
}

bool GraphemeSegmenter::isSingleCluster(std::span<const std::uint32_t> scalars) {
    return clusterCount(scalars) == 1;
}

}  // namespace tervix
