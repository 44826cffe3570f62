// tervix-screen: feeds a byte file (or standard input) to a Terminal in
// chunks and prints what the screen shows.
//
//   tervix-screen [--cols N] [--rows M] [--chunk K] [--scrollback] [--replies]
//                 [--resize CxR]... [FILE]
//
// Output: with --replies, one "reply <bytes>" line per reply (C escapes);
// with --scrollback, the scrollback rows; the visible rows, trailing blanks
// removed; then "cursor ROW COL", zero-based.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tervix/core/terminal/terminal.h"
#include "tools/screen_text.h"

namespace {

// The terminal's delegate in this tool: it keeps a copy of each reply, one entry per send() call,
// in order. main() prints them after the resizes, so replies sent during a resize are listed too.
class ReplyCollector : public tervix::TerminalDelegate {
  public:
    std::vector<std::string> replies;
    void send(tervix::Terminal&, std::span<const std::uint8_t> data) override {
        replies.emplace_back(data.begin(), data.end());
    }
};

std::string cEscaped(std::string_view bytes) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up do not turn negative in the comparisons and shifts
    // below.
    for (unsigned char c : bytes) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    // Octal keeps a following hex digit from joining the escape.
                    out += '\\';
                    // The byte is split into groups of two, three and three bits: 0x1B becomes
                    // \033 and 0xFF becomes \377. C reads at most three octal digits, so a digit
                    // that follows stays separate.
                    out += static_cast<char>('0' + ((c >> 6) & 7));
                    out += static_cast<char>('0' + ((c >> 3) & 7));
                    out += static_cast<char>('0' + (c & 7));
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "tervix-screen: " << problem << "\n"
              << "usage: tervix-screen [--cols N] [--rows M] [--chunk K] [--scrollback] "
                 "[--replies] [--resize CxR]... [FILE]\n";
    std::exit(2);
}

int positive(const std::string& option, const char* value) {
    if (value == nullptr) usage(option + " needs a value");
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    // An overflowing number comes back from strtol as the limit of long and fails the range check,
    // so the cast below is reached only with values from 1 to 100000.
    if (*value == '\0' || *end != '\0' || n < 1 || n > 100000)
        usage(option + " needs a number from 1 to 100000, not \"" + value + "\"");
    return static_cast<int>(n);
}

// "CxR", both numbers from 1 to 100000 (the terminal raises them to its
// 2 x 1 minimum).
std::pair<int, int> gridSize(const std::string& option, const char* value) {
    // usage() does not return, so the string below is not built from a null pointer.
    if (value == nullptr) usage(option + " needs a value");
    const std::string text = value;
    // Splits at the first x. "80x25x2" leaves "25x2" as the rows and "x25" leaves the columns
    // empty; positive() refuses both, and the option text passed to it names the half at fault.
    const auto x = text.find('x');
    if (x == std::string::npos) usage(option + " needs COLSxROWS, not \"" + text + "\"");
    const std::string cols = text.substr(0, x);
    const std::string rows = text.substr(x + 1);
    return {positive(option + " columns", cols.c_str()), positive(option + " rows", rows.c_str())};
}

}  // namespace

int main(int argc, char** argv) {
    int cols = 80;
    int rows = 25;
    int chunk = 4096;
    bool showScrollback = false;
    bool showReplies = false;
    std::vector<std::pair<int, int>> resizes;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--cols") {
            cols = positive(arg, next);
            ++i;
        } else if (arg == "--rows") {
            rows = positive(arg, next);
            ++i;
        } else if (arg == "--chunk") {
            chunk = positive(arg, next);
            ++i;
        } else if (arg == "--scrollback") {
            showScrollback = true;
        } else if (arg == "--replies") {
            showReplies = true;
        } else if (arg == "--resize") {
            // Kept in the order given and without merging, since each resize is carried out in
            // turn.
            resizes.push_back(gridSize(arg, next));
            // Skips the value just used; left in place, it would be taken as the input file.
            ++i;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // The length test lets a lone "-" through as a path, which stands for standard input
            // below.
            usage("unknown option " + arg);
        } else if (path.empty()) {
            path = arg;
        } else {
            usage("only one input file");
        }
    }
    std::string input;
    if (path.empty() || path == "-") {
        // The whole input is read before anything is fed, so the chunk size alone decides where it
        // is cut, not how a pipe happens to deliver it.
        input.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        // Binary mode keeps the bytes as they are in the file, with no line-end translation.
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            std::cerr << "tervix-screen: cannot read " << path << "\n";
            return 1;
        }
        input.assign(std::istreambuf_iterator<char>(file), {});
    }

    // main() keeps its own reference, because it reads the replies after the terminal has been
    // fed.
    auto host = std::make_shared<ReplyCollector>();
    tervix::TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    tervix::Terminal terminal(host, options);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
    // Ten bytes with a chunk of 4 go in as 4, 4 and 2. A cut can fall inside an escape sequence or
    // a multi-byte character, so the terminal has to carry its parsing state from one feed to the
    // next. Empty input feeds nothing, and the untouched screen is printed.
    for (std::size_t at = 0; at < input.size(); at += static_cast<std::size_t>(chunk)) {
        const std::size_t n = std::min(input.size() - at, static_cast<std::size_t>(chunk));
        terminal.feedWithLock({bytes + at, n});
    }

    // screenText() expects its caller to hold this lock. Resizing, collecting replies and reading
    // the screen share one hold, so they all see the same state.
    terminal.terminalLock.withLock([&] {
        // The resizes come after all the input, so they act on the finished screen; the text
        // printed is the one left by the last of them.
        for (const auto& [resizeCols, resizeRows] : resizes)
            terminal.resize(resizeCols, resizeRows);
        std::string out;
        // cEscaped() turns line feeds into \n, so a reply stays on one line whatever it contains.
        if (showReplies)
            for (const std::string& reply : host->replies)
                out += "reply " + cEscaped(reply) + "\n";
        out += tools::screenText(terminal, showScrollback);
        std::fwrite(out.data(), 1, out.size(), stdout);
    });
    // Buffered output may fail only when it is flushed, for example on a full disk, so the exit
    // status is taken from here.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
