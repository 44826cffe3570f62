/*
 * Looks through input bytes once for an Enter press and stops at the first one. The scan steps
 * over complete CSI sequences, switches paste mode on and off at their markers, and hands the
 * remaining sequences to the Enter-key test. Paste mode starts off in each call, since nothing is
 * kept between calls.
 */
#include "tervix/host/input_submission.h"

#include <string_view>
#include <vector>

namespace tervix {
namespace {

// The parameters and final byte of a CSI sequence starting at `at` (just
// after ESC [); `end` is the index after the final byte, 0 when unfinished.
struct Csi {
    std::string_view parameters;
    char final = 0;
    std::size_t end = 0;
};

Csi readCsi(std::string_view text, std::size_t at) {
    for (std::size_t i = at; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x40 && c <= 0x7E) return {text.substr(at, i - at), static_cast<char>(c), i + 1};
        // A byte that cannot belong to a CSI sequence gives end 0, so the caller resumes right
        // after the ESC and still sees a carriage return among the skipped bytes.
        if (c < 0x20 || c > 0x7E) return {};
    }
    return {};
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

bool isEnterKey(const Csi& csi) {
    const auto fields = split(csi.parameters, ';');
    if (csi.final == 'u') {
        // split returns at least one part even for empty text, so index 0 exists here.
        const std::string_view key = split(fields[0], ':')[0];
        if (key != "13" && key != "57414") return false;
        // key ; modifiers:event — event 3 is a release.
        if (fields.size() > 1) {
            const auto modifiers = split(fields[1], ':');
            if (modifiers.size() > 1 && modifiers[1] == "3") return false;
        }
        return true;
    }
    // ESC [ 27 ; 5 ; 13 ~ yields the fields 27, 5 and 13; the middle one may hold anything.
    return csi.final == '~' && fields.size() == 3 && fields[0] == "27" && fields[2] == "13";
}

}  // namespace

bool scanUserInputForSubmission(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    bool inPaste = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c == '\r' || c == '\n') && !inPaste) return true;
        if (c != '\x1b' || i + 1 >= text.size()) continue;
        if (text[i + 1] == 'O' && i + 2 < text.size()) {
            if (text[i + 2] == 'M' && !inPaste) return true;
            continue;
        }
        if (text[i + 1] != '[') continue;
        const Csi csi = readCsi(text, i + 2);
        if (csi.end == 0) continue;
        if (csi.final == '~' && csi.parameters == "200") {
            inPaste = true;
        } else if (csi.final == '~' && csi.parameters == "201") {
            inPaste = false;
        } else if (!inPaste && isEnterKey(csi)) {
            return true;
        }
        // The loop's increment then lands just past the sequence: for ESC [ 200 ~ at index 0, end
        // is 6, so i becomes 5, then 6.
        i = csi.end - 1;
    }
    return false;
}

}  // namespace tervix
