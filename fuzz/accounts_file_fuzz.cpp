// The login server's accounts file on arbitrary bytes: both cleaning passes
// and the decoder. Neither pass may grow the text, a pass must leave a text
// alone that holds none of its marks, and decoding must end in a value or a
// "bad" error naming the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "daemon/login/login_accounts.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string comments = login::scan(text, true);
    const std::string commas = login::scan(text, false);
    check(comments.size() <= text.size());
    check(commas.size() <= text.size());
    if (text.find('/') == std::string_view::npos) check(comments == text);
    if (text.find(',') == std::string_view::npos) check(commas == text);

    auto parsed = login::parse(text, "f");
    if (!parsed.ok()) check(parsed.message().rfind("bad f: ", 0) == 0);
    return 0;
}
