// Kitty graphics deletion by every selector, and animation: frames, playback
// stepped through a hand-driven timer queue, composition and frame removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tervix/core/tests/kitty_test_images.h"
#include "tervix/core/tests/manual_timer_queue.h"
#include "tervix/core/tests/modes_test_host.h"

namespace tervix {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

TerminalOptions graphicsOptions() {
    TerminalOptions options = sized(40, 8);
    options.kittyGraphics.storageLimitBytesPerScreen = 10'000'000;
    return options;
}

const KittyGraphicsScreenState& screenOf(ModesFixture& f) {
    return f.t().kittyGraphicsState().primary;
}

std::set<std::string> placementsOf(ModesFixture& f) {
    std::set<std::string> out;
    for (const auto& [key, r] : screenOf(f).placementsByKey)
        out.insert(std::to_string(r.imageId) + "/" + std::to_string(r.clientPlacementId));
    return out;
}

std::set<std::uint32_t> imagesOf(ModesFixture& f) {
    std::set<std::uint32_t> out;
    for (const auto& [id, image] : screenOf(f).imagesById)
        out.insert(id);
    return out;
}

// Four one-pixel images; 1/1 covers cells (0,0)-(1,1), 2/1 sits at row 3
// column 5 with z=5, 3/1 is virtual, 2/2 is a child of 1/1 and 4 is never
// placed. The cursor ends at row 3, column 5.
void setUpScene(ModesFixture& f) {
    for (int id = 1; id <= 4; ++id)
        f.feed(apc("a=t,f=24,s=1,v=1,q=2,i=" + std::to_string(id), "AAAA"));
    f.feed("\x1b[1;1H").feed(apc("a=p,i=1,p=1,c=2,r=2,C=1,q=2"));
    f.feed("\x1b[4;6H").feed(apc("a=p,i=2,p=1,z=5,C=1,q=2"));
    f.feed(apc("a=p,i=3,p=1,U=1,c=2,r=1,q=2"));
    f.feed(apc("a=p,i=2,p=2,P=1,Q=1,H=10,q=2"));
}

TEST(KittyGraphicsDeletion, EverySelector) {
    using S = std::set<std::string>;
    using I = std::set<std::uint32_t>;
    const S all{"1/1", "2/1", "2/2", "3/1"};
    const I allImages{1, 2, 3, 4};
    const struct Case {
        const char* control;
        S placements;
        I images;
    } cases[] = {
        {"a=d", {"3/1"}, allImages},
        {"a=d,d=a", {"3/1"}, allImages},
        {"a=d,d=A", {"3/1"}, {3, 4}},
        {"a=d,d=i,i=1", {"2/1", "3/1"}, allImages},  // the child goes with its parent
        {"a=d,d=I,i=1", {"2/1", "3/1"}, {2, 3, 4}},
        {"a=d,d=I,i=4", all, {1, 2, 3}},  // never placed, still freed
        {"a=d,d=i,i=2,p=2", {"1/1", "2/1", "3/1"}, allImages},
        {"a=d,d=I,i=3", {"1/1", "2/1", "2/2"}, {1, 2, 4}},  // virtual ones go by image
        {"a=d,d=N,I=7", all, allImages},
        {"a=d,d=c", {"1/1", "2/2", "3/1"}, allImages},
        {"a=d,d=p,x=1,y=2", {"2/1", "3/1"}, allImages},
        {"a=d,d=p,x=0,y=1", all, allImages},
        {"a=d,d=q,x=6,y=4,z=0", all, allImages},
        {"a=d,d=Q,x=6,y=4,z=5", {"1/1", "2/2", "3/1"}, allImages},
        {"a=d,d=x,x=2", {"2/1", "3/1"}, allImages},
        {"a=d,d=X,x=2", {"2/1", "3/1"}, {2, 3, 4}},
        {"a=d,d=y,y=4", {"1/1", "2/2", "3/1"}, allImages},
        {"a=d,d=Z,z=5", {"1/1", "2/2", "3/1"}, allImages},  // 2 still shown by 2/2
        {"a=d,d=R,x=1,y=10", {}, {}},
        {"a=d,d=r,x=1,y=10", {}, allImages},
        {"a=d,d=r,x=5,y=2", all, allImages},
        {"a=d,d=F,i=4", all, {1, 2, 3}},
        {"a=d,d=f,i=4", all, allImages},
        {"a=d,d=k", all, allImages},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        ModesFixture f(graphicsOptions());
        setUpScene(f);
        ASSERT_EQ(placementsOf(f), all);
        f.takeReplies();
        f.feed(apc(c.control));
        EXPECT_EQ(placementsOf(f), c.placements);
        EXPECT_EQ(imagesOf(f), c.images);
        EXPECT_EQ(f.takeReplies(), "");
    }
}

TEST(KittyGraphicsDeletion, NumbersAndGrandchildren) {
    for (const char* selector : {"n", "N"}) {
        SCOPED_TRACE(selector);
        ModesFixture f(graphicsOptions());
        f.feed(apc("a=t,f=24,s=1,v=1,I=9", "AAAA"));
        const std::uint32_t id = screenOf(f).imageNumbers.at(9);
        f.feed(apc("a=t,f=24,s=1,v=1,i=20", "AAAA")).feed(apc("a=t,f=24,s=1,v=1,i=21", "AAAA"));
        f.feed(apc("a=p,I=9,p=1,C=1"));
        f.feed(apc("a=p,i=20,p=1,P=" + std::to_string(id) + ",Q=1,H=2"));
        f.feed(apc("a=p,i=21,p=1,P=20,Q=1,H=2"));
        f.feed(apc(std::string("a=d,d=") + selector + ",I=9"));
        EXPECT_TRUE(placementsOf(f).empty());
        // The children's and grandchildren's images go with the upper case.
        EXPECT_EQ(imagesOf(f).size(), selector[0] == 'n' ? 3u : 0u);
    }
}

// ---- Animation ----

Bytes pixels(std::initializer_list<std::uint8_t> bytes) {
    return Bytes(bytes);
}

struct AnimationFixture {
    std::shared_ptr<ManualTimerQueue> queue = std::make_shared<ManualTimerQueue>();
    ModesFixture f{graphicsOptions()};
    AnimationFixture() { f.t().setTimerQueue(queue); }

    const KittyGraphicsImage& image(std::uint32_t id) { return screenOf(f).imagesById.at(id); }
    const KittyGraphicsAnimation& animation(std::uint32_t id) { return *image(id).animation; }
    // The pixels the drawing would show now.
    const std::vector<std::uint8_t>& shown(std::uint32_t id) {
        const auto s = f.t().kittyGraphicsRenderSnapshot();
        return *s.imagesById.at(id).rgba;
    }
    void advance(std::chrono::milliseconds by) { queue->advance(by); }
};

// A 2 x 1 image 5 with frames of gaps 0, 100 and 100, each a solid colour.
void threeFrames(AnimationFixture& a, bool placed = true) {
    a.f.feed(apc("a=t,f=32,s=2,v=1,i=5,q=2", b64(pixels({1, 1, 1, 255, 1, 1, 1, 255}))));
    a.f.feed(apc("a=f,i=5,f=32,s=2,v=1,z=100,q=2", b64(pixels({2, 2, 2, 255, 2, 2, 2, 255}))));
    a.f.feed(apc("a=f,i=5,f=32,s=2,v=1,z=100,q=2", b64(pixels({3, 3, 3, 255, 3, 3, 3, 255}))));
    if (placed) a.f.feed(apc("a=p,i=5,C=1,q=2"));
}

TEST(KittyGraphicsAnimation, NewFramesEditsAndTheirReplies) {
    AnimationFixture a;
    a.f.feed(apc("a=t,f=32,s=2,v=1,i=5", b64(pixels({9, 9, 9, 255, 9, 9, 9, 255}))));
    a.f.takeReplies();
    // A new frame on a canvas of Y with the data at x=1.
    a.f.feed(apc("a=f,i=5,f=32,s=1,v=1,x=1,Y=4278190335", b64(pixels({0, 0, 200, 255}))));
    EXPECT_EQ(a.f.takeReplies(), reply("i=5,r=2", "OK"));
    ASSERT_TRUE(a.image(5).animation.has_value());
    EXPECT_EQ(a.animation(5).frames.size(), 2u);
    EXPECT_EQ(*a.animation(5).frames[1].rgba, pixels({255, 0, 0, 255, 0, 0, 200, 255}));
    EXPECT_EQ(a.animation(5).frames[1].gapMilliseconds, 40u);
    EXPECT_EQ(a.animation(5).playbackState, KittyGraphicsAnimation::PlaybackState::stopped);
    EXPECT_EQ(a.image(5).byteSize, 16);
    EXPECT_EQ(screenOf(a.f).totalImageBytes, 16);

    // Editing frame 1 changes what a still display shows; blending half
    // alpha over opaque grey.
    a.f.feed(apc("a=f,i=5,r=1,f=32,s=1,v=1", b64(pixels({255, 255, 255, 128}))));
    EXPECT_EQ(a.f.takeReplies(), reply("i=5,r=1", "OK"));
    EXPECT_EQ(a.shown(5), pixels({132, 132, 132, 255, 9, 9, 9, 255}));

    const struct Case {
        std::string control;
        std::string expected;
    } errors[] = {
        {apc("a=f,i=6,f=32,s=1,v=1", b64(pixels({1, 2, 3, 4}))),
         reply("i=6", "ENOENT: image not found")},
        {apc("a=f,i=5,f=32,s=3,v=1", b64(Bytes(12, 0))),
         reply("i=5", "EINVAL: frame dimensions exceed image")},
        {apc("a=f,i=5,f=32,s=1,v=1,c=7", b64(pixels({1, 2, 3, 4}))),
         reply("i=5", "EINVAL: base frame not found")},
    };
    for (const auto& e : errors) {
        a.f.feed(e.control);
        EXPECT_EQ(a.f.takeReplies(), e.expected);
    }
    EXPECT_EQ(a.animation(5).frames.size(), 2u);
}

TEST(KittyGraphicsAnimation, ActionsLeaveTheEvictionOrderAlone) {
    // Two 2 x 1 images fill a 16-byte quota; an animation action on image 1
    // is no display, so storing a third still evicts 1, the older.
    const char* actions[] = {
        "a=f,i=1,r=1,f=32,s=1,v=1,q=2;/////w==",  // edits frame 1
        "a=a,i=1,c=1",
        "a=c,i=1,r=1,c=1,x=0,X=1,w=1,h=1,q=2",
        "a=d,d=f,i=1",
    };
    for (const char* action : actions) {
        TerminalOptions options = sized(40, 8);
        options.kittyGraphics.storageLimitBytesPerScreen = 16;
        ModesFixture f(options);
        const std::string twoPixels = b64(Bytes(8, 7));
        f.feed(apc("a=t,f=32,s=2,v=1,q=2,i=1", twoPixels));
        f.feed(apc("a=t,f=32,s=2,v=1,q=2,i=2", twoPixels));
        f.feed("\x1b_G" + std::string(action) + "\x1b\\");
        f.feed(apc("a=t,f=32,s=2,v=1,q=2,i=3", twoPixels));
        EXPECT_EQ(imagesOf(f), (std::set<std::uint32_t>{2, 3})) << action;
    }
}

TEST(KittyGraphicsAnimation, APngFrameIsSizedByItsOwnHeader) {
    AnimationFixture a;
    a.f.feed(apc("a=t,f=32,s=4,v=4,i=5,q=2", b64(Bytes(64, 9))));
    // A 2 x 2 RGBA PNG; s and v belong to the raw formats and say nothing here.
    const Bytes png = makePng(2, 2, 8, 6, Bytes{0, 1, 2, 3, 255, 4, 5, 6, 255,
                                                0, 7, 8, 9, 255, 10, 11, 12, 255});
    a.f.feed(apc("a=f,i=5,f=100,s=8,v=8", b64(png)));
    EXPECT_EQ(a.f.takeReplies(), reply("i=5,r=2", "OK"));
    ASSERT_TRUE(a.image(5).animation.has_value());
    const auto& frame = *a.animation(5).frames[1].rgba;
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 8), pixels({1, 2, 3, 255, 4, 5, 6, 255}));
    // A raw frame larger than the image is still refused before loading.
    a.f.feed(apc("a=f,i=5,f=32,s=8,v=8", b64(Bytes(256, 0))));
    EXPECT_EQ(a.f.takeReplies(), reply("i=5", "EINVAL: frame dimensions exceed image"));
}

TEST(KittyGraphicsAnimation, APngBombFrameIsRefusedBeforeInflating) {
    AnimationFixture a;
    a.f.feed(apc("a=t,f=32,s=2,v=2,i=5,q=2", b64(Bytes(16, 7))));
    // Claims a small frame but inflates to 8 MB: stopped at the image's size.
    const std::string bomb = b64(zlibCompress(Bytes(8'000'000, 0)));
    a.f.feed(apc("a=f,i=5,f=32,s=2,v=2,o=z", bomb));
    EXPECT_NE(a.f.takeReplies().find("i=5;E"), std::string::npos);
    a.f.feed(apc("a=f,i=5,f=32,s=2000,v=1000,o=z", bomb));
    EXPECT_EQ(a.f.takeReplies(), reply("i=5", "EINVAL: frame dimensions exceed image"));
    EXPECT_FALSE(a.image(5).animation.has_value());
    EXPECT_EQ(screenOf(a.f).totalImageBytes, 16);
}

TEST(KittyGraphicsAnimation, PlaybackStepsOnTheTimer) {
    AnimationFixture a;
    threeFrames(a);
    EXPECT_EQ(a.queue->pendingCount(), 0u);  // loaded, not playing
    a.f.feed(apc("a=a,i=5,s=3"));
    // Frame 1 is gapless: playback starts on frame 2.
    EXPECT_EQ(a.animation(5).currentIndex, 1);
    EXPECT_EQ(a.shown(5)[0], 2);
    const int expected[] = {3, 2, 3, 2};
    for (int frame : expected) {
        a.advance(99ms);
        EXPECT_NE(a.shown(5)[0], frame);
        a.advance(1ms);
        EXPECT_EQ(a.shown(5)[0], frame);
    }
    EXPECT_EQ(a.queue->pendingCount(), 1u);
    // Late by half a second: one frame only, then the gap counts from then.
    a.advance(600ms);
    EXPECT_EQ(a.shown(5)[0], 3);
    a.advance(100ms);
    EXPECT_EQ(a.shown(5)[0], 2);
    // Stopping leaves no timer behind.
    a.f.feed(apc("a=a,i=5,s=1"));
    a.advance(1s);
    EXPECT_EQ(a.queue->pendingCount(), 0u);
    EXPECT_EQ(a.shown(5)[0], 2);
}

TEST(KittyGraphicsAnimation, LoopsWaitingAndPlacement) {
    {
        SCOPED_TRACE("v=2: one pass, stays on the last frame");
        AnimationFixture a;
        threeFrames(a);
        a.f.feed(apc("a=a,i=5,s=3,v=2"));
        a.advance(100ms);
        EXPECT_EQ(a.shown(5)[0], 3);
        a.advance(1s);
        EXPECT_EQ(a.shown(5)[0], 3);
        EXPECT_EQ(a.queue->pendingCount(), 0u);
        a.f.feed(apc("a=a,i=5,s=3"));  // wraps at once and ends again
        a.advance(1s);
        EXPECT_EQ(a.shown(5)[0], 3);
        a.f.feed(apc("a=a,i=5,s=3,c=1"));  // from the start: plays once more
        EXPECT_EQ(a.shown(5)[0], 2);
        a.advance(100ms);
        EXPECT_EQ(a.shown(5)[0], 3);
    }
    {
        SCOPED_TRACE("s=2: waits on the last frame for a new one");
        AnimationFixture a;
        threeFrames(a);
        a.f.feed(apc("a=a,i=5,s=2"));
        a.advance(100ms);
        EXPECT_EQ(a.shown(5)[0], 3);
        a.advance(1s);
        EXPECT_EQ(a.shown(5)[0], 3);
        EXPECT_EQ(a.queue->pendingCount(), 0u);
        // A frame added while frame 3 shows follows once frame 3's gap is over.
        AnimationFixture b;
        threeFrames(b);
        b.f.feed(apc("a=a,i=5,s=2"));
        b.advance(100ms);  // frame 3 shows
        b.advance(50ms);
        b.f.feed(apc("a=f,i=5,f=32,s=2,v=1,z=100,q=2", b64(pixels({4, 4, 4, 255, 4, 4, 4, 255}))));
        b.advance(40ms);
        EXPECT_EQ(b.shown(5)[0], 3);

        b.advance(11ms);  // the manual clock counts in floating-point seconds
        EXPECT_EQ(b.shown(5)[0], 4);
    }
    {
        SCOPED_TRACE("not placed: no step and no timer until placed");
        AnimationFixture a;
        threeFrames(a, false);
        a.f.feed(apc("a=a,i=5,s=3"));
        EXPECT_EQ(a.queue->pendingCount(), 0u);
        EXPECT_EQ(a.animation(5).currentIndex, 0);
        a.f.feed(apc("a=p,i=5,C=1,q=2"));
        EXPECT_EQ(a.animation(5).currentIndex, 1);
        EXPECT_EQ(a.queue->pendingCount(), 1u);
    }
}

// A terminal the host reports not visible (a pane in a tab not shown) arms
// no timer, so nothing wakes for it; shown again, each animation shows the
// frame its own clock has reached and steps on in its phase.
TEST(KittyGraphicsAnimation, AHiddenTerminalWakesNothingAndResumesByTheAnimationsClock) {
    using namespace std::chrono;
    constexpr auto kTenHours = duration_cast<milliseconds>(hours(10));
    const struct Case {
        const char* label;
        const char* play;
        bool hiddenBeforePlaying;
        milliseconds shownAt;  // since playback began on frame 2
        int frame;             // shown once visible again
        std::optional<milliseconds> nextStep;  // from then; none: playback has ended
    } cases[] = {
        // Frames 2 and 3 swap every 100 ms: an even number of steps by then.
        {"looping, 1.08 s", "s=3", false, 1080ms, 2, 20ms},
        {"looping, 1.15 s", "s=3", false, 1150ms, 3, 50ms},
        {"looping, ten hours", "s=3", false, kTenHours + 1080ms, 2, 20ms},
        {"a million loops, ten hours in", "s=3,v=1000001", false, kTenHours + 1080ms, 2, 20ms},
        // Two passes end on frame 3, shown from 300 ms; a thousand end long
        // before ten hours.
        {"two loops", "s=3,v=3", false, 1150ms, 3, std::nullopt},
        {"a thousand loops", "s=3,v=1001", false, kTenHours + 1080ms, 3, std::nullopt},
        {"waiting on the last frame", "s=2", false, 1150ms, 3, std::nullopt},
        {"started while hidden", "s=3", true, 250ms, 2, 50ms},
    };
    const auto setVisible = [](AnimationFixture& a, bool visible) {
        a.f.t().terminalLock().withLock([&] {
            a.f.t().setTerminalVisibility(visible ? TerminalVisibility::potentiallyVisible
                                                  : TerminalVisibility::notVisible);
        });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AnimationFixture a;
        threeFrames(a);
        if (c.hiddenBeforePlaying) setVisible(a, false);
        a.f.feed(apc(std::string("a=a,i=5,") + c.play));
        EXPECT_EQ(a.shown(5)[0], 2);
        milliseconds elapsed{0};
        if (!c.hiddenBeforePlaying) {
            a.advance(30ms);
            elapsed = 30ms;
            setVisible(a, false);
        }
        EXPECT_EQ(a.queue->pendingCount(), 0u);
        a.advance(c.shownAt - elapsed);
        EXPECT_EQ(a.shown(5)[0], 2);  // nothing stepped meanwhile

        setVisible(a, true);
        EXPECT_EQ(a.shown(5)[0], c.frame);
        if (!c.nextStep) {
            EXPECT_EQ(a.queue->pendingCount(), 0u);
            continue;
        }
        // A millisecond either side of the step: the manual clock counts in
        // floating-point seconds.
        a.advance(*c.nextStep - 1ms);
        EXPECT_EQ(a.shown(5)[0], c.frame);
        a.advance(2ms);
        EXPECT_EQ(a.shown(5)[0], 5 - c.frame);  // the other of frames 2 and 3
    }
}

TEST(KittyGraphicsAnimation, CompositionRectangles) {
    AnimationFixture a;
    a.f.feed(apc("a=t,f=32,s=20,v=10,i=5,q=2", b64(Bytes(20 * 10 * 4, 255))));
    const struct Case {
        const char* keys;
        std::string expected;
    } cases[] = {
        {"r=1,c=1,x=0,y=0,X=10,Y=0,w=10,h=10", reply("i=5", "OK")},
        {"r=1,c=1,x=0,y=0,X=5,Y=0,w=10,h=10",
         reply("i=5", "EINVAL: source and destination rectangles overlap")},
        {"r=2,c=1", reply("i=5", "ENOENT: source frame not found")},
        {"r=1,c=2", reply("i=5", "ENOENT: destination frame not found")},
        {"r=1,c=1,x=11,w=10,X=0", reply("i=5", "EINVAL: destination rectangle out of bounds")},
        {"r=1,c=1,X=11,w=10", reply("i=5", "EINVAL: source rectangle out of bounds")},
    };
    for (const Case& c : cases) {
        a.f.feed(apc(std::string("a=c,i=5,") + c.keys));
        EXPECT_EQ(a.f.takeReplies(), c.expected) << c.keys;
    }
    EXPECT_FALSE(a.image(5).animation.has_value());  // a single frame keeps no record

    // Copying frame 2's left half onto frame 1 (replace mode).
    a.f.feed(apc("a=f,i=5,f=32,s=1,v=1,Y=255,q=2", b64(pixels({0, 0, 0, 255}))));
    a.f.feed(apc("a=c,i=5,r=2,c=1,w=10,C=1,q=2"));
    EXPECT_EQ(a.shown(5)[5 * 4], 0);
    EXPECT_EQ(a.shown(5)[15 * 4], 255);
}

TEST(KittyGraphicsAnimation, DeletingFrames) {
    AnimationFixture a;
    threeFrames(a);
    a.f.feed(apc("a=a,i=5,c=3"));
    EXPECT_EQ(a.shown(5)[0], 3);
    a.f.feed(apc("a=d,d=f,i=5,r=2"));
    EXPECT_EQ(a.animation(5).frames.size(), 2u);
    EXPECT_EQ(a.animation(5).currentIndex, 1);
    EXPECT_EQ(a.shown(5)[0], 3);
    EXPECT_EQ(a.image(5).byteSize, 16);
    a.f.feed(apc("a=d,d=f,i=5,r=1"));
    EXPECT_FALSE(a.image(5).animation.has_value());
    EXPECT_EQ(a.shown(5)[0], 3);
    a.f.feed(apc("a=d,d=f,i=5"));
    EXPECT_TRUE(screenOf(a.f).imagesById.contains(5));
    a.f.feed(apc("a=d,d=F,i=5"));
    EXPECT_FALSE(screenOf(a.f).imagesById.contains(5));
}

TEST(KittyGraphicsAnimation, ATimerAfterTheTerminalIsGoneDoesNothing) {
    auto queue = std::make_shared<ManualTimerQueue>();
    {
        AnimationFixture a;
        a.queue = queue;
        a.f.t().setTimerQueue(queue);
        threeFrames(a);
        a.f.feed(apc("a=a,i=5,s=3"));
        EXPECT_EQ(queue->pendingCount(), 1u);
    }
    EXPECT_EQ(queue->pendingCount(), 0u);
    queue->advance(1s);
}

}  // namespace
}  // namespace tervix
