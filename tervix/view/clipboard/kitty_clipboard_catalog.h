// The clipboard's formats as the kitty clipboard protocol names them. Qt
// names clipboard formats by MIME type already, some with parameters
// ("text/plain;charset=utf-8"): a format is listed under its MIME type
// without parameters when that is a valid type, the first of equal types
// (ignoring ASCII case) wins, and reads use the format that produced it.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tervix/core/clipboard/kitty_clipboard_types.h"

namespace tervix {

class KittyClipboardCatalog {
  public:
    explicit KittyClipboardCatalog(const std::vector<std::string>& formats);

    const std::vector<std::string>& mimeTypes() const { return mimeTypes_; }
    // The clipboard format to read for a MIME type; none when absent.
    std::optional<std::string> format(const std::string& mimeType) const;

    // The MIME type a format is listed under, if any.
    static std::optional<std::string> mimeTypeOf(const std::string& format);
    // The format a written MIME type is stored under; none for an invalid type.
    static std::optional<std::string> formatForWriting(const std::string& mimeType);

  private:
    std::vector<std::string> mimeTypes_;
    std::unordered_map<std::string, std::string> formatsByKey_;
};

}  // namespace tervix
