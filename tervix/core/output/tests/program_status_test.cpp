// OSC 7501 program status records: the strict parser, the store and what
// the host is told.
#include <gtest/gtest.h>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::RecordingDelegate;
using testing_support::sized;

// Keeps a copy of each list it is handed, so reports.size() counts notifications and
// reports.back() is the latest state.
class StatusHost : public RecordingDelegate {
  public:
    std::vector<std::vector<TerminalProgramStatus>> reports;
    void programStatusChanged(Terminal&, const std::vector<TerminalProgramStatus>& records) override {
        reports.push_back(records);
    }
};

struct StatusFixture {
    // Must stay declared before terminal: members initialize in declaration order, and terminal is
    // built from host.
    std::shared_ptr<StatusHost> host = std::make_shared<StatusHost>();
    Terminal terminal{host, sized(20, 5)};
    // The 7 in the length is the prefix: ESC, ], four digits and the semicolon. The span points
    // into a temporary string that dies when the statement ends, so the bytes are valid only
    // during the call.
    void osc(const std::string& payload, const char* end = "\x07") {
        terminal.feedWithLock(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(("\x1b]7501;" + payload + end).data()),
            payload.size() + 7 + std::strlen(end)));
    }
};

TEST(ProgramStatusReport, ParseRules) {
    using S = TerminalProgramStatusState;
    // The defaulted state and id are compared only for accepted payloads; rejected rows leave them
    // out.
    struct Case {
        const char* name;
        std::string payload;
        bool accepted;
        S state = S::idle;
        std::string id = "";
    };
    // One character over the key limit of 16, which rejects the whole payload, whereas a short key
    // with unexpected bytes loses only its own field.
    const std::string longKey(17, 'k');
    const Case cases[] = {
        {"minimal", "state=idle", true, S::idle},
        {"id and state", "id=a/b:state=working", true, S::working, "a/b"},
        {"trimmed key and value", " state = done :id= x ", true, S::done, "x"},
        {"no state", "id=a", false},
        {"unknown state", "state=busy", false},
        {"state is case-sensitive", "state=Idle", false},
        {"key longer than 16 rejects", "state=idle:" + longKey + "=1", false},
        {"key with other bytes is skipped", "state=idle:Foo=1:x1=2", true, S::idle},
        {"invalid id rejects", "id=a//b:state=idle", false},
        {"id with nine segments rejects", "id=a/b/c/d/e/f/g/h/i:state=idle", false},
        {"id of 129 bytes rejects", "id=" + std::string(129, 'a') + ":state=idle", false},
        {"app over 32 rejects", "state=idle:app=" + std::string(33, 'a'), false},
        {"title over 256 rejects", "state=idle:title=" + std::string(257, 'A'), false},
        {"bad byte skips only the field", "state=idle:app=a b", true, S::idle},
        {"later field wins", "state=idle:state=error", true, S::error},
        {"empty and bare fields skipped", "::state=idle:junk", true, S::idle},
        {"nothing kept", "x=:Y=1", false},
        {"bad base64 rejects", "state=idle:msg=a", false},
    };
    for (const auto& c : cases) {
        const auto report = ProgramStatusReport::parse(c.payload);
        ASSERT_EQ(report.has_value(), c.accepted) << c.name;
        if (!report) continue;
        // Stops here rather than dereferencing an empty optional below; a clear report would carry
        // no record.
        ASSERT_TRUE(report->record) << c.name;
        EXPECT_EQ(report->record->state, c.state) << c.name;
        EXPECT_EQ(report->record->id, c.id) << c.name;
    }
}

TEST(ProgramStatusReport, FieldsThatDependOnTheState) {
    // Leading zeros are accepted, so 007 reads as 7. The parser already sets effectiveApp to the
    // record's own app, before any store resolves inheritance.
    const auto blocked =
        ProgramStatusReport::parse("state=blocked:kind=question:progress=007:app=my-agent");
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->record->kind, TerminalProgramStatusKind::question);
    EXPECT_EQ(blocked->record->progress, 7);
    EXPECT_EQ(blocked->record->app, "my-agent");
    EXPECT_EQ(blocked->record->effectiveApp, "my-agent");

    // Each of the three fields is dropped on its own while the report survives.
    const auto working = ProgramStatusReport::parse("state=working:kind=auth:progress=101:app=a,b");
    ASSERT_TRUE(working);
    EXPECT_FALSE(working->record->kind);      // only when blocked
    EXPECT_FALSE(working->record->progress);  // above 100
    EXPECT_FALSE(working->record->app);       // not a valid segment

    // 50 is within range, so only the done state can be what drops it.
    const auto done = ProgramStatusReport::parse("state=done:progress=50");
    EXPECT_FALSE(done->record->progress);

    // The title is valid Base64 for "x", yet a clear still yields no record, only the id to
    // remove.
    const auto clear = ProgramStatusReport::parse("id=a:state=clear:title=eA");
    ASSERT_TRUE(clear);
    EXPECT_TRUE(clear->clear);
    EXPECT_FALSE(clear->record);
    EXPECT_EQ(clear->id, "a");
}

TEST(ProgramStatusReport, StrictBase64Text) {
    struct Case {
        const char* value;
        std::optional<std::string> text;
    };
    // Padding may be absent, but if present it must be exact: "aGVsbA" needs two signs, so one
    // fails. "aGl=" fails because its last character leaves nonzero spare bits. "CQ==" is a tab,
    // "wp8=" is the control U+009F, and "/w==" is the byte 0xFF, which is never valid UTF-8.
    const Case cases[] = {
        {"aGVsbG8=", "hello"},  {"aGVsbG8", "hello"},    {"aGk", "hi"},
        {"aGk=", "hi"},         {"aGk==", std::nullopt}, {"aGVsbA==", "hell"},
        {"aGVsbA=", std::nullopt}, {"aGVsbA", "hell"},   {"aGVs=", std::nullopt},
        {"a", std::nullopt},    {"aGl=", std::nullopt},  {"aG=k", std::nullopt},
        {"", ""},               {"CQ==", std::nullopt},  {"wp8=", std::nullopt},
        {"/w==", std::nullopt}, {"w6k=", "\xc3\xa9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgramStatusReport::decodeText(c.value, 192), c.text) << c.value;
    // The limit counts decoded bytes, not Base64 characters: eight characters give the five bytes
    // of "hello", so 5 passes and 4 fails.
    EXPECT_FALSE(ProgramStatusReport::decodeText("aGVsbG8=", 4));
    EXPECT_EQ(ProgramStatusReport::decodeText("aGVsbG8=", 5), "hello");
}

TEST(ProgramStatusStore, EvictsTheLeastRecentlyUpdatedAt256) {
    TerminalProgramStatusStore store;
    for (int i = 0; i < 256; ++i)
        store.replace({.id = "r" + std::to_string(i)});
    // Replacing an existing id evicts nothing but moves r0 to the recent end, leaving r1 as the
    // oldest.
    store.replace({.id = "r0", .state = TerminalProgramStatusState::done});  // refreshed
    // The 257th distinct id pushes out r1, so r2 becomes the front of the list.
    store.replace({.id = "new"});
    EXPECT_EQ(store.size(), 256u);
    EXPECT_TRUE(store.snapshot("r0"));
    EXPECT_FALSE(store.snapshot("r1"));
    const auto all = store.snapshots();
    EXPECT_EQ(all.front().id, "r2");
    EXPECT_EQ(all.back().id, "new");
}

TEST(ProgramStatusStore, AppIsInheritedAlongTheIdAndClearTakesDescendants) {
    TerminalProgramStatusStore store;
    // The empty id acts as the ancestor of every other id, so its app is the last fallback.
    store.replace({.id = "", .app = "root"});
    store.replace({.id = "a", .app = "agent"});
    store.replace({.id = "a/b"});
    store.replace({.id = "ab"});
    // There is no record for "c", so the lookup must pass over the gap and reach the root's app.
    store.replace({.id = "c/d"});
    EXPECT_EQ(store.snapshot("a/b")->effectiveApp, "agent");
    EXPECT_EQ(store.snapshot("c/d")->effectiveApp, "root");
    EXPECT_FALSE(store.snapshot("a/b")->app);  // stored records keep their own
    EXPECT_TRUE(store.clear("a"));
    EXPECT_FALSE(store.snapshot("a/b"));
    // Matching needs the slash after the id; a bare prefix test for "a" would also have removed
    // "ab".
    EXPECT_TRUE(store.snapshot("ab"));  // not a descendant
    EXPECT_FALSE(store.clear("zzz"));
    EXPECT_TRUE(store.clear(""));
    EXPECT_EQ(store.size(), 0u);
}

TEST(ProgramStatusTerminal, ReportsQueryAndRemovals) {
    StatusFixture f;
    // The reply ends with the same terminator as the query, BEL here and ESC backslash next.
    f.osc("?");
    f.osc("?", "\x1b\\");
    ASSERT_EQ(f.host->replies.size(), 2u);
    EXPECT_EQ(f.host->replies[0], "\x1b]7501;?\x07");
    EXPECT_EQ(f.host->replies[1], "\x1b]7501;?\x1b\\");

    f.osc("id=a:state=working");
    f.osc("id=a:state=working");  // an equal record is still reported
    f.osc("id=b:state=done");
    f.osc("state=nonsense");
    // Three accepted updates make three reports; the rejected state adds none. The last list holds
    // two records because both updates of "a" share one id.
    ASSERT_EQ(f.host->reports.size(), 3u);
    EXPECT_EQ(f.host->reports.back().size(), 2u);

    // These members are called directly rather than through feedWithLock, so the test holds the
    // terminal lock itself.
    f.terminal.terminalLock().lock();
    // Drops "a", which is working, and keeps "b", which is done.
    f.terminal.programStatusProcessExited();
    EXPECT_EQ(f.terminal.programStatusRecords().size(), 1u);
    f.terminal.programStatusProcessExited();  // nothing left to remove
    f.terminal.terminalLock().unlock();
    // Three earlier reports plus one for the first exit call; the second removed nothing and
    // stayed silent.
    EXPECT_EQ(f.host->reports.size(), 4u);

    // Without an id the clear applies to the empty id, which removes all records, and the host is
    // told with an empty list.
    f.osc("state=clear");
    EXPECT_TRUE(f.host->reports.back().empty());
    f.osc("id=x:state=idle");
    // The literal is split because "\x1bc" would be read as one hex escape, taking the c as a
    // digit.
    f.terminal.feedWithLock(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>("\x1b" "c"), 2));  // RIS drops every record
    f.terminal.terminalLock().lock();
    EXPECT_TRUE(f.terminal.programStatusRecords().empty());
    f.terminal.terminalLock().unlock();
}

}  // namespace
}  // namespace tervix
