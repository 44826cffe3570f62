// DECRQSS: one reply for every request, valid for the settings the terminal
// reports and invalid for anything else, in 7-bit and 8-bit forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

// The request goes in as raw bytes after the $q introducer, unchecked, so a case can send an
// empty, unknown or non-ASCII setting as easily as a valid one.
std::string decrqss(const std::string& request) {
    return "\x1bP$q" + request + "\x1b\\";
}

TEST(DcsDecrqss, SettingsTable) {
    struct Case {
        const char* name;
        std::string setup;
        std::string request;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"scroll region on a 24-row screen", "", "r", "\x1bP1$r1;24r\x1b\\"},
        {"scroll region after DECSTBM", "\x1b[5;10r", "r", "\x1bP1$r5;10r\x1b\\"},
        {"left and right margins", "", "s", "\x1bP1$r1;80s\x1b\\"},
        {"margins after DECSLRM", "\x1b[?69h\x1b[3;40s", "s", "\x1bP1$r3;40s\x1b\\"},
        {"protection attribute", "", "\"q", "\x1bP1$r\"q\x1b\\"},
        {"conformance level", "", "\"p", "\x1bP1$r65;1\"p\x1b\\"},
        {"cursor style by default", "", " q", "\x1bP1$r1 q\x1b\\"},
        {"cursor style after DECSCUSR 2", "\x1b[2 q", " q", "\x1bP1$r2 q\x1b\\"},
        {"cursor style after DECSCUSR 6", "\x1b[6 q", " q", "\x1bP1$r6 q\x1b\\"},
        {"unknown setting", "", "xyz", "\x1bP0$r\x1b\\"},
        {"empty request", "", "", "\x1bP0$r\x1b\\"},
        {"a known setting with more after it", "", "mm", "\x1bP0$r\x1b\\"},
        {"non-ASCII request", "", "\xc3\xa9", "\x1bP0$r\x1b\\"},
        {"8-bit forms after S8C1T", "\x1b G", "r",
         "\x90"
         "1$r1;24r\x9c"},
        {"8-bit invalid reply", "\x1b G", "?",
         "\x90"
         "0$r\x9c"},
        {"S7C1T goes back to 7-bit", "\x1b G\x1b F", "\"p", "\x1bP1$r65;1\"p\x1b\\"},
    };
    // Each case gets its own 80 by 24 terminal, because a margin, cursor style or S8C1T left over
    // from an earlier case would change later replies. The default region 1;24 and margins 1;80
    // come from this size.
    for (const Case& c : cases) {
        TerminalFixture f(sized(80, 24));
        f.feed(c.setup);
        // Whatever the setup sent is dropped here, so the list holds only what the request
        // produced.
        f.host->replies.clear();
        f.feed(decrqss(c.request));
        // Comparing the whole list also fails on a second or a missing reply, not just on wrong
        // text.
        EXPECT_EQ(f.host->replies, std::vector<std::string>{c.reply}) << c.name;
    }
}

TEST(DcsDecrqss, GraphicRenditionIsTheCurrentAttributesSgrText) {
    for (const std::string sgr : {"", "\x1b[1;31m", "\x1b[4;38;2;1;2;3;48;5;200m"}) {
        TerminalFixture f;
        f.feed(sgr);
        f.host->replies.clear();
        f.feed(decrqss("m"));
        // The expected text is taken from the terminal's own attribute, so this checks that
        // DECRQSS wraps toSgr unchanged and leaves the exact SGR wording open. The final m has to
        // be part of that text, since the reply adds nothing between the body and ST.
        const std::string body = f.t().currentAttribute().toSgr();
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(body.back(), 'm');
        EXPECT_EQ(f.host->replies, std::vector<std::string>{"\x1bP1$r" + body + "\x1b\\"}) << sgr;
    }
}

TEST(DcsDecrqss, RequestSplitAcrossFeedsIsAnswered) {
    TerminalFixture f(sized(80, 24));
    // The cuts fall inside the introducer, before the setting and between the two bytes of ST. The
    // lone DEL must be ignored: if it were kept, the request would no longer equal r and the reply
    // would be invalid.
    f.feed("\x1bP$").feed("q").feed("\x7f").feed("r\x1b").feed("\\");
    EXPECT_EQ(f.host->replies, std::vector<std::string>{"\x1bP1$r1;24r\x1b\\"});
}

TEST(DcsDecrqss, RequestsOverSixtyFourBytesAreAnsweredAsInvalid) {
    // Padding before a valid request makes it unknown; past 64 bytes it is
    // not even kept. Either way: exactly one invalid reply, and the
    // terminal answers the next request normally.
    TerminalFixture f(sized(80, 24));
    // 63 spaces and the r make exactly 64 bytes, the longest request still within the limit.
    f.feed(decrqss(std::string(63, ' ') + "r"));
    // The first piece fills the 64 bytes and the next goes far past them, so the limit has to hold
    // across feeds.
    f.feed("\x1bP$q" + std::string(64, ' ')).feed(std::string(100000, 'r')).feed("\x1b\\");
    f.feed(decrqss("r"));
    EXPECT_EQ(f.host->replies, (std::vector<std::string>{"\x1bP0$r\x1b\\", "\x1bP0$r\x1b\\",
                                                         "\x1bP1$r1;24r\x1b\\"}));
}

TEST(DcsDecrqss, UnknownRequestsAreLoggedOnlyWhenLoggingIsOn) {
    TerminalFixture f;
    ::testing::internal::CaptureStdout();
    // Logging is still silent here, so abc must be missing from the captured output. Later xyz is
    // logged once, and the valid r adds no line.
    f.feed(decrqss("abc"));
    f.t().setSilentLog(false);
    f.feed(decrqss("xyz")).feed(decrqss("r"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Info: Unknown DCS + xyz\n");
}

}  // namespace
}  // namespace tervix
