/*
 * Checks how a status payload becomes a Report, and where it is rejected instead. A large table
 * feeds payloads to parse and compares the result with an optional Report, in which an empty
 * optional stands for a rejected payload. Two smaller tables test segment and decode on their own,
 * at and just past their limits. The last test goes the other way: it builds random records,
 * writes them as payloads and expects parse to return the same record.
 */
#include "events/status_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/base64.h"

namespace events::status {

// Readable failures for the tables below.
void PrintTo(const Report& report, std::ostream* os) {
    // GoogleTest finds this printer through the namespace of Report, so it has to stay in
    // events::status and outside the unnamed namespace below.
    if (std::holds_alternative<Report::Query>(report.value)) {
        *os << "Query";
    } else if (auto* clear = std::get_if<Report::Clear>(&report.value)) {
        *os << "Clear{\"" << clear->id << "\"}";
    } else {
        // With Query and Clear ruled out, Update is what remains; std::get would throw if the
        // variant held something else.
        const auto& update = std::get<Report::Update>(report.value);
        const Record& r = update.record;
        *os << "Update{\"" << update.id << "\", " << name(r.state);
        if (r.kind) *os << " kind=" << name(*r.kind);
        // Without the cast a byte-sized number would be streamed as a character, so that a
        // progress of 40 would print as "(".
        if (r.progress) *os << " progress=" << int(*r.progress);
        if (r.app) *os << " app=\"" << *r.app << "\"";
        if (r.title) *os << " title=\"" << *r.title << "\"";
        if (r.msg) *os << " msg=\"" << *r.msg << "\"";
        *os << "}";
    }
}

namespace {
namespace status_report_test {

// Means that the payload as a whole is rejected. A payload that merely loses a bad field expects
// an update without that field.
std::optional<Report> none() {
    return std::nullopt;
}
std::optional<Report> query() {
    return Report{Report::Query{}};
}
std::optional<Report> clear(std::string id) {
    return Report{Report::Clear{std::move(id)}};
}
// The helpers return an optional so that their results compare directly with what parse returns.
std::optional<Report> update(std::string id, Record record) {
    return Report{Report::Update{std::move(id), std::move(record)}};
}
// A payload without an id refers to the record with the empty id.
std::optional<Report> update(Record record) {
    return update("", std::move(record));
}

std::string b64(std::string_view text) {
    return base64::encode(text);
}

// Payload of exactly `size` bytes that is otherwise a plain idle update.
std::string padded_payload(std::size_t size) {
    // The fixed start takes 13 bytes, so a size of 4088 adds 4075 filler bytes to a key that parse
    // ignores. A size below 13 would wrap around in the unsigned subtraction.
    std::string p = "state=idle;x=";
    p.append(size - p.size(), 'v');
    return p;
}

struct Case {
    std::string payload;
    std::optional<Report> expected;
};

// Items are separated by semicolons or by colons, and the two forms differ in strictness. A plain
// message with spaces is kept in the semicolon form and dropped in the colon form, and the broken
// Base64 "aG k=" rejects the payload in the first but is ignored in the second. When a key is
// repeated, its last value counts, yet a bad title or an overlong key rejects the payload wherever
// it stands among the items.
TEST(StatusParse, PayloadGrammar) {
    const std::string seg32(32, 's');
    const std::string seg33(33, 's');
    // Three segments of 32, three slashes and one of 29 make exactly 128 bytes. The extra byte in
    // id129 lengthens the last segment to 30, still within the segment limit, so only the total
    // length can reject it.
    const std::string id128 = seg32 + "/" + seg32 + "/" + seg32 + "/" + std::string(29, 's');
    const std::string id129 = id128 + "t";
    const std::string app32(32, 'a');
    const std::string title192(192, 't');
    // Base64 turns 3 bytes into 4 characters, so 192 bytes become exactly 256 without padding. One
    // more character then tests the limit on the encoded title.
    const std::string title256 = b64(title192);
    const std::string message2048(2048, 'm');

    // Fields not named in an expected record are unset, so a row also proves that nothing else was
    // stored. An empty message or title is a value of its own, not an unset field. Some literals
    // are split after a hex escape, because the "b" that follows would otherwise be read as one
    // more hex digit. "YR==" is rejected while "YQ==" gives "a": R is 010001, and its last four
    // bits, which carry no data, are not all zero.
    const Case cases[] = {
        // Query.
        {"?", query()},
        {"?x", none()},
        {"??", none()},
        {"? ", none()},
        {"", none()},
        // Length limit.
        {padded_payload(4088), update({.state = State::Idle})},
        {padded_payload(4089), none()},
        // States.
        {"state=working", update({.state = State::Working})},
        {"state=idle", update({.state = State::Idle})},
        {"state=done", update({.state = State::Done})},
        {"state=blocked", update({.state = State::Blocked})},
        {"state=error", update({.state = State::Error})},
        {"state=Idle", none()},
        {"state=bogus", none()},
        {"state=", none()},
        {"kind=auth", none()},
        {"state=working:state=idle", update({.state = State::Idle})},
        // "completed" exists only in the semicolon form.
        {"state=completed", update({.state = State::Done})},
        {"id=a;state=completed", update("a", {.state = State::Done})},
        {"id=a:state=completed", none()},
        {"state=completed:id=a", none()},
        {" state=completed", none()},
        // Form choice: the first ";" decides unless a ":" precedes it.
        {"id=a:b;state=idle", none()},
        {";state=idle", update({.state = State::Idle})},
        {"state=idle;message=a:b", update({.state = State::Idle, .msg = "a:b"})},
        {"state=idle:message=a;b", update({.state = State::Idle})},
        // Items without "=", empty pieces, odd keys.
        {"junk:state=idle", update({.state = State::Idle})},
        {"::state=idle::", update({.state = State::Idle})},
        {"=x;state=idle", update({.state = State::Idle})},
        {"state=idle:State=working", update({.state = State::Idle})},
        {"st4te=done:state=idle", update({.state = State::Idle})},
        {"sta te=done;state=idle", update({.state = State::Idle})},
        {"abcdefghijklmnop=1:state=idle", update({.state = State::Idle})},
        {"abcdefghijklmnopq=1:state=idle", none()},
        {"ABCDEFGHIJKLMNOPQ=1;state=idle", none()},
        {"state=idle;abcdefghijklmnopq", update({.state = State::Idle})},
        // Trimming of keys and values, Unicode white space included.
        {" id = a : state = idle ", update("a", {.state = State::Idle})},
        {"\tstate\n=\rworking\v", update({.state = State::Working})},
        {"state=\u3000idle\u00a0\u2028", update({.state = State::Idle})},
        {"state=\u200bidle", none()},  // zero-width space is not white space
        // Kind: only with "blocked", only known names, never rejecting.
        {"state=blocked:kind=auth:progress=40",
         update({.state = State::Blocked, .kind = Kind::Auth, .progress = 40})},
        {"state=blocked;kind=permission",
         update({.state = State::Blocked, .kind = Kind::Permission})},
        {"state=blocked;kind=question", update({.state = State::Blocked, .kind = Kind::Question})},
        {"state=blocked;kind=Auth", update({.state = State::Blocked})},
        {"state=working:kind=auth:progress=100",
         update({.state = State::Working, .progress = 100})},
        // Progress: digits up to 100, only with "working" and "blocked".
        {"state=idle:progress=50", update({.state = State::Idle})},
        {"state=done:progress=50", update({.state = State::Done})},
        {"state=working:progress=0", update({.state = State::Working, .progress = 0})},
        {"state=working:progress=007", update({.state = State::Working, .progress = 7})},
        {"state=working:progress=00000000000000000000100",
         update({.state = State::Working, .progress = 100})},
        {"state=working:progress=101", update({.state = State::Working})},
        {"state=working:progress=+5", update({.state = State::Working})},
        {"state=working:progress=5.0", update({.state = State::Working})},
        {"state=working:progress=256", update({.state = State::Working})},
        {"state=working;progress=-1", update({.state = State::Working})},
        {"state=working;progress=", update({.state = State::Working})},
        {"state=working;progress=99999999999999999999999", update({.state = State::Working})},
        // Ids.
        {"id=a/b/c/d/e/f/g/h:state=idle", update("a/b/c/d/e/f/g/h", {.state = State::Idle})},
        {"id=A-z.0+9_:state=idle", update("A-z.0+9_", {.state = State::Idle})},
        {"id=" + id128 + ":state=idle", update(id128, {.state = State::Idle})},
        {"id=" + id129 + ":state=idle", none()},
        {"id=" + seg32 + ":state=idle", update(seg32, {.state = State::Idle})},
        {"id=" + seg33 + ":state=idle", none()},
        {"id=a/b/c/d/e/f/g/h/i:state=idle", none()},
        {"id=a//b:state=idle", none()},
        {"id=a/:state=idle", none()},
        {"id=/a:state=idle", none()},
        {"id=:state=idle", none()},
        {"id=a b:state=idle", none()},
        {"id=a b;state=idle", none()},
        {"id=a,b;state=idle", none()},
        {"id=a;id=b;state=idle", update("b", {.state = State::Idle})},
        {"id=a;id=;state=idle", none()},
        // Clear takes the id and ignores the rest, once every item passed.
        {"id=x:state=clear", clear("x")},
        {"state=clear", clear("")},
        {"state=clear;kind=nope;progress=x;app=a b", clear("")},
        {"state=clear:title=Q", none()},
        {"state=Clear", none()},
        // App: over 32 bytes rejects; otherwise a bad app is dropped.
        {"state=idle:app=" + app32, update({.state = State::Idle, .app = app32})},
        {"state=idle:app=" + app32 + "x", none()},
        {"state=idle:app=my app", update({.state = State::Idle})},
        {"state=idle:app=a,b", update({.state = State::Idle})},
        {"state=idle;app=my app", update({.state = State::Idle})},
        {"state=idle;app=", update({.state = State::Idle})},
        {"state=idle;app=Claude-2.1_x+", update({.state = State::Idle, .app = "Claude-2.1_x+"})},
        // Plain message: semicolon form only, trimmed, "msg" wins.
        {"state=idle;message=two words", update({.state = State::Idle, .msg = "two words"})},
        {"state=idle;message=  padded  ", update({.state = State::Idle, .msg = "padded"})},
        {"state=idle:message=two words", update({.state = State::Idle})},
        {"state=idle:message=one", update({.state = State::Idle})},
        {"state=idle;msg=" + b64("coded") + ";message=plain",
         update({.state = State::Idle, .msg = "coded"})},
        {"state=idle;message=plain;msg=" + b64("coded"),
         update({.state = State::Idle, .msg = "coded"})},
        {"state=idle;message=", update({.state = State::Idle, .msg = ""})},
        {"state=idle;message=" + message2048, update({.state = State::Idle, .msg = message2048})},
        {"state=idle;message=" + message2048 + "m", none()},
        {"state=idle;message=a\x01"
         "b",
         none()},
        {"state=idle;message=a\u0085b", none()},
        {"state=idle;message=a\x7f"
         "b",
         none()},
        {"state=idle;message=caf\xc3\xa9 \xe2\x9c\x93",
         update({.state = State::Idle, .msg = "caf\xc3\xa9 \xe2\x9c\x93"})},
        {"state=idle;message=bad \xff utf8", none()},
        // Encoded message.
        {"state=idle;msg=" + b64("h\xc3\xa9llo"),
         update({.state = State::Idle, .msg = "h\xc3\xa9llo"})},
        {"state=idle:msg=YQ==", update({.state = State::Idle, .msg = "a"})},
        {"state=idle:msg=YQ", update({.state = State::Idle, .msg = "a"})},
        {"state=idle:msg=YQ=", none()},
        {"state=idle:msg=YR==", none()},
        {"state=idle:msg=YR", none()},
        {"state=idle;msg=" + b64("a\nb"), none()},
        {"state=idle;msg=" + b64("a\tb"), none()},
        {"state=idle;msg=" + b64("\xff"), none()},
        {"state=idle;msg=aG k=", none()},
        {"state=idle:msg=aG k=", update({.state = State::Idle})},
        {"state=idle;msg= aGk= ", update({.state = State::Idle, .msg = "hi"})},
        {"state=idle;msg=", update({.state = State::Idle, .msg = ""})},
        {"state=idle;msg=" + b64(std::string(2048, 'x')),
         update({.state = State::Idle, .msg = std::string(2048, 'x')})},
        {"state=idle;msg=" + b64(std::string(2049, 'x')), none()},
        // Title, checked on every occurrence.
        {"state=idle;title=" + title256, update({.state = State::Idle, .title = title192})},
        {"state=idle;title=" + title256 + "A", none()},
        {"state=idle;title=", update({.state = State::Idle, .title = ""})},
        {"state=idle;title=Q", none()},
        {"state=idle;title=Q;title=YQ==", none()},
        {"state=idle;title=YQ==;title=Yg==", update({.state = State::Idle, .title = "b"})},
        {"state=idle;title=" + b64("\xc2\xa0"),
         update({.state = State::Idle, .title = "\xc2\xa0"})},
        {"state=idle;title=" + b64("\xc2\x9f"), none()},
        {"state=idle;title=" + b64("\xed\xa0\x80"), none()},  // a surrogate
        {"state=idle;title=" + b64("\xc0\xaf"), none()},      // overlong
        {"state=idle:title=a!b", update({.state = State::Idle})},
        // Everything at once.
        {"id=agent/sub;state=blocked;kind=question;progress=42;app=tool;title=" + b64("Title") +
             ";msg=" + b64("Body"),
         update("agent/sub", {.state = State::Blocked,
                              .kind = Kind::Question,
                              .progress = 42,
                              .app = "tool",
                              .title = "Title",
                              .msg = "Body"})},
    };
    for (const auto& c : cases) {
        // Some payloads run to thousands of bytes, so the failure text shows the first 100 and
        // gives the full size, which tells the rows at the length limit apart.
        EXPECT_EQ(parse(c.payload), c.expected)
            << "payload of " << c.payload.size() << " bytes \"" << c.payload.substr(0, 100) << "\"";
    }
}

// A segment has 1 to 32 bytes. The slash is refused because it separates the segments of an id,
// and the last rows make sure that bytes outside ASCII and a trailing newline are refused too.
TEST(StatusParse, SegmentRule) {
    const std::pair<std::string, bool> cases[] = {
        {"a", true},
        {"Za9+-._", true},
        {std::string(32, 'x'), true},
        {"", false},
        {std::string(33, 'x'), false},
        {"a/b", false},
        {"a b", false},
        {"a,b", false},
        {"\xc3\xa9", false},
        {"a\n", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(segment(text), valid) << text;
}

TEST(StatusParse, DecodeLimits) {
    struct Case {
        std::string value;
        // The first limit counts the characters of the input, padding included, and the second the
        // bytes that come out. Both are inclusive: "YWJj" passes with 4 and 3, and fails when
        // either is one lower.
        std::size_t encoded, decoded;
        std::optional<std::string> expected;
    };
    // Padding may be left out, so "YWI" and "YWI=" both give "ab". "YWJ=" fails because J is
    // 001001 and the last two bits carry no data; they have to be zero, as they are in I, 001000.
    const Case cases[] = {
        {"YWJj", 4, 3, "abc"},         {"YWJj", 3, 3, std::nullopt},  // encoded over the limit
        {"YWJj", 4, 2, std::nullopt},                                 // decoded over the limit
        {"YWI=", 4, 2, "ab"},          {"YWI", 4, 2, "ab"},
        {"YWI=", 3, 2, std::nullopt},  {"", 0, 0, ""},
        {"YW I=", 8, 8, std::nullopt}, {"YWJ=", 8, 8, std::nullopt},  // non-zero unused bits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.value, c.encoded, c.decoded), c.expected) << c.value;
    }
}

// Any record a program can send comes back whole from a semicolon-form payload
// written the way hooks write it (Base64 title and message, fields shuffled).
TEST(StatusParse, WrittenRecordsReadBack) {
    // The fixed seed gives the same numbers on every run, so a failing round can be repeated. The
    // shuffle below may still order items differently with another standard library.
    std::mt19937 random(42);
    // The words include an empty string, multi-byte characters and text with the separators "=",
    // ";" and ":", which gets through because it is encoded before it is joined.
    const std::string words[] = {"", "x", "build \xe2\x9c\x93", "\xf0\x9f\x98\x80 done", "a=b;c:d"};
    for (int round = 0; round < 500; ++round) {
        Record r;
        // The casts expect the enumerators to be numbered without gaps from 0, five states here
        // and three kinds below. One added later would not be drawn until the divisor is raised.
        r.state = static_cast<State>(random() % 5);
        // parse drops a kind on other states, so setting one there would make the record differ
        // from what is read back. The same holds for progress, which is drawn from 0 to 100 just
        // for Working and Blocked.
        if (r.state == State::Blocked && random() % 2) r.kind = static_cast<Kind>(random() % 3);
        if ((r.state == State::Working || r.state == State::Blocked) && random() % 2) {
            r.progress = static_cast<std::uint8_t>(random() % 101);
        }
        if (random() % 2) r.app = "app" + std::to_string(random() % 1000);
        // An empty word is still sent, as "title=" with nothing after it, and must come back as an
        // empty title rather than a missing one.
        if (random() % 2) r.title = words[random() % 5];
        if (random() % 2) r.msg = words[random() % 5];
        const std::string id = random() % 2 ? "" : "a/" + std::to_string(random() % 50);

        std::vector<std::string> items = {"state=" + std::string(name(r.state))};
        // An empty id has to be left out altogether, since "id=" with no value rejects the
        // payload.
        if (!id.empty()) items.push_back("id=" + id);
        if (r.kind) items.push_back("kind=" + std::string(name(*r.kind)));
        if (r.progress) items.push_back("progress=" + std::to_string(*r.progress));
        if (r.app) items.push_back("app=" + *r.app);
        if (r.title) items.push_back("title=" + b64(*r.title));
        if (r.msg) items.push_back("msg=" + b64(*r.msg));
        // Each key occurs once, so the order of the items must not affect the result; this
        // includes kind or progress arriving before the state they depend on.
        std::shuffle(items.begin(), items.end(), random);
        std::string payload;
        for (const auto& item : items)
            payload += (payload.empty() ? "" : ";") + item;
        // A record with nothing but a state would contain no separator at all. The empty piece
        // before the added semicolon is skipped, so no field changes.
        if (items.size() == 1) payload = ";" + payload;  // keep the semicolon form

        EXPECT_EQ(parse(payload), update(id, r)) << payload;
    }
}

}  // namespace status_report_test
}  // namespace
}  // namespace events::status
