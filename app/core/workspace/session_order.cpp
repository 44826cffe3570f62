/*
 * Splits the workspaces into local and remote, sorts only the remote ones and appends them. The
 * local ones keep the order they arrived in, so the caller must have sorted them.
 */
#include "app/core/workspace/session_order.h"

#include <algorithm>
#include <string>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace app {
namespace {

// Makes an accented letter equal to its base letter plus a combining accent. If ICU reports a
// failure, the text is compared as it was given.
icu::UnicodeString canonical(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return s;
    icu::UnicodeString out = nfc->normalize(s, status);
    return U_FAILURE(status) ? s : out;
}

}  // namespace

int plainCompare(std::string_view a, std::string_view b) {
    return canonical(a).compareCodePointOrder(canonical(b));
}

std::vector<const SessionSnapshot*> orderSessions(std::vector<const SessionSnapshot*> sorted) {
    std::vector<const SessionSnapshot*> remote;
    std::vector<const SessionSnapshot*> out;
    // Only pointers are moved about, so the snapshots must outlive the result.
    for (const SessionSnapshot* s : sorted) (s->remote ? remote : out).push_back(s);
    // Stable, so workspaces equal in host name and label keep their incoming order.
    std::stable_sort(remote.begin(), remote.end(), [](const SessionSnapshot* a, const SessionSnapshot* b) {
        if (int c = plainCompare(a->remote->hostname, b->remote->hostname); c != 0) return c < 0;
        return plainCompare(a->label, b->label) < 0;
    });
    out.insert(out.end(), remote.begin(), remote.end());
    return out;
}

}  // namespace app
