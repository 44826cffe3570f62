/*
 * Turns a snapshot of the workspaces and the metadata of their panes into the sorted, capped list
 * of agents for the phone. agentsState gathers the panes that have a record, have not ended and
 * are not idle, shortens each message with firstCharacters, and sorts by rank. Nothing is kept
 * between calls, so a caller can compare two results to see whether anything changed.
 */
#include "app/core/server/phone_activity.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include "app/core/workspace/session_order.h"
#include "app/core/workspace/tab.h"

namespace app {
namespace {

int rank(const std::string& status) {
    if (status == "blocked") return 0;
    if (status == "working") return 1;
    return 2;
}

}  // namespace

// Walks ICU's character boundaries, so an emoji made of several code points counts as one and is
// not cut apart. A count of 0 gives an empty string; text with fewer characters comes back whole,
// as it does when ICU reports an error.
std::string firstCharacters(std::string_view text, std::size_t count) {
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::string out(text);
    if (U_SUCCESS(status)) {
        it->setText(ut, status);
        std::int32_t end = it->first();
        std::size_t n = 0;
        while (n < count && end != icu::BreakIterator::DONE) {
            end = it->next();
            ++n;
        }
        // UTF-8 text: the break positions are byte offsets.
        if (end != icu::BreakIterator::DONE && U_SUCCESS(status)) out.resize(static_cast<std::size_t>(end));
    }
    utext_close(ut);
    return out;
}

AgentsState agentsState(const EventSnapshot& snapshot, const std::map<std::string, PaneMeta>& metas) {
    AgentsState state;
    std::vector<PhoneAgent> all;
    for (const auto& [sid, session] : snapshot.sessions) {
        for (const WindowSnapshot& window : session.windows) {
            for (const std::string& pane : Tab::from(window).panes()) {
                auto found = metas.find(pane);
                const PaneMeta meta = found == metas.end() ? PaneMeta{} : found->second;
                const ProgramStatus* record = meta.record();
                if (meta.ended || !record || record->state == "idle") continue;
                PhoneAgent a;
                a.pane = pane;
                a.name = meta.program.title();
                const ProgramBadge badge = meta.program.badge();
                a.glyph = badge.glyph;
                a.symbol = meta.program.icon();
                a.color = badge.color;
                a.place = session.label + " \u00B7 " + window.label;
                a.status = record->state == "done" ? "completed" : record->state;
                a.message = firstCharacters(record->msg ? *record->msg : meta.title, kPhoneMessageLength);
                a.permission = meta.waitingForPermission();
                all.push_back(std::move(a));
            }
        }
    }
    // Place and then pane break ties, so the order does not hang on how the snapshot was walked.
    std::stable_sort(all.begin(), all.end(), [](const PhoneAgent& a, const PhoneAgent& b) {
        if (rank(a.status) != rank(b.status)) return rank(a.status) < rank(b.status);
        if (int c = plainCompare(a.place, b.place); c != 0) return c < 0;
        return a.pane < b.pane;
    });
    // Counted before the cut: with 9 working agents the phone lists 6 and still reads 9.
    for (const PhoneAgent& a : all) {
        if (a.status == "working") ++state.working;
        if (a.status == "blocked") ++state.blocked;
    }
    if (all.size() > kPhoneAgents) all.resize(kPhoneAgents);
    state.agents = std::move(all);
    return state;
}

}  // namespace app
