/*
 * Runs real shell programs under a HeadlessTerminal and checks what ends up on its screen, in its
 * semantic input state and in its callbacks. A typical test builds a Headless, starts a program
 * through host->process, waits on the end or failure slot or polls a row, and only then compares.
 * Output and the end can arrive on other threads, so screen state is read under the terminal lock
 * and results pass through slots. The last test needs no terminal: it hands byte strings straight
 * to scanUserInputForSubmission.
 */
#include "tervix/host/headless_terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tervix/host/input_submission.h"
#include "tervix/host/tests/host_test_support.h"

namespace tervix {
namespace {

// One terminal with its callbacks wired to slots. The callbacks capture this, so the object must
// stay where it was built for as long as the host can call back.
struct Headless {
    host_test::Slot<std::optional<int>> end;
    host_test::Slot<LocalProcessError> failure;
    std::shared_ptr<HeadlessTerminal> host;

    explicit Headless(bool directDelivery = false, bool reportFailures = true, int cols = 40,
                      int rows = 6) {
        TerminalOptions options;
        options.cols = cols;
        options.rows = rows;
        HeadlessTerminal::LaunchFailure onFailure;
        // Without reportFailures the callback stays empty, which is how a test gets the launch
        // error written on the screen instead.
        if (reportFailures) onFailure = [this](const LocalProcessError& e) { failure.set(e); };
        host = HeadlessTerminal::create(nullptr, options, directDelivery, onFailure,
                                        [this](std::optional<int> code) { end.set(code); });
    }
    ~Headless() {
        // Callbacks still queued write into the slots through this, so the queue is emptied before
        // the host is released and the slots are destroyed.
        host->process->deliveryQueue()->waitUntilIdle();
        host.reset();
    }
    // Safe to poll while the program runs: the lock keeps output from changing the row while it is
    // read.
    std::string row(int r) {
        return host->terminal().terminalLock().withLock(
            [&] { return host->terminal().rowText(r); });
    }
    SemanticInputState semanticInput() {
        return host->terminal().terminalLock().withLock(
            [&] { return host->terminal().buffer().semanticInput; });
    }
    // Sets the state by hand, so a test can watch input move it to submitted without the program
    // having to arm it first.
    void arm() {
        host->terminal().terminalLock().withLock(
            [&] { host->terminal().buffer().semanticInput = SemanticInputState::armed; });
    }
    void run(const std::string& script) { host->process->startProcess("/bin/sh", {"-c", script}); }
};

TEST(HeadlessTerminal, ShowsTheProgramsOutputAndReportsItsEnd) {
    struct Case {
        bool direct;
        std::string script;
        std::string row0;
        std::optional<int> code;
    };
    // The colour sequences around "red" must not appear in the row, and "next" belongs to row 1,
    // so row 0 is just "red". The last program kills itself with a signal and therefore has no
    // exit code, which is nullopt and not some number.
    const Case cases[] = {
        {false, "printf hello", "hello", 0},
        {true, "printf hello", "hello", 0},
        {false, "printf '\\033[31mred\\033[m\\r\\nnext'; exit 4", "red", 4},
        {false, "printf dying; kill -KILL $$", "dying", std::nullopt},
    };
    for (const auto& c : cases) {
        Headless h(c.direct);
        h.run(c.script);
        // Once the end is reported the output must already be on the screen, so the row is read
        // without polling.
        ASSERT_TRUE(h.end.wait()) << c.script;
        EXPECT_EQ(h.end.get(), c.code) << c.script;
        EXPECT_EQ(h.row(0), c.row0) << c.script;
    }
}

TEST(HeadlessTerminal, LaunchFailureGoesToTheCallbackOrIntoTheTerminal) {
    // Plays the part of a failed descriptor duplication, so the launch fails with a known errno
    // without using up the process's descriptors.
    const auto failingDuplicate = [](int) {
        errno = EMFILE;
        return -1;
    };
    {
        Headless h(false, true);
        // Replaces the process the host made for itself. The host remains the delegate, so the
        // failure still runs through the host's own handling.
        h.host->process = LocalProcess::create(h.host, nullptr, false, failingDuplicate);
        h.host->process->startProcess("/bin/true");
        ASSERT_TRUE(h.failure.wait());
        EXPECT_EQ(h.failure.get(), LocalProcessError::writeChannelFailed(EMFILE));
        EXPECT_EQ(h.row(0), "");
        EXPECT_EQ(h.row(1), "");
    }
    {
        // The expected message is 45 characters long and would not fit on one row of the default
        // 40 columns, hence 60.
        Headless h(false, false, 60);
        h.host->process = LocalProcess::create(h.host, nullptr, false, failingDuplicate);
        h.host->process->startProcess("/bin/true");
        ASSERT_TRUE(host_test::eventually([&] { return !h.row(1).empty(); }));
        EXPECT_EQ(h.row(0), "");
        // The message starts on the second row, leaving row 0 empty; 24 is the value of EMFILE on
        // Linux.
        EXPECT_EQ(h.row(1), "Process launch failed: writeChannelFailed(24)");
        EXPECT_FALSE(h.end.isSet());
    }
}

// The program reads what the terminal answers, within five seconds, and
// shows it with its escape made visible.
const std::string showReply = "stty raw -echo min 0 time 50; printf \"$0\"; "
                              "reply=$(dd bs=256 count=1 2>/dev/null); "
                              "printf '\\r\\nreply:'; printf '%s' \"$reply\" | tr '\\033' E";

TEST(HeadlessTerminal, RepliesReachTheProgramWithoutCountingAsInput) {
    Headless h;
    h.arm();
    // The last argument becomes $0, which the script prints as its query: ESC [ c asks for the
    // device attributes. The query itself shows nothing, so row 0 stays blank and the reply goes
    // to row 1.
    h.host->process->startProcess("/bin/sh", {"-c", showReply, "\\033[c"});
    ASSERT_TRUE(h.end.wait());
    EXPECT_EQ(h.end.get(), 0);
    const std::string row = h.row(1);
    // rfind with position 0 is a prefix test. Only the frame of the answer is checked, ESC [ ? at
    // the front and c at the end, so the attributes listed between them may change freely.
    EXPECT_EQ(row.rfind("reply:E[?", 0), 0u) << row;
    EXPECT_EQ(row.back(), 'c') << row;
    EXPECT_EQ(h.semanticInput(), SemanticInputState::armed);
}

TEST(HeadlessTerminal, ScreenReadsAnswerOnlyWhenTrusted) {
    // The checksum of the cell holding "X"; untrusted, the sum says nothing.
    std::vector<std::string> replies;
    for (const bool trusted : {false, true}) {
        Headless h;
        h.host->setTrustScreenReads(trusted);
        // Prints X and then asks for the checksum of a rectangle: request 7, page 1, from row 1
        // column 1 to row 1 column 1. The request number comes back in the reply as "P7!~",
        // followed by four hex digits.
        h.host->process->startProcess("/bin/sh", {"-c", showReply, "X\\033[7;1;1;1;1;1*y"});
        ASSERT_TRUE(h.end.wait());
        replies.push_back(h.row(1));
    }
    // An untrusted request is still answered, with the sum 0000, so the program does not have to
    // wait for its read to time out.
    EXPECT_EQ(replies[0], "reply:EP7!~0000E\\");
    EXPECT_EQ(replies[1].rfind("reply:EP7!~", 0), 0u) << replies[1];
    EXPECT_NE(replies[1], replies[0]);
}

TEST(HeadlessTerminal, VisibilityChangesAreReportedWhenTheProgramAsked) {
    Headless h;
    // Switching reports on reports the current state at once; that one is
    // read before "ready".
    h.run("stty raw -echo min 0 time 50; printf '\\033[?2033h'; dd bs=64 count=1 2>/dev/null "
          ">/dev/null; printf ready; reply=$(dd bs=64 count=1 2>/dev/null); "
          "printf '\\r\\nreply:'; printf '%s' \"$reply\" | tr '\\033' E");
    ASSERT_TRUE(host_test::eventually([&] { return h.row(0) == "ready"; }));
    h.host->setTerminalVisibility(TerminalVisibility::potentiallyVisible);  // unchanged: no report
    h.host->setTerminalVisibility(TerminalVisibility::notVisible);
    ASSERT_TRUE(h.end.wait());
    // A report for the unchanged call would have been read first or together with this one, so the
    // exact match also shows that none was sent.
    EXPECT_EQ(h.row(1), "reply:E[?999;2n");
}

TEST(HeadlessTerminal, TypedSubmissionIsMarkedBeforeItIsWritten) {
    Headless h(true);
    h.arm();
    h.run("stty -echo; printf ready; read line; printf ' got:%s' \"$line\"");
    // "ready" is printed after echo is switched off. Typing earlier could put the typed letters on
    // the row and break the exact comparison at the end.
    ASSERT_TRUE(host_test::eventually([&] { return h.row(0) == "ready"; }));
    // A letter without Enter leaves the state armed. The "\r" in the next call completes the line,
    // which the terminal hands to the program as "ls" with a line end.
    h.host->send("l");
    EXPECT_EQ(h.semanticInput(), SemanticInputState::armed);
    h.host->send("s\r");
    // Direct delivery registers on the calling thread, before the write.
    EXPECT_EQ(h.semanticInput(), SemanticInputState::submitted);
    ASSERT_TRUE(h.end.wait());
    EXPECT_EQ(h.row(0), "ready got:ls");
}

TEST(HeadlessTerminal, SubmissionOnTheDeliveryQueueWithoutDirectDelivery) {
    Headless h(false);
    h.arm();
    h.run("stty -echo; printf ready; read line; printf ' got:%s' \"$line\"");
    ASSERT_TRUE(host_test::eventually([&] { return h.row(0) == "ready"; }));
    h.host->send("ls\r");
    // Here the submission is marked on the delivery queue, at no fixed moment after send returns,
    // so the state is checked only after the program's end.
    ASSERT_TRUE(h.end.wait());
    EXPECT_EQ(h.semanticInput(), SemanticInputState::submitted);
    EXPECT_EQ(h.row(0), "ready got:ls");
}

TEST(HeadlessTerminal, TheProgramSeesTheGridAndThePixelsOfTheKnownCellSize) {
    const std::string script =
        "python3 -c 'import fcntl,termios,struct;"
        "print(*struct.unpack(\"4H\",fcntl.ioctl(0,termios.TIOCGWINSZ,bytes(8))))'";
    {
        Headless h(false, true, 30, 5);
        h.run(script);
        ASSERT_TRUE(h.end.wait());
        // The ioctl fills rows, columns, pixel width and pixel height in that order. With no cell
        // size known both pixel values are zero.
        EXPECT_EQ(h.row(0), "5 30 0 0");
    }
    {
        Headless h(false, true, 30, 5);
        h.host->updatePixelGeometry(9, 18);
        h.host->updatePixelGeometry(0, 18);  // ignored
        h.run(script);
        ASSERT_TRUE(h.end.wait());
        // 30 columns of 9 pixels make 270 and 5 rows of 18 make 90: the call with a zero width
        // left the earlier cell size in place.
        EXPECT_EQ(h.row(0), "5 30 270 90");
    }
    {
        // A change while the program runs reaches its terminal.
        Headless h(false, true, 30, 5);
        // The read holds the script back until Enter is sent, so the size is queried only after
        // the geometry has changed.
        h.run("read x; " + script);
        h.host->updatePixelGeometry(10, 20);
        h.host->send("\r");
        ASSERT_TRUE(h.end.wait());
        // The echoed Enter moves the cursor down, so the answer is on row 1: 30 times 10 and 5
        // times 20 pixels.
        EXPECT_EQ(h.row(1), "5 30 300 100");
    }
}

TEST(HeadlessTerminal, WindowSizeWithTheTerminalLockHeldDoesNotBlock) {
    Headless h(false, true, 33, 7);
    // This thread already holds the lock when it asks for the size. A getWindowSize that waited
    // for the same lock would hang the test here.
    const winsize size =
        h.host->terminal().terminalLock().withLock([&] { return h.host->getWindowSize(); });
    EXPECT_EQ(size.ws_col, 33);
    EXPECT_EQ(size.ws_row, 7);
    h.host->terminal().terminalLock().withLock([&] { h.host->changeScrollback(3); });
    // nullopt ends up as a scrollback of 0, not as the 3 set before.
    h.host->changeScrollback(std::nullopt);
    EXPECT_EQ(h.host->terminal().terminalLock().withLock(
                  [&] { return h.host->terminal().options().scrollback; }),
              0);
}

TEST(HeadlessTerminal, KeepsTheWorkingDirectoryAndLeavesNothingBehind) {
    const auto descriptors = host_test::openDescriptors();
    pid_t background = 0;
    {
        Headless h;
        // The working directory is a screen read too.
        h.host->setTrustScreenReads(true);
        // A background job of the program is hung up with its terminal.
        h.run("printf '\\033]7;file://host/tmp/here\\a'; sleep 30 & printf ' %s' $!");
        ASSERT_TRUE(h.end.wait());
        // The directory sequence prints nothing, so the row holds a space and the job's process
        // id; stoi skips the space.
        background = std::stoi(h.row(0));
        EXPECT_EQ(h.host->terminal().terminalLock().withLock([&] { return h.host->dir; }),
                  "file://host/tmp/here");
    }
    // Polled, since the job ends some time after the host is released. A zombie still has its
    // /proc entry, so the job must be reaped as well as killed.
    EXPECT_TRUE(host_test::eventually([&] { return host_test::processGone(background); }));
    EXPECT_TRUE(host_test::eventually([] { return host_test::children().empty(); }));
    EXPECT_TRUE(host_test::eventually([&] { return host_test::openedSince(descriptors).empty(); }));
}

TEST(InputSubmission, FindsEnterOutsideBracketedPaste) {
    struct Case {
        std::string bytes;
        bool submits;
    };
    // Enter counts as CR, LF, or ESC O M from the keypad. Between ESC[200~ and ESC[201~ it is
    // pasted text: a CR after the closing mark submits, while a paste that never closes hides
    // everything to its end. In the forms ending in u the key code comes first, 13 for CR and 97
    // for a letter; in the ESC[27 form it comes last. A modifier such as 5 does not stop Enter
    // from submitting.
    const Case cases[] = {
        {"ls\r", true},
        {"ls\n", true},
        {"ls", false},
        {"\x1bOM", true},
        {"\x1bOA", false},
        {"\x1b[200~a\rb\x1b[201~", false},
        {"\x1b[200~a\rb\x1b[201~\r", true},
        {"\x1b[200~unterminated\r", false},
        {"\x1b[13u", true},
        {"\x1b[13;5u", true},
        {"\x1b[13;1:3u", false},  // a release
        {"\x1b[57414u", true},
        {"\x1b[97u", false},
        {"\x1b[27;5;13~", true},
        {"\x1b[27;5;9~", false},
        {"\x1b[A", false},
    };
    for (const auto& c : cases) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        EXPECT_EQ(scanUserInputForSubmission({data, c.bytes.size()}), c.submits) << c.bytes;
    }
}

}  // namespace
}  // namespace tervix
