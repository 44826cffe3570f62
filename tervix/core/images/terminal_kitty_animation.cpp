// Kitty graphics animation: frames added or edited (a=f), playback control
// (a=a), composition of one frame onto another (a=c), frame deletion, and
// the one timer per terminal that steps the playing animations. All under
// the terminal lock: the actions on the feeding thread, the timer on the
// shared I/O timer queue after taking the lock.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <unordered_set>

#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

using PlaybackState = KittyGraphicsAnimation::PlaybackState;
using Pixels = std::vector<std::uint8_t>;

// Gap of a newly added frame whose control gives z = 0. Editing an existing frame with z = 0
// leaves its gap alone instead.
constexpr std::uint32_t kDefaultGapMilliseconds = 40;

// Puts one RGBA pixel over another with alpha that is not premultiplied, in integers. With replace
// set, the four bytes are copied as they are, so a transparent source pixel erases what was there.
void composePixel(std::uint8_t* dst, const std::uint8_t* src, bool replace) {
    if (replace) {
        std::copy_n(src, 4, dst);
        return;
    }
    const unsigned A = src[3], D = dst[3];
    if (A == 0) return;
    if (A == 255 || D == 0) {
        std::copy_n(src, 4, dst);
        return;
    }
    // N and M weigh source and destination, and S is 255 times the resulting alpha; adding S / 2
    // rounds to nearest. Half-transparent white over opaque black, A = 128 and D = 255, gives N =
    // 32640, M = 32385, S = 65025, so each colour becomes 128 and alpha 255. S cannot be zero
    // here, because A is at least 1.
    const unsigned N = A * 255, M = (255 - A) * D, S = N + M;
    for (int i = 0; i < 3; ++i)
        dst[i] = static_cast<std::uint8_t>(std::min(255u, (N * src[i] + S / 2 + M * dst[i]) / S));
    dst[3] = static_cast<std::uint8_t>(std::min(255u, (S + 127) / 255));
}

// Copies a w x h rectangle from (sx, sy) of src onto (dx, dy) of dst; both
// images are `width` pixels wide for dst and `srcWidth` for src.
void composeRect(Pixels& dst, std::int64_t width, std::int64_t dx, std::int64_t dy,
                 const std::uint8_t* src, std::int64_t srcWidth, std::int64_t sx, std::int64_t sy,
                 std::int64_t w, std::int64_t h, bool replace) {
    // Nothing is clipped here: the caller must pass a rectangle that lies inside both images.
    // Offsets count four bytes a pixel, so with width 10, dx 2 and dy 3 the second row starts at
    // byte (4 * 10 + 2) * 4 = 168.
    for (std::int64_t row = 0; row < h; ++row) {
        std::uint8_t* d = dst.data() + ((dy + row) * width + dx) * 4;
        const std::uint8_t* s = src + ((sy + row) * srcWidth + sx) * 4;
        if (replace) {
            std::copy_n(s, w * 4, d);
            continue;
        }
        for (std::int64_t col = 0; col < w; ++col)
            composePixel(d + col * 4, s + col * 4, false);
    }
}

// Lets a still image go through the same code as an animated one. The single frame takes the
// payload's pixel pointer and has gap 0, so playback passes over it until a control gives it a
// gap.
KittyGraphicsAnimation singleFrameAnimation(const KittyGraphicsPayload& payload) {
    KittyGraphicsAnimation animation;
    animation.frames.push_back({payload.rgba, 0});
    return animation;
}

// Whether the animation has frames to step through: playing, more than one
// frame, one of them with a gap, and loops left.
bool stepsFrames(const KittyGraphicsAnimation& a) {
    if (a.playbackState == PlaybackState::stopped || a.frames.size() < 2) return false;
    if (a.maxLoops != 0 && a.currentLoop >= a.maxLoops) return false;
    // Without this test the timer would have no gap to wait for, and the catch-up, which divides
    // by the sum of the gaps, would divide by zero.
    return std::any_of(a.frames.begin(), a.frames.end(),
                       [](const KittyGraphicsAnimationFrame& f) { return f.gapMilliseconds > 0; });
}

// Widened to 64 bits before the multiplication, since a gap over about 4.3 seconds would not fit
// in 32 bits as nanoseconds. The index must be a valid frame.
std::uint64_t gapNanoseconds(const KittyGraphicsAnimation& a, std::int64_t index) {
    return std::uint64_t{a.frames[static_cast<std::size_t>(index)].gapMilliseconds} * 1'000'000;
}

// The frame playback shows after `index`, passing over gapless frames and
// wrapping after the last one, which counts a loop in `loop`. None when
// playback ends instead: a waiting animation at its last frame, or the loop
// limit reached (`loop` then holds the count it ended with).
std::optional<std::int64_t> nextShownFrame(const KittyGraphicsAnimation& a, std::int64_t index,
                                           std::uint32_t& loop) {
    const auto count = static_cast<std::int64_t>(a.frames.size());
    // At most one pass over the frames finds the next one with a gap.
    for (std::int64_t step = 0; step < count; ++step) {
        if (index + 1 >= count) {
            // The loop count stays as it was and the caller keeps its own index, even if gapless
            // frames were passed on the way. With gaps 40, 0, 0 a waiting animation stays on the
            // first frame until a frame is added behind.
            if (a.playbackState == PlaybackState::runningWait) return std::nullopt;
            ++loop;
            // The count goes up at the wrap, so maxLoops 2 means two passes: the first wrap makes
            // loop 1 and goes on at the first frame, the second makes it 2 and ends.
            if (a.maxLoops != 0 && loop >= a.maxLoops) return std::nullopt;
            index = 0;
        } else {
            ++index;
        }
        // With gaps 0, 40, 0, 40, index 1 leads past index 2 to 3. From 3 it wraps to 0, counts a
        // loop, passes over that frame too and stops at 1.
        if (a.frames[static_cast<std::size_t>(index)].gapMilliseconds > 0) break;
    }
    return index;
}

// The images at least one placement of the screen shows.
std::unordered_set<std::uint32_t> placedImages(const KittyGraphicsScreenState& screen) {
    // Virtual placements count as well, so an image shown only through them still plays.
    std::unordered_set<std::uint32_t> placed;
    for (const auto& [key, record] : screen.placementsByKey)
        placed.insert(record.imageId);
    return placed;
}

}  // namespace

// The timer's link to its terminal: the work item holds this, never the
// terminal, so a terminal that is gone (closed) ends it.
struct Terminal::KittyAnimationTimer {
    // Guards the other fields. Lock order is the terminal lock first and then this mutex; a thread
    // holding this mutex must not wait for the terminal lock.
    std::mutex mutex;
    std::condition_variable idle;
    bool closed = false;
    // Callbacks that got past the closed test and may still use the terminal. Closing waits until
    // this is zero.
    int callsInFlight = 0;
    std::optional<TimerQueue::TimerId> armed;
};

// Finds the image by number if one is given, otherwise by id, and returns null if there is neither
// or no match. The pointer leads into imagesById, so it must be looked up again after a call that
// may remove images.
KittyGraphicsImage* Terminal::resolveExistingKittyImage(const KittyGraphicsControl& control,
                                                        std::uint32_t& imageId) {
    refreshKittyActiveScreen();
    KittyGraphicsScreenState& screen = kittyScreen();
    if (control.imageNumber) {
        auto number = screen.imageNumbers.find(*control.imageNumber);
        if (number == screen.imageNumbers.end()) return nullptr;
        imageId = number->second;
    } else if (control.imageId) {
        imageId = *control.imageId;
    } else {
        return nullptr;
    }
    // A lookup is no use of the image: only storing and displaying it move
    // it back in the eviction order.
    auto it = screen.imagesById.find(imageId);
    return it == screen.imagesById.end() ? nullptr : &it->second;
}

// Edits a frame when r names an existing one and otherwise appends a new frame at the end. The
// work is done on a copy of the animation that is stored back last, so an error reply leaves the
// image's frames as they were. The copy is cheap, as frames hold pointers to their pixels.
void Terminal::handleKittyAnimationFrame(const KittyGraphicsControl& control,
                                         std::span<const std::uint8_t> base64Payload) {
    std::uint32_t imageId = 0;
    KittyGraphicsImage* image = resolveExistingKittyImage(control, imageId);
    if (!image) return sendKittyError(control, "ENOENT: image not found");
    const std::int64_t W = image->payload.width, H = image->payload.height;
    // A raw frame's size is checked before anything is read or inflated, and
    // inflating stops at the image's own size. A PNG names its own size.
    if (control.format != 100 && (control.width > W || control.height > H))
        return sendKittyError(control, "EINVAL: frame dimensions exceed image");
    // A private copy, so the lower limit applies to this load only. A 100 x 50 image allows 100 *
    // 50 * 4 = 20,000 bytes, or less if the configured limit is smaller.
    KittyGraphicsConfiguration configuration = options_.kittyGraphics;
    configuration.storageLimitBytesPerScreen = static_cast<std::uint64_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(configuration.storageLimitBytesPerScreen), W * H * 4));
    const KittyLoadResult loaded = loadKittyPayload(configuration, control, base64Payload);
    if (!loaded.payload)
        return sendKittyError(control, loaded.errorMessage.value_or("EINVAL: invalid data"));
    const KittyGraphicsPayload& data = *loaded.payload;
    // Checked again on the loaded size, because the test above does not cover a PNG.
    if (data.width > W || data.height > H)
        return sendKittyError(control, "EINVAL: frame dimensions exceed image");
    // The store may have been touched by the load; look the image up again.
    image = resolveExistingKittyImage(control, imageId);
    if (!image) return sendKittyError(control, "ENOENT: image not found");

    KittyGraphicsAnimation animation =
        image->animation ? *image->animation : singleFrameAnimation(image->payload);
    const auto count = static_cast<std::int64_t>(animation.frames.size());
    const std::int64_t r = control.rows;
    const std::int64_t x = control.cropX, y = control.cropY;
    // The pixel offsets have other meanings for frames: X selects replacing over blending, and Y
    // carries the background colour of a new frame.
    const bool replace = control.pixelOffsetX == 1;
    // Clips the data to the image: with W = 100, x = 90 and data 30 pixels wide, 10 columns are
    // drawn. A corner beyond the right or bottom edge draws nothing.
    const auto composeData = [&](Pixels& canvas) {
        if (x >= W || y >= H) return;
        const std::int64_t w = std::min(W - x, data.width);
        const std::int64_t h = std::min(H - y, data.height);
        composeRect(canvas, W, x, y, data.rgba->data(), data.width, 0, 0, w, h, replace);
    };
    std::int64_t frameNumber = 0;
    std::int64_t addedBytes = 0;
    bool shownChanged = false;
    // Frame numbers are 1-based. Zero and numbers past the end both fall through to appending, so
    // with 3 frames, r = 9 still creates frame 4.
    if (r >= 1 && r <= count) {
        KittyGraphicsAnimationFrame& frame = animation.frames[static_cast<std::size_t>(r - 1)];
        // A positive z sets the gap, a negative one makes the frame gapless, and zero keeps the
        // gap it has.
        if (control.zIndex > 0)
            frame.gapMilliseconds = static_cast<std::uint32_t>(control.zIndex);
        else if (control.zIndex < 0)
            frame.gapMilliseconds = 0;
        if (x < W && y < H) {
            // Pixels are edited in a fresh copy, never in place: the old buffer may still be held
            // by the payload or by whoever is drawing it.
            auto edited = std::make_shared<Pixels>(*frame.rgba);
            composeData(*edited);
            frame.rgba = std::move(edited);
        }
        shownChanged = r - 1 == animation.currentIndex;
        frameNumber = r;
    } else {
        // The 1-based frame whose pixels the new one starts from; zero starts from a solid colour.
        const std::int64_t base = control.columns;
        if (base > count) return sendKittyError(control, "EINVAL: base frame not found");
        std::shared_ptr<Pixels> canvas;
        if (base >= 1) {
            canvas = std::make_shared<Pixels>(
                *animation.frames[static_cast<std::size_t>(base - 1)].rgba);
        } else {
            // The colour is packed with red in the highest byte and alpha in the lowest:
            // 0xFF000080 becomes 255, 0, 0, 128, a half-transparent red.
            const auto Y = static_cast<std::uint32_t>(control.pixelOffsetY);
            const std::uint8_t fill[4] = {
                static_cast<std::uint8_t>(Y >> 24), static_cast<std::uint8_t>(Y >> 16),
                static_cast<std::uint8_t>(Y >> 8), static_cast<std::uint8_t>(Y)};
            canvas = std::make_shared<Pixels>(static_cast<std::size_t>(W * H * 4));
            for (std::size_t i = 0; i < canvas->size(); i += 4)
                std::copy_n(fill, 4, canvas->data() + i);
        }
        composeData(*canvas);
        // A new frame is charged at full image size, however small the data drawn on it was. An
        // edit adds nothing, since its buffer replaces one of the same size.
        addedBytes = static_cast<std::int64_t>(canvas->size());
        // Space is reserved before the frame is attached, so a refusal leaves no half-added frame.
        // Making room may remove images, which is why the pointer is fetched again below.
        if (!reserveKittyStorageBytes(addedBytes, imageId))
            return sendKittyError(control, "ENOSPC: animation frame storage full");
        image = resolveExistingKittyImage(control, imageId);
        if (!image) return sendKittyError(control, "ENOENT: image not found");
        const std::uint32_t gap = control.zIndex > 0   ? static_cast<std::uint32_t>(control.zIndex)
                                  : control.zIndex < 0 ? 0u
                                                       : kDefaultGapMilliseconds;
        animation.frames.push_back({std::move(canvas), gap});
        frameNumber = count + 1;
    }
    // The payload and the first frame must keep sharing one buffer, because code that ignores the
    // animation takes its pixels from the payload.
    if (frameNumber == 1) image->payload.rgba = animation.frames[0].rgba;
    // The picture on display was edited, so its content counts as new. Clearing the clock gives
    // the edited frame its full gap again from the next step.
    if (shownChanged) {
        image->contentGeneration = nextKittyGeneration();
        animation.frameShownAtNanoseconds.reset();
    }
    // The image's own size and the screen's total move together; deleting a frame takes the same
    // bytes off both.
    image->byteSize += addedBytes;
    kittyScreen().totalImageBytes += addedBytes;
    // Read now, because the animation is moved away on the next line.
    const bool playing = animation.playbackState != PlaybackState::stopped;
    image->animation = std::move(animation);
    nextKittyGeneration();
    // Must follow the store above: scheduling walks the images of the screen and may step this one
    // at once.
    if (playing) scheduleKittyAnimationTimer();
    sendKittyOk(control, imageId, control.imageNumber, control.placementId,
                static_cast<std::uint32_t>(frameNumber));
}

// Applies each setting on its own: gap, shown frame, loop limit, playback state. Values out of
// range are ignored and success sends no reply; an unknown image is the one error reported.
void Terminal::handleKittyAnimationControl(const KittyGraphicsControl& control) {
    std::uint32_t imageId = 0;
    KittyGraphicsImage* image = resolveExistingKittyImage(control, imageId);
    if (!image) return sendKittyError(control, "ENOENT: image not found");
    KittyGraphicsAnimation animation =
        image->animation ? *image->animation : singleFrameAnimation(image->payload);
    const auto count = static_cast<std::int64_t>(animation.frames.size());
    const std::int64_t r = control.rows, z = control.zIndex, c = control.columns;
    if (r >= 1 && r <= count && z != 0)
        animation.frames[static_cast<std::size_t>(r - 1)].gapMilliseconds =
            z > 0 ? static_cast<std::uint32_t>(z) : 0;
    // Jumps to frame c whether the animation plays or not, and that frame's gap starts afresh.
    if (c >= 1 && c <= count) {
        animation.currentIndex = c - 1;
        image->contentGeneration = nextKittyGeneration();
        animation.frameShownAtNanoseconds.reset();
    }
    // The height field carries the loop setting: 1 gives maxLoops 0, which is endless, 3 gives two
    // passes, and 0 leaves the limit unchanged.
    if (control.height > 0) animation.maxLoops = static_cast<std::uint32_t>(control.height - 1);
    // The width field carries the state: 1 stops, 2 plays but waits at the last frame, 3 plays and
    // wraps. Other values change nothing.
    if (control.width >= 1 && control.width <= 3) {
        const PlaybackState old = animation.playbackState;
        animation.playbackState = control.width == 1   ? PlaybackState::stopped
                                  : control.width == 2 ? PlaybackState::runningWait
                                                       : PlaybackState::running;
        // Starts the count again, so an animation that had used up its loops can play once more.
        animation.currentLoop = 0;
        // Otherwise the time spent stopped would count as time shown and the first step could come
        // at once. Changing between waiting and running keeps the clock.
        if (old == PlaybackState::stopped && animation.playbackState != PlaybackState::stopped)
            animation.frameShownAtNanoseconds.reset();
    }
    const bool playing = animation.playbackState != PlaybackState::stopped;
    image->animation = std::move(animation);
    nextKittyGeneration();
    // Stopping cancels nothing: a timer still armed finds this animation stopped when it fires and
    // sets no new deadline for it.
    if (playing) scheduleKittyAnimationTimer();
}

// Draws a rectangle of frame r onto frame c of the same image. All numbers and bounds are checked
// first, so an error changes nothing.
void Terminal::handleKittyAnimationComposition(const KittyGraphicsControl& control) {
    std::uint32_t imageId = 0;
    KittyGraphicsImage* image = resolveExistingKittyImage(control, imageId);
    if (!image) return sendKittyError(control, "ENOENT: image not found");
    KittyGraphicsAnimation animation =
        image->animation ? *image->animation : singleFrameAnimation(image->payload);
    const auto count = static_cast<std::int64_t>(animation.frames.size());
    const std::int64_t r = control.rows, c = control.columns;
    if (r < 1 || r > count) return sendKittyError(control, "ENOENT: source frame not found");
    if (c < 1 || c > count) return sendKittyError(control, "ENOENT: destination frame not found");
    const std::int64_t W = image->payload.width, H = image->payload.height;
    // Zero means the full side, which then fits only at offset 0: in an image 100 wide, x = 10
    // gives 110 and is refused.
    const std::int64_t w = control.cropWidth == 0 ? W : control.cropWidth;
    const std::int64_t h = control.cropHeight == 0 ? H : control.cropHeight;
    // Lower-case x and y are the corner in the destination, upper-case X and Y the corner in the
    // source.
    const std::int64_t x = control.cropX, y = control.cropY;
    const std::int64_t X = control.pixelOffsetX, Y = control.pixelOffsetY;
    if (x + w > W || y + h > H)
        return sendKittyError(control, "EINVAL: destination rectangle out of bounds");
    if (X + w > W || Y + h > H)
        return sendKittyError(control, "EINVAL: source rectangle out of bounds");
    // Within one frame the rectangles may touch but not overlap. With w = 10, x = 0 and X = 10
    // they share an edge, 10 < 10 is false, and the copy is allowed.
    if (r == c && x < X + w && X < x + w && y < Y + h && Y < y + h)
        return sendKittyError(control, "EINVAL: source and destination rectangles overlap");
    KittyGraphicsAnimationFrame& destination = animation.frames[static_cast<std::size_t>(c - 1)];
    const std::shared_ptr<const Pixels> source =
        animation.frames[static_cast<std::size_t>(r - 1)].rgba;
    auto edited = std::make_shared<Pixels>(*destination.rgba);
    // The cursor policy field is reused here: any value but zero replaces pixels instead of
    // blending them.
    composeRect(*edited, W, x, y, source->data(), W, X, Y, w, h, control.cursorPolicy != 0);
    destination.rgba = std::move(edited);
    if (c == 1) image->payload.rgba = animation.frames[0].rgba;
    // With a single frame c is 1, so the payload already has the result and the image stays a
    // still one.
    if (count == 1) {
        image->animation.reset();
    } else {
        image->animation = std::move(animation);
    }
    // Without an animation the shown frame is the first, index 0. Composing onto a frame that is
    // not shown leaves the content generation alone.
    if (c - 1 == (image->animation ? image->animation->currentIndex : 0))
        image->contentGeneration = nextKittyGeneration();
    nextKittyGeneration();
    sendKittyOk(control, imageId, control.imageNumber, control.placementId);
}

// Removes one frame and never replies. An image with fewer than two frames has none to spare: it
// is removed whole if freesData is set and left alone otherwise.
void Terminal::deleteKittyAnimationFrame(const KittyGraphicsControl& control, bool freesData) {
    std::uint32_t imageId = 0;
    KittyGraphicsImage* image = resolveExistingKittyImage(control, imageId);
    if (!image) return;
    if (!image->animation || image->animation->frames.size() < 2) {
        if (freesData) removeKittyImage(imageId);
        return;
    }
    KittyGraphicsAnimation& animation = *image->animation;
    const auto count = static_cast<std::int64_t>(animation.frames.size());
    // Out-of-range numbers are pulled in: with 3 frames, 0 removes the first and 9 the last.
    const std::int64_t index = std::clamp<std::int64_t>(control.rows, 1, count) - 1;
    const auto bytes =
        static_cast<std::int64_t>(animation.frames[static_cast<std::size_t>(index)].rgba->size());
    animation.frames.erase(animation.frames.begin() + index);
    image->byteSize = std::max<std::int64_t>(image->byteSize - bytes, 0);
    KittyGraphicsScreenState& screen = kittyScreen();
    screen.totalImageBytes = std::max<std::int64_t>(screen.totalImageBytes - bytes, 0);
    // The first frame may have been the one removed, so the payload is pointed at whichever is
    // first now.
    image->payload.rgba = animation.frames[0].rgba;
    if (animation.frames.size() == 1) {
        // This ends the object that the reference animation names, so it must not be used after
        // this point.
        image->animation.reset();
    } else {
        // Keeps the same frame on show when an earlier one goes: current index 3 becomes 2 after
        // index 1 is removed. If the shown frame itself goes, its successor takes its place, or
        // the new last frame if there is none.
        if (index < animation.currentIndex) --animation.currentIndex;
        animation.currentIndex = std::min<std::int64_t>(
            animation.currentIndex, static_cast<std::int64_t>(animation.frames.size()) - 1);
        animation.frameShownAtNanoseconds.reset();
    }
    image->contentGeneration = nextKittyGeneration();
    nextKittyGeneration();
    updateFullScreen();
}

// Moves each placed, playing image on by at most one shown frame and returns the earliest time
// another step is due, or nothing if none is. The time must come from the same clock as
// kittyAnimationNow().
std::optional<std::uint64_t> Terminal::kittyGraphicsAdvanceAnimations(std::uint64_t now) {
    refreshKittyActiveScreen();
    KittyGraphicsScreenState& screen = kittyScreen();
    if (screen.imagesById.empty()) return std::nullopt;
    std::optional<std::uint64_t> next;
    const auto candidate = [&next](std::uint64_t deadline) {
        if (!next || deadline < *next) next = deadline;
    };
    bool changed = false;
    std::optional<std::unordered_set<std::uint32_t>> placed;
    for (auto& [id, image] : screen.imagesById) {
        if (!image.animation || !stepsFrames(*image.animation)) continue;
        KittyGraphicsAnimation& a = *image.animation;
        // Collected once, and only if some image could step. Images without a placement are passed
        // over with their clocks untouched.
        if (!placed) placed = placedImages(screen);
        if (!placed->contains(id)) continue;
        const auto count = static_cast<std::int64_t>(a.frames.size());
        a.currentIndex = std::clamp<std::int64_t>(a.currentIndex, 0, count - 1);
        // A clock that is unset or ahead of now starts at now.
        const std::uint64_t base = (!a.frameShownAtNanoseconds || *a.frameShownAtNanoseconds > now)
                                       ? now
                                       : *a.frameShownAtNanoseconds;
        const std::uint64_t due = base + gapNanoseconds(a, a.currentIndex);
        // Shown at 100 ms with a gap of 40, a call at 130 ms changes no frame and offers 140 ms as
        // the deadline.
        if (now < due) {
            a.frameShownAtNanoseconds = base;
            candidate(due);
            continue;
        }
        std::uint32_t loop = a.currentLoop;
        const std::optional<std::int64_t> index = nextShownFrame(a, a.currentIndex, loop);
        // Playback has ended, so no deadline is offered. Keeping the old clock means that a frame
        // added later to a waiting animation is overdue and shows at the next step.
        if (!index) {
            a.currentLoop = loop;
            a.frameShownAtNanoseconds = base;
            continue;
        }
        a.currentIndex = *index;
        a.currentLoop = loop;
        // Counted from now rather than from the due time, so a late timer delays the following
        // frames instead of rushing through them.
        a.frameShownAtNanoseconds = now;
        image.contentGeneration = nextKittyGeneration();
        changed = true;
        candidate(now + gapNanoseconds(a, *index));
    }
    if (changed) updateFullScreen();
    return next;
}

// Brings each placed animation to the frame it would have reached by now, where the timer's step
// would move it one frame only. Returns whether a shown frame changed.
bool Terminal::kittyGraphicsCatchUpAnimations(std::uint64_t now) {
    refreshKittyActiveScreen();
    KittyGraphicsScreenState& screen = kittyScreen();
    bool changed = false;
    std::optional<std::unordered_set<std::uint32_t>> placed;
    for (auto& [id, image] : screen.imagesById) {
        if (!image.animation || !stepsFrames(*image.animation)) continue;
        KittyGraphicsAnimation& a = *image.animation;
        // One that has not started showing starts at its next step.
        if (!a.frameShownAtNanoseconds || *a.frameShownAtNanoseconds > now) continue;
        if (!placed) placed = placedImages(screen);
        if (!placed->contains(id)) continue;
        const auto count = static_cast<std::int64_t>(a.frames.size());
        std::int64_t index = std::clamp<std::int64_t>(a.currentIndex, 0, count - 1);
        std::uint32_t loop = a.currentLoop;
        std::uint64_t shownAt = *a.frameShownAtNanoseconds;
        // A pass from the first frame with a gap round to it again takes the
        // sum of the gaps; whole passes are counted at once, so a terminal
        // hidden for hours takes no more steps than one hidden for a second.
        std::uint64_t pass = 0;
        for (std::int64_t i = 0; i < count; ++i) pass += gapNanoseconds(a, i);
        bool skipped = false;
        while (shownAt + gapNanoseconds(a, index) <= now) {
            const std::uint32_t loopBefore = loop;
            const std::optional<std::int64_t> next = nextShownFrame(a, index, loop);
            if (!next) break;  // playback ended on this frame
            // The gap of the frame being left is added before index moves on.
            shownAt += gapNanoseconds(a, index);
            index = *next;
            if (skipped || loop == loopBefore || a.playbackState != PlaybackState::running) continue;
            skipped = true;
            // Done once, right after a wrap, when index is the first frame with a gap, so whole
            // passes end on the same frame. With gaps 40 and 60 ms, shown at 0 and now at 1,030,
            // the first wrap is at 100; 9 passes move the clock to 1,000 and loop from 1 to 10,
            // and the next frame is not due until 1,040.
            std::uint64_t passes = (now - shownAt) / pass;
            // Stop short of the wrap that ends a limited loop count: the
            // steps below reach it themselves.
            if (a.maxLoops != 0) passes = std::min<std::uint64_t>(passes, a.maxLoops - loop - 1);
            // Keeps the 32-bit loop count from overflowing in an endless animation.
            passes = std::min<std::uint64_t>(passes, std::numeric_limits<std::uint32_t>::max() - loop);
            shownAt += passes * pass;
            loop += static_cast<std::uint32_t>(passes);
        }
        // Stored even if the frame is the same as before, since whole loops may have gone by.
        a.currentLoop = loop;
        a.frameShownAtNanoseconds = shownAt;
        if (index == a.currentIndex) continue;
        a.currentIndex = index;
        image.contentGeneration = nextKittyGeneration();
        changed = true;
    }
    if (changed) updateFullScreen();
    return changed;
}

// Taken from the timer queue's own clock, so a deadline can be turned straight back into a time
// point of that queue.
std::uint64_t Terminal::kittyAnimationNow() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(timerQueue_->now().time_since_epoch()).count());
}

void Terminal::followVisibilityInKittyAnimations() {
    if (kittyGraphics_.primary.imagesById.empty() && kittyGraphics_.alternate.imagesById.empty()) return;
    // Hidden, nothing steps and no timer is armed; shown again, every
    // animation shows the frame its own clock has reached meanwhile.
    if (reportedVisibility_ != TerminalVisibility::notVisible && kittyGraphicsCatchUpAnimations(kittyAnimationNow()))
        if (auto d = delegate()) d->kittyAnimationFrameChanged(*this);
    // Must come after the catch-up: its own step sets the clock to now and would lose the hidden
    // time. For a hidden terminal this call cancels the armed timer and sets no new one.
    scheduleKittyAnimationTimer();
}

// Steps what is due, then arms the timer for the earliest deadline left. Called under the terminal
// lock whenever the animations or the visibility may have changed.
void Terminal::scheduleKittyAnimationTimer() {
    // Cancelling may come too late for a callback that is already waiting for the terminal lock.
    // Its serial is then out of date and it does nothing.
    const std::uint64_t serial = ++kittyAnimationTimerSerial_;
    TimerQueue& queue = *timerQueue_;
    std::optional<std::uint64_t> deadline = kittyGraphicsAdvanceAnimations(kittyAnimationNow());
    // A terminal nobody can see wakes nobody up for its animations.
    if (reportedVisibility_ == TerminalVisibility::notVisible) deadline.reset();
    if (!kittyAnimationTimer_) kittyAnimationTimer_ = std::make_shared<KittyAnimationTimer>();
    const auto timer = kittyAnimationTimer_;
    std::lock_guard lock(timer->mutex);
    // One live timer per terminal: the one armed before is retired.
    if (timer->armed) {
        queue.cancel(*timer->armed);
        timer->armed.reset();
    }
    if (!deadline) return;
    const TimerQueue::TimePoint at{std::chrono::duration_cast<TimerQueue::Clock::duration>(
        std::chrono::nanoseconds(*deadline))};
    timer->armed = queue.schedule(at, [this, timer, serial] {
        {
            std::lock_guard inner(timer->mutex);
            if (timer->closed) return;
            // Counted under the same lock as the closed test, so closing either stops this call
            // here or waits for it. Before this point the terminal must not be touched.
            ++timer->callsInFlight;
        }
        // Taken with the timer's mutex released, because scheduling takes the two in the opposite
        // order and both held here could deadlock.
        terminalLock_.lock();
        if (kittyAnimationTimerSerial_ == serial) {
            {
                std::lock_guard inner(timer->mutex);
                // This timer has fired, so the scheduling below must not try to cancel it.
                timer->armed.reset();
            }
            const std::uint64_t generation = kittyScreen().generation;
            scheduleKittyAnimationTimer();
            // A step takes a generation; nothing else asks the host to draw it.
            if (kittyScreen().generation != generation)
                if (auto d = delegate()) d->kittyAnimationFrameChanged(*this);
        }
        terminalLock_.unlock();
        {
            std::lock_guard inner(timer->mutex);
            --timer->callsInFlight;
        }
        // Uses the timer alone, which the callback's own pointer keeps alive: once the count is
        // zero the terminal may be gone.
        timer->idle.notify_all();
    });
}

// Call without holding the terminal lock: a callback in flight needs that lock to finish, and this
// waits for it. After the return no callback uses the terminal any more.
void Terminal::closeKittyAnimationTimer() {
    if (!kittyAnimationTimer_) return;
    std::unique_lock lock(kittyAnimationTimer_->mutex);
    kittyAnimationTimer_->closed = true;
    if (kittyAnimationTimer_->armed) timerQueue_->cancel(*kittyAnimationTimer_->armed);
    kittyAnimationTimer_->idle.wait(lock, [&] { return kittyAnimationTimer_->callsInFlight == 0; });
}

}  // namespace tervix
