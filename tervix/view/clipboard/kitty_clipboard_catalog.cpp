/*
 * Turns the format names a clipboard offers into MIME types and finds the way back. The
 * constructor passes each format through mimeTypeOf() and files the original name under the
 * lowercased type, so format() can return the exact string the clipboard knows. Choosing a format
 * for writing is separate and uses no stored state.
 */
#include "tervix/view/clipboard/kitty_clipboard_catalog.h"

#include "tervix/core/clipboard/kitty_clipboard_mime.h"

namespace tervix {

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Empty or all-blank text ends here; substr() with npos as its start would throw.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> KittyClipboardCatalog::mimeTypeOf(const std::string& format) {
    // Qt's own formats carry what it converted itself, not what was copied.
    if (format.rfind("application/x-qt-", 0) == 0) return std::nullopt;
    // Without a ';' the whole format is taken; "text/html ; charset=utf-8" becomes "text/html".
    std::string type = trimmed(format.substr(0, format.find(';')));
    if (!KittyClipboardMime::isValid(type)) return std::nullopt;
    return type;
}

std::optional<std::string> KittyClipboardCatalog::formatForWriting(const std::string& mimeType) {
    if (!KittyClipboardMime::isValid(mimeType)) return std::nullopt;
    // Qt offers text under its one text/plain format to other programs.
    if (KittyClipboardMime::lowercased(mimeType) == "text/plain") return std::string("text/plain");
    return mimeType;
}

KittyClipboardCatalog::KittyClipboardCatalog(const std::vector<std::string>& formats) {
    for (const std::string& format : formats) {
        auto type = mimeTypeOf(format);
        if (!type) continue;
        // emplace() leaves an existing key alone, so a duplicate type reaches neither the map nor
        // the list.
        if (!formatsByKey_.emplace(KittyClipboardMime::lowercased(*type), format).second) continue;
        mimeTypes_.push_back(std::move(*type));
    }
}

std::optional<std::string> KittyClipboardCatalog::format(const std::string& mimeType) const {
    const auto found = formatsByKey_.find(KittyClipboardMime::lowercased(mimeType));
    if (found == formatsByKey_.end()) return std::nullopt;
    return found->second;
}

}  // namespace tervix
