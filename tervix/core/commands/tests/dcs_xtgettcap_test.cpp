// XTGETTCAP requests: splitting, name normalisation, the terminal name, the
// size limit, and silence for everything the terminal does not know.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

// A reply repeats the name in upper-case hex, then an equals sign and the value in hex. Because
// the stored text is sent, a lower-case request gets these same bytes.
const std::string kTerminalName = "\x1bP1+r544E=787465726D2D323536636F6C6F72\x1b\\";
const std::string kColors = "\x1bP1+r636F6C6F7273=323536\x1b\\";
// A boolean capability is reported by its name alone, with no equals sign.
const std::string kAm = "\x1bP1+r616D\x1b\\";

// Names must already be hex-encoded, with semicolons between them; nothing is converted here, so
// malformed pieces reach the terminal as written.
std::string xtgettcap(const std::string& request) {
    return "\x1bP+q" + request + "\x1b\\";
}

TEST(DcsXtgettcap, RequestsTable) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> replies;
    };
    const std::vector<Case> cases = {
        {"terminal name", xtgettcap("544E"), {kTerminalName}},
        {"lower-case hex is the same name", xtgettcap("636f6c6f7273"), {kColors}},
        {"boolean has no value", xtgettcap("616D"), {kAm}},
        {"one reply per name, in order",
         xtgettcap("544e;544E;616d"),
         {kTerminalName, kTerminalName, kAm}},
        {"odd length skipped, others answered", xtgettcap("4;544E"), {kTerminalName}},
        {"empty pieces skipped", xtgettcap(";616D;;636F6C6F7273;"), {kAm, kColors}},
        {"non-hex byte skips only that name", xtgettcap("61 6D;6G6D;616D"), {kAm}},
        {"unknown name gets nothing", xtgettcap("6E6F6E65"), {}},
        {"empty request gets nothing", xtgettcap(""), {}},
        {"8-bit ST ends the request", "\x1bP+q616D\x9c", {kAm}},
        {"CAN abandons the request unanswered", "\x1bP+q616D\x18\x1b\\", {}},
        {"other intermediates are not XTGETTCAP", "\x1bP-q616D\x1b\\\x1bPq616D\x1b\\", {}},
        {"8-bit controls leave the stored replies 7-bit", "\x1b G" + xtgettcap("616D"), {kAm}},
    };
    // A new terminal for each case keeps an abandoned request or an S8C1T switch from affecting
    // the next one.
    for (const Case& c : cases) {
        TerminalFixture f;
        f.feed(c.bytes);
        // An empty expected list means complete silence. Unlike DECRQSS, an unknown name gets no
        // invalid reply.
        EXPECT_EQ(f.host->replies, c.replies) << c.name;
    }
}

TEST(DcsXtgettcap, RequestSplitAcrossFeedsAndDelIsAnsweredWhole) {
    TerminalFixture f;
    // The cuts split a name between its hex digits and ST between its two bytes, and a DEL stands
    // inside the second name. Both names must still come out whole and in order.
    f.feed("\x1bP+q54").feed("4").feed("E;61\x7f").feed("6D\x1b").feed("\\");
    EXPECT_EQ(f.host->replies, (std::vector<std::string>{kTerminalName, kAm}));
}

TEST(DcsXtgettcap, TerminalNameIsReportedOnlyFromOneTo128Bytes) {
    struct Case {
        std::string termName;
        std::vector<std::string> replies;
    };
    // 128 bytes is the longest name reported. Each a becomes the two digits 61, so the reply
    // carries 256 hex digits, while 129 bytes give no reply at all.
    const std::string longest(128, 'a');
    std::string longestHex;
    for (std::size_t i = 0; i < longest.size(); ++i)
        longestHex += "61";
    const std::vector<Case> cases = {
        {"", {}},
        {"x", {"\x1bP1+r544E=78\x1b\\"}},
        {longest, {"\x1bP1+r544E=" + longestHex + "\x1b\\"}},
        {std::string(129, 'a'), {}},
        // Bytes above 0x7F are hex-encoded like any other.
        {"\xc3\xa9", {"\x1bP1+r544E=C3A9\x1b\\"}},
    };
    for (const Case& c : cases) {
        // The name is part of the options a terminal is built with, so every case needs its own
        // terminal.
        TerminalOptions options = sized(80, 25);
        options.termName = c.termName;
        TerminalFixture f(options);
        f.feed(xtgettcap("544E"));
        EXPECT_EQ(f.host->replies, c.replies) << c.termName.size() << " bytes";
    }
}

TEST(DcsXtgettcap, RequestsOverOneMebibyteAreDroppedWithoutReply) {
    // The limit counts the request bytes after the +q introducer: 0x100000 is 1,048,576.
    const std::size_t limit = 0x100000;
    // Exactly at the limit: one answered name followed by filler pieces.
    std::string atLimit = "616D;";
    // The five bytes of the name piece are followed by 1,048,571 semicolons. These only make empty
    // pieces, which are skipped, so a full-size request still has exactly one reply.
    atLimit += std::string(limit - atLimit.size(), ';');
    ASSERT_EQ(atLimit.size(), limit);
    {
        TerminalFixture f;
        f.feed("\x1bP+q").feed(atLimit).feed("\x1b\\");
        EXPECT_EQ(f.host->replies, std::vector<std::string>{kAm});
    }
    {
        // One byte more, arriving in a later piece, drops the whole request;
        // the next request is answered normally.
        TerminalFixture f;
        // The single semicolon takes the request one byte over. The 616D after it would be
        // answered if dropping the request merely emptied the buffer and went on collecting.
        f.feed("\x1bP+q").feed(atLimit).feed(";").feed("616D\x1b\\");
        EXPECT_TRUE(f.host->replies.empty());
        f.feed(xtgettcap("616D"));
        EXPECT_EQ(f.host->replies, std::vector<std::string>{kAm});
    }
}

TEST(DcsXtgettcap, WithoutDelegateNothingIsSentAndNothingBreaks) {
    auto host = std::make_shared<testing_support::RecordingDelegate>();
    Terminal t(host, sized(20, 5));
    // The delegate goes away after the terminal is built but before any input, so the request is
    // handled with nobody to send to.
    host.reset();
    const std::string bytes = xtgettcap("544E;616D") + "ok";
    t.feedWithLock(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // The text after the request must be printed, which shows the parser got past the DCS string
    // and back to normal output.
    EXPECT_EQ(t.rowText(0), "ok");
}

}  // namespace
}  // namespace tervix
