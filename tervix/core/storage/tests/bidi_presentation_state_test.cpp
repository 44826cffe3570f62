/*
 * Checks the small value type that describes how bidirectional text is presented. Support mode,
 * autodetection and fallback direction combine into one presentation mode, and the first test
 * fixes that mapping as a table, with box mirroring as a fourth, independent field. The other
 * tests fix the default value and the equality and hash that let the type serve as a key. The
 * tests share no state.
 */
#include "tervix/core/storage/bidi_presentation_state.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tervix {
namespace {

TEST(BidiPresentationState, PresentationModeFollowsSupportAutodetectAndFallback) {
    using enum BidiPresentationMode;
    const auto implicitMode = BidiSupportMode::implicit;
    const auto explicitMode = BidiSupportMode::explicit_;
    const auto ltr = BidiDirection::leftToRight;
    const auto rtl = BidiDirection::rightToLeft;
    struct Case {
        BidiSupportMode support;
        bool autodetect;
        BidiDirection fallback;
        BidiPresentationMode expected;
    };
    // Autodetection matters only under implicit support. The explicit rows come in pairs that
    // differ in autodetect yet expect the same mode, while implicit support with a right-to-left
    // fallback gives implicitRightToLeft or implicitAutoRightToLeft.
    const Case cases[] = {
        {implicitMode, false, ltr, implicitLeftToRight},
        {implicitMode, false, rtl, implicitRightToLeft},
        {implicitMode, true, ltr, implicitAutoLeftToRight},
        {implicitMode, true, rtl, implicitAutoRightToLeft},
        {explicitMode, false, ltr, explicitLeftToRight},
        {explicitMode, true, ltr, explicitLeftToRight},
        {explicitMode, false, rtl, explicitRightToLeft},
        {explicitMode, true, rtl, explicitRightToLeft},
    };
    for (const Case& c : cases) {
        // Each row runs with mirroring off and on, because the mode must not depend on it.
        for (bool mirroring : {false, true}) {
            const BidiPresentationState state(c.support, c.autodetect, c.fallback, mirroring);
            EXPECT_EQ(state.presentationMode(), c.expected)
                << "support " << int(c.support) << " autodetect " << c.autodetect << " fallback "
                << int(c.fallback) << " mirroring " << mirroring;
        }
    }
}

TEST(BidiPresentationState, DefaultIsImplicitAutodetectLeftToRightWithoutMirroring) {
    const auto state = BidiPresentationState::defaultState();
    EXPECT_EQ(state.supportMode, BidiSupportMode::implicit);
    EXPECT_TRUE(state.autodetectDirection);
    EXPECT_EQ(state.fallbackDirection, BidiDirection::leftToRight);
    EXPECT_FALSE(state.boxMirroring);
    EXPECT_EQ(state.presentationMode(), BidiPresentationMode::implicitAutoLeftToRight);
    EXPECT_EQ(BidiPresentationState(), state);
}

TEST(BidiPresentationState, EveryFieldTakesPartInEqualityAndHashing) {
    const auto base = BidiPresentationState::defaultState();
    auto mirrored = base;
    mirrored.boxMirroring = true;
    EXPECT_NE(base, mirrored);
    // The mode drops the mirroring flag, so unequal states can have the same mode; comparing modes
    // is no substitute for comparing states.
    EXPECT_EQ(base.presentationMode(), mirrored.presentationMode());

    // All sixteen combinations are distinct keys.
    std::unordered_set<BidiPresentationState> seen;
    for (auto support : {BidiSupportMode::implicit, BidiSupportMode::explicit_}) {
        for (bool autodetect : {false, true}) {
            for (auto fallback : {BidiDirection::leftToRight, BidiDirection::rightToLeft}) {
                for (bool mirroring : {false, true}) {
                    seen.insert(BidiPresentationState(support, autodetect, fallback, mirroring));
                }
            }
        }
    }
    // A field that took part in neither equality nor the hash would merge the states in pairs and
    // leave 8.
    EXPECT_EQ(seen.size(), 16u);
    EXPECT_EQ(std::hash<BidiPresentationState>{}(base),
              std::hash<BidiPresentationState>{}(BidiPresentationState::defaultState()));
}

}  // namespace
}  // namespace tervix
