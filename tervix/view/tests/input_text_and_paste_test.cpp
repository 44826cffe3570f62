// Typed and composed text, and pasted text: what reaches the program, when
// the person is asked first, and the program's own clipboard requests.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "tervix/view/input/clipboard_input.h"
#include "tervix/view/input/key_input.h"
#include "tervix/view/input/text_input_client.h"
#include "tervix/view/tests/input_key_events.h"
#include "tervix/view/tests/input_test_host.h"

namespace tervix::view {
namespace {

using namespace testing;
using Sends = std::vector<std::string>;

// The members depend on their order: keys is built from host and actions, and text from host and
// keys, so text must stay after keys.
struct TextFixture {
    TestInputHost host;
    RecordingKeyActions actions;
    KeyInput keys{host, actions};
    TextInputClient text{host, keys};
    int overlayUpdates = 0;

    TextFixture() {
        // The link back from keys to text can be made only here, once both exist; with it a key
        // press can take a running composition into account.
        keys.setTextInputClient(&text);
        text.markedTextChanged = [this] { ++overlayUpdates; };
    }
};

TEST(TextInputClient, LegacyTextGoesOutAsItsBytes) {
    TextFixture f;
    f.text.insertText("\xc3\xa9");
    f.text.insertText("several characters");
    EXPECT_EQ(f.host.inputs, (Sends{"\xc3\xa9", "several characters"}));
}

TEST(TextInputClient, PreeditIsShownThenCommitted) {
    TextFixture f;
    f.text.setMarkedText("ni");
    EXPECT_TRUE(f.text.hasMarkedText());
    EXPECT_EQ(f.text.markedText(), "ni");
    // A TextRange is a start and a length, so the two characters of "ni" give {0, 2}.
    EXPECT_EQ(f.text.markedRange(), (TextRange{0, 2}));
    EXPECT_TRUE(f.keys.kittyIsComposing);
    EXPECT_TRUE(f.host.inputs.empty()) << "a preedit sends nothing";

    f.text.insertText("\xe4\xbd\xa0");  // 你
    EXPECT_FALSE(f.text.hasMarkedText());
    EXPECT_FALSE(f.keys.kittyIsComposing);
    EXPECT_EQ(f.host.inputs, Sends{"\xe4\xbd\xa0"});
    // One update comes from setting the preedit and one from the commit that removes it.
    EXPECT_EQ(f.overlayUpdates, 2);

    f.text.setMarkedText("x");
    // An empty preedit ends the composition without a commit, and the marked range goes back to
    // its default value.
    f.text.setMarkedText("");
    EXPECT_FALSE(f.text.hasMarkedText());
    EXPECT_EQ(f.text.markedRange(), TextRange{});
}

TEST(TextInputClient, KittyModeCompositions) {
    TextFixture f;
    // Pushes kitty keyboard flag 1, disambiguate escape codes.
    f.host.feed("\x1b[>1u");
    // Keys while composing belong to the input method.
    f.text.setMarkedText("a");
    f.keys.keyDown(letterKey('b'));
    EXPECT_TRUE(f.host.inputs.empty());
    // The swallowed key is still remembered by its code, here 98 for 'b'.
    EXPECT_EQ(f.keys.kittyComposingKeyCode, std::optional<std::uint32_t>('b'));

    // Delete that ends a composition sends nothing...
    f.text.insertText("\x7f");
    // This insertText also ended the composition begun with "a", which is why the identical call
    // below is treated differently.
    EXPECT_TRUE(f.host.inputs.empty());
    // ...the same scalar without a composition is a key.
    f.text.insertText("\x7f");
    EXPECT_EQ(f.host.inputs, Sends{"\x7f"});

    // A multi-character commit is one text event.
    f.host.inputs.clear();
    f.text.setMarkedText("ka");
    f.text.insertText("\xe3\x81\x8b\xe3\x81\x82");
    // Two characters of three UTF-8 bytes each arrive as one input of six bytes, not as one input
    // per character.
    EXPECT_EQ(f.host.inputs, Sends{"\xe3\x81\x8b\xe3\x81\x82"});
}

TEST(TextInputClient, AltComposedTextStaysTextInKittyMode) {
    TextFixture f;
    f.host.feed("\x1b[>9u");  // disambiguate and all keys
    f.keys.optionAsMetaKey = false;
    KeyPress tradeMark = charKey('2', '@', alt);
    // Stands in for a layout where Alt+2 composes a character: the event keeps its key and
    // modifier but carries the three UTF-8 bytes of the composed sign. With optionAsMetaKey off,
    // those bytes must go out instead of an escape sequence for Alt+2.
    tradeMark.characters = "\xe2\x84\xa2";
    f.keys.keyDown(tradeMark);
    EXPECT_EQ(f.host.inputs, Sends{"\xe2\x84\xa2"});
}

TEST(TextInputClient, RangesAndIndexes) {
    TextFixture f;
    f.text.setMarkedText("abcd");
    TextRange actual;
    // The request runs past the four marked characters, so it is cut to what exists: 4 - 1 = 3
    // characters from index 1, reported through actual.
    EXPECT_EQ(f.text.attributedSubstring({1, 10}, &actual), "bcd");
    EXPECT_EQ(actual, (TextRange{1, 3}));
    EXPECT_EQ(f.text.attributedSubstring({0, 0}, nullptr), std::nullopt);
    // Index 4 is just past the last character, so nothing is left to return; a zero length, as
    // above, gives nullopt too.
    EXPECT_EQ(f.text.attributedSubstring({4, 1}, nullptr), std::nullopt);

    f.host.feed("\x1b[3;4H");  // caret at column 3 of row 2
    // Without a selection the range is the caret with length 0, counted in cells of an 80-column
    // grid: 2 * 80 + 3 = 163.
    EXPECT_EQ(f.text.selectedRange(), (TextRange{163, 0}));
    f.host.term->terminalLock().withLock([&] {
        f.host.sel->setStart({2, 1});
        f.host.sel->setEnd({5, 0});
        f.host.sel->setActiveAndNotify();
    });
    // The selection was made backwards. Its ends are cells 1 * 80 + 2 = 82 and 5, so the range
    // starts at the lower one and its length is 82 - 5 = 77.
    EXPECT_EQ(f.text.selectedRange(), (TextRange{5, 77}));

    EXPECT_EQ(f.text.characterIndex(25, 45), 2 * 80 + 2);
    EXPECT_EQ(f.text.characterIndex(-5, 5), 0) << "less than a cell left counts column 0";
    EXPECT_EQ(f.text.characterIndex(-15, 5), -1);
}

class FakeClipboard : public ClipboardAccess {
  public:
    std::optional<std::string> standard;
    std::optional<std::string> primary;
    // Counts lookups, so a test can tell a refused read from one that found nothing.
    int reads = 0;
    std::optional<std::string> readText(ClipboardLocation location) override {
        ++reads;
        return location == ClipboardLocation::standard ? standard : primary;
    }
    void writeText(ClipboardLocation location, const std::string& text) override {
        (location == ClipboardLocation::standard ? standard : primary) = text;
    }
};

// The view's answers to the program's clipboard requests.
class ClipboardDelegate : public ReplyRecorder {
  public:
    ClipboardInput* input = nullptr;
    void clipboardCopy(Terminal&, std::span<const std::uint8_t> content) override {
        input->clipboardCopyLocked(content);
    }
    std::optional<std::vector<std::uint8_t>> clipboardRead(Terminal&) override {
        return input->clipboardReadLocked();
    }
};

// The input is built from host and clipboard and its lambda pushes into mainQueue, so those three
// are declared before it and outlive it.
struct PasteFixture {
    TestInputHost host;
    FakeClipboard clipboard;
    std::deque<std::function<void()>> mainQueue;
    // Work meant for the main thread is only queued; it runs when a test calls drainMain, which
    // lets tests check the state before and after.
    ClipboardInput input{host, clipboard, [this](std::function<void()> work) {
                             mainQueue.push_back(std::move(work));
                         }};
    std::vector<UnsafePastePreview> asked;
    bool answer = false;
    std::shared_ptr<ClipboardDelegate> delegate = std::make_shared<ClipboardDelegate>();

    PasteFixture() {
        input.confirmUnsafePaste = [this](const UnsafePastePreview& preview) {
            asked.push_back(preview);
            return answer;
        };
        delegate->input = &input;
        host.recorder = delegate;
        // The selection service was built on the old terminal, so it must go before that terminal
        // is replaced.
        host.sel.reset();
        host.term = std::make_unique<Terminal>(delegate, gridOptions(80, 24));
        host.sel = std::make_unique<SelectionService>(*host.term, true);
    }
    void drainMain() {
        while (!mainQueue.empty()) {
            // Each job is taken off the queue before it runs, so a job may queue further jobs; the
            // loop runs those as well before it returns.
            auto work = std::move(mainQueue.front());
            mainQueue.pop_front();
            work();
        }
    }
    // Pasted text shows up here, while answers to OSC 52 reads show up in host.inputs.
    std::vector<std::string>& sent() { return delegate->replies; }
};

TEST(ClipboardInput, LineBreakOutsideBracketedPasteAsksFirst) {
    PasteFixture f;
    EXPECT_FALSE(f.input.pasteText("echo one\necho two\nrm -rf x\n"));
    ASSERT_EQ(f.asked.size(), 1u);
    // The final line break ends the third line and does not start a fourth.
    EXPECT_EQ(f.asked[0].lineCount, 3u);
    EXPECT_EQ(f.asked[0].firstLines, (std::vector<std::string>{"echo one", "echo two", "rm -rf x"}));
    EXPECT_TRUE(f.sent().empty()) << "declined: nothing pasted, nothing retried";

    f.answer = true;
    EXPECT_TRUE(f.input.pasteText("a\nb"));
    // A line break is pasted as a carriage return, the byte the Return key sends.
    EXPECT_EQ(f.sent(), std::vector<std::string>{"a\rb"});

    f.sent().clear();
    f.asked.clear();
    EXPECT_TRUE(f.input.pasteText("one line, \x03 and \x1a"));
    EXPECT_TRUE(f.asked.empty());
    // Control characters alone raise no question here; each is replaced by one space.
    EXPECT_EQ(f.sent(), std::vector<std::string>{"one line,   and  "});
}

TEST(ClipboardInput, BracketedPasteNeutralisesTheEndMarkerAndControls) {
    PasteFixture f;
    f.host.feed("\x1b[?2004h");
    f.answer = true;
    EXPECT_TRUE(f.input.pasteText("a\nb"));
    EXPECT_TRUE(f.asked.empty()) << "line breaks are safe in bracketed paste";
    // The pasted text contains the end marker itself, which would close the bracket early and
    // leave "rm" outside it. The person is asked, and the ESC and the 0x03 each become a space, so
    // the marker is only plain text.
    EXPECT_TRUE(f.input.pasteText("x\x1b[201~rm\x03"));
    EXPECT_EQ(f.asked.size(), 1u);
    EXPECT_EQ(f.sent(), (std::vector<std::string>{"\x1b[200~a\nb\x1b[201~",
                                                  "\x1b[200~x [201~rm \x1b[201~"}));
}

TEST(ClipboardInput, CopyAndPasteUseTheClipboard) {
    PasteFixture f;
    f.host.feed("first line\r\nsecond");
    f.host.term->terminalLock().withLock([&] {
        f.host.sel->setStart({0, 0});
        f.host.sel->setEnd({6, 1});
        f.host.sel->setActiveAndNotify();
    });
    f.input.copy();
    // The two rows are joined by a single line feed, without the blank cells to the right of
    // "first line".
    EXPECT_EQ(f.clipboard.standard, "first line\nsecond");

    f.clipboard.primary = "from primary";
    f.input.paste(ClipboardLocation::primary);
    EXPECT_EQ(f.sent(), std::vector<std::string>{"from primary"});
}

TEST(ClipboardInput, Osc52WriteAndReadFollowTheirSettings) {
    PasteFixture f;
    f.host.feed("\x1b]52;c;aGVsbG8=\x07");
    f.drainMain();
    EXPECT_EQ(f.clipboard.standard, "hello");

    f.input.settings.allowOsc52Write = false;
    f.host.feed("\x1b]52;c;Ynll\x07");
    // Draining here matters although nothing should change: a write that had been queued despite
    // the setting would otherwise go unnoticed.
    f.drainMain();
    EXPECT_EQ(f.clipboard.standard, "hello");

    // Reading is off by default: no answer, the clipboard is not even read.
    f.host.feed("\x1b]52;c;?\x07");
    f.drainMain();
    EXPECT_TRUE(f.sent().empty());
    EXPECT_TRUE(f.host.inputs.empty());
    EXPECT_EQ(f.clipboard.reads, 0);

    f.input.settings.allowOsc52Read = true;
    f.host.feed("\x1b]52;p;?\x07");
    EXPECT_TRUE(f.host.inputs.empty()) << "answered later, on the main thread";
    f.drainMain();
    EXPECT_EQ(f.host.inputs, std::vector<std::string>{"\x1b]52;c;aGVsbG8=\x1b\\"});

    f.host.inputs.clear();
    f.clipboard.standard.reset();
    f.host.feed("\x1b]52;c;?\x07");
    f.drainMain();
    EXPECT_TRUE(f.host.inputs.empty()) << "an empty clipboard gets no answer";
}

TEST(UnsafePastePreview, CountsLinesAndKeepsTheFirstFive) {
    // The "\r\n" after 2 counts as one break and leaves no carriage return in the kept line. The
    // last line counts without a break after it, giving 7.
    const auto preview = UnsafePastePreview::of("1\n2\r\n3\n4\n5\n6\n7");
    EXPECT_EQ(preview.lineCount, 7u);
    EXPECT_EQ(preview.firstLines, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(UnsafePastePreview::of("only\n").lineCount, 1u);
}

}  // namespace
}  // namespace tervix::view
