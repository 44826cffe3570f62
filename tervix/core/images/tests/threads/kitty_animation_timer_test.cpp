// The kitty animation timer on a real timer queue thread: it steps frames
// under the terminal lock while the feeding thread works, and a terminal
// destroyed while its timer is armed or running is never touched after.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/base64.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

std::string animationApc(const std::string& control, const std::string& payload = {}) {
    return "\x1b_G" + control + (payload.empty() ? "" : ";" + base64::encode(payload)) + "\x1b\\";
}

void feed(Terminal& t, const std::string& s) {
    t.feedWithLock({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

// An image of three one-pixel frames, 1 ms apart, playing in a loop.
void startAnimation(Terminal& t) {
    feed(t, animationApc("a=T,f=32,s=1,v=1,i=5,q=2,C=1", std::string("\x01\x01\x01\xff", 4)));
    feed(t, animationApc("a=f,i=5,f=32,s=1,v=1,z=1,q=2", std::string("\x02\x02\x02\xff", 4)));
    feed(t, animationApc("a=f,i=5,f=32,s=1,v=1,z=1,q=2", std::string("\x03\x03\x03\xff", 4)));
    feed(t, animationApc("a=a,i=5,s=3,r=1,z=1"));
}

TEST(KittyAnimationTimer, StepsOnItsQueueAndStopsWithItsTerminal) {
    TerminalOptions options = testing_support::sized(20, 4);
    options.kittyGraphics.storageLimitBytesPerScreen = 1'000'000;
    for (int round = 0; round < 20; ++round) {
        auto terminal = std::make_unique<Terminal>(
            std::make_shared<testing_support::RecordingDelegate>(), options);
        startAnimation(*terminal);
        // Wait for the timer thread to show another frame, feeding meanwhile.
        const auto shown = [&] {
            return terminal->terminalLock().withLock([&] {
                return terminal->kittyGraphicsState()
                    .primary.imagesById.at(5)
                    .animation->currentIndex;
            });
        };
        // The frame seen that differed, kept: the loop of three frames 1 ms
        // apart may be back at the first by the time it is looked at again.
        const auto first = shown();
        bool stepped = false;
        for (int i = 0; i < 2000 && !stepped; ++i) {
            feed(*terminal, "x");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stepped = shown() != first;
        }
        EXPECT_TRUE(stepped);
        terminal.reset();  // while the timer is armed, or running
    }
}

}  // namespace
}  // namespace tervix
