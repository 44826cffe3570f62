// A terminal whose host writes down, as readable lines, every delegate call
// the OSC handlers, titles and window operations make.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tervix/core/terminal/terminal.h"
#include "tervix/core/tests/terminal_fixture.h"

namespace tervix::testing_support {

// Notifications append one line to calls in arrival order, so a test can compare a whole sequence
// with a list of strings. Questions are answered from the public fields, which a test sets before
// feeding bytes. windowCommand, isProcessTrusted, cellSizeInPixels and getColors add nothing to
// calls.
class OscRecordingDelegate : public RecordingDelegate {
  public:
    std::vector<std::string> calls;
    bool trusted = true;
    // Unset by default, so clipboardRead answers with no value; an engaged but empty vector is a
    // different answer, a clipboard holding nothing.
    std::optional<std::vector<std::uint8_t>> clipboard;
    // Returned unchanged by clipboardReadRequest, which records the request whichever value is
    // set.
    bool takesClipboardReads = false;
    std::optional<CellPixelSize> cellSize;
    // While this is unset, getColors gives the answer of TerminalDelegate instead.
    std::optional<std::pair<Color, Color>> colors;
    // Reply bytes the host gives for window commands of these kinds.
    std::map<WindowManipulationCommand::Kind, std::string> windowAnswers;
    // Holds each command in full, including those that get no answer, because it is stored before
    // the lookup.
    std::vector<WindowManipulationCommand> windowCommands;
    // The colour notifications only record: what the terminal stores is its
    // own doing, not an echo from the host.

    static std::string text(std::span<const std::uint8_t> bytes) {
        // Copies byte for byte without checking any encoding, so NUL and invalid UTF-8 stay in the
        // recorded line.
        return {bytes.begin(), bytes.end()};
    }

    void showCursor(Terminal&) override { calls.push_back("showCursor"); }
    void hideCursor(Terminal&) override { calls.push_back("hideCursor"); }
    void setTerminalTitle(Terminal&, const std::string& title) override {
        calls.push_back("title " + title);
    }
    void setTerminalIconTitle(Terminal&, const std::string& title) override {
        calls.push_back("icon " + title);
    }
    std::optional<std::vector<std::uint8_t>> windowCommand(
        Terminal&, const WindowManipulationCommand& command) override {
        windowCommands.push_back(command);
        const auto found = windowAnswers.find(command.kind);
        // A kind without an entry gives no value, while an entry with an empty string gives an
        // engaged, empty reply. Tests can tell the two apart.
        if (found == windowAnswers.end()) return std::nullopt;
        return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
    }
    bool isProcessTrusted(Terminal&) override { return trusted; }
    std::optional<CellPixelSize> cellSizeInPixels(Terminal&) override { return cellSize; }
    void hostCurrentDirectoryUpdated(Terminal& t) override {
        // The value is read back from the terminal during the call, so the line shows what the
        // terminal holds at that moment, not an argument.
        calls.push_back("directory " + t.hostCurrentDirectory().value_or("<none>"));
    }
    void hostCurrentDocumentUpdated(Terminal& t) override {
        calls.push_back("document " + t.hostCurrentDocument().value_or("<none>"));
    }
    void colorChanged(Terminal&, std::optional<int> idx) override {
        // The test is on the optional and not on the number, so index 0 is written as
        // "colorChanged 0" and only a missing index as "colorChanged all".
        calls.push_back(idx ? "colorChanged " + std::to_string(*idx) : "colorChanged all");
    }
    void setForegroundColor(Terminal&, Color color) override {
        calls.push_back("foreground " + color.formatAsXcolor());
    }
    void setBackgroundColor(Terminal&, Color color) override {
        calls.push_back("background " + color.formatAsXcolor());
    }
    void setCursorColor(Terminal&, std::optional<Color> color) override {
        // The inner parentheses limit the choice to the colour text, since + binds tighter than
        // the conditional operator.
        calls.push_back("cursor " + (color ? color->formatAsXcolor() : std::string("none")));
    }
    std::pair<Color, Color> getColors(Terminal& t) override {
        // Naming the class makes this a non-virtual call; a plain getColors(t) would call this
        // override again without end.
        return colors ? *colors : TerminalDelegate::getColors(t);
    }
    void iTermContent(Terminal&, std::span<const std::uint8_t> content) override {
        calls.push_back("iTermContent " + text(content));
    }
    void clipboardCopy(Terminal&, std::span<const std::uint8_t> content) override {
        calls.push_back("clipboardCopy " + text(content));
    }
    std::optional<std::vector<std::uint8_t>> clipboardRead(Terminal&) override {
        calls.push_back("clipboardRead");
        return clipboard;
    }
    bool clipboardReadRequest(Terminal&, const std::string& selection) override {
        calls.push_back("clipboardReadRequest " + selection);
        return takesClipboardReads;
    }
    void notify(Terminal&, const std::string& title, const std::string& body) override {
        calls.push_back("notify " + title + " | " + body);
    }
    void createImage(Terminal&, std::span<const std::uint8_t> data, ImageSizeRequest width,
                     ImageSizeRequest height, bool preserveAspectRatio) override {
        // For data "abc", a width of 10 cells, an automatic height and a kept ratio the line is
        // "image abc cells(10) auto keep".
        calls.push_back("image " + text(data) + " " + describe(width) + " " + describe(height) +
                        (preserveAspectRatio ? " keep" : " stretch"));
    }

    // An automatic size leaves the switch and ends as "auto", its value ignored. With no default
    // label, a compiler can warn when a new kind is not handled.
    static std::string describe(ImageSizeRequest size) {
        switch (size.kind) {
            case ImageSizeRequest::Kind::cells:
                return "cells(" + std::to_string(size.value) + ")";
            case ImageSizeRequest::Kind::pixels:
                return "pixels(" + std::to_string(size.value) + ")";
            case ImageSizeRequest::Kind::percent:
                return "percent(" + std::to_string(size.value) + ")";
            case ImageSizeRequest::Kind::automatic:
                break;
        }
        return "auto";
    }
};

struct OscHost {
    // Must stay declared before terminal: members are initialized in declaration order and the
    // constructor hands host to the Terminal. Destruction runs in reverse, so the terminal goes
    // first.
    std::shared_ptr<OscRecordingDelegate> host = std::make_shared<OscRecordingDelegate>();
    std::unique_ptr<Terminal> terminal;

    explicit OscHost(const TerminalOptions& options = sized(80, 24))
        : terminal(std::make_unique<Terminal>(host, options)) {}

    Terminal& t() { return *terminal; }

    OscHost& feed(const std::string& bytes) {
        // The length is passed explicitly, so NUL bytes inside the string reach the terminal too.
        terminal->feedWithLock(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        return *this;
    }

    // What the host heard and was sent since the last call.
    std::vector<std::string> takeCalls() { return std::exchange(host->calls, {}); }
    // Replies are kept apart from calls, so taking one list leaves the other as it was. The
    // exchange empties the list, and a second take returns only what came in between.
    std::vector<std::string> takeReplies() { return std::exchange(host->replies, {}); }
};

}  // namespace tervix::testing_support
