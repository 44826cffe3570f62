// The paste path: text as bracketed paste encodes it, or a kitty paste
// event with a one-time token that lets the program read that clipboard.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "tervix/core/clipboard/kitty_clipboard_token_generator.h"
#include "tervix/core/tests/kitty_clipboard_test_host.h"

namespace tervix {
namespace {

using testing_support::b64;
using testing_support::ClipboardFixture;
using testing_support::ClipboardHost;
using testing_support::osc5522;
using testing_support::statusReply;
using Replies = std::vector<std::string>;
using Location = KittyClipboardLocation;

// A snapshot whose reads come from a fixed list and are counted.
struct SnapshotSource {
    // Shared with the read closures, so reads are counted across every snapshot made here, even
    // when a closure outlives this object.
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);

    // Without expiresAfter the snapshot leaves its token's lifetime to the terminal's own limit,
    // which the expiry test finds to be 30 seconds.
    TerminalClipboardSnapshot make(Location location, std::optional<double> expiresAfter = {}) {
        TerminalClipboardSnapshot snapshot;
        snapshot.location = location;
        snapshot.mimeTypes = {"text/plain", "text/html"};
        snapshot.identity = 7;
        snapshot.expiresAfter = expiresAfter;
        // Captures the counter rather than this object. The completion runs before the function
        // returns, so a read is answered within the call.
        snapshot.read = [reads = reads](const std::string& mime,
                                        TerminalClipboardSnapshot::ReadCompletion completion) {
            ++*reads;
            const std::string data = mime == "text/plain" ? "pasted" : "<p>pasted</p>";
            completion(KittyClipboardReadResult::withData({data.begin(), data.end()}));
            return true;
        };
        return snapshot;
    }
};

// Makes time and tokens predictable: the clock moves only when a test changes it, and tokens are
// numbered in the order they are made. The host's own clipboard holds "host" while snapshots hold
// "pasted", so a reply shows which of the two was read.
struct PasteFixture : ClipboardFixture {
    // In nanoseconds, the unit in which the expiry test adds its waiting times.
    std::uint64_t now = 1'000'000'000;
    int tokensMade = 0;

    PasteFixture() {
        // Reads without a token find the host's own clipboard and ask.
        host->clipboard[Location::standard] = {{"text/plain", "host"}};
        host->clipboard[Location::primary] = {{"text/plain", "host"}};
        // These closures keep the fixture's address, so it must stay where it was built and not be
        // copied or moved.
        terminal->kittyClipboardClock = [this] { return now; };
        terminal->kittyClipboardTokenGenerator = [this]() -> std::optional<std::string> {
            return "token" + std::to_string(tokensMade++);
        };
    }
    TerminalPasteResult paste(const TerminalPasteRequest& request, bool allowUnsafe = false) {
        return locked([&] { return terminal->paste(request, allowUnsafe); });
    }
    // Builds a program's request for text/plain with the token as its password. An empty name or
    // location leaves that key out altogether, which lets a test send a request without a name; a
    // missing location means the standard clipboard.
    std::string readWithToken(std::string_view id, std::string_view token,
                              std::string_view location = {}, std::string_view name = "app") {
        std::string meta = "type=read:id=" + std::string(id) + ":pw=" + b64(token);
        if (!name.empty()) meta += ":name=" + b64(name);
        if (!location.empty()) meta += ":loc=" + std::string(location);
        return osc5522(meta, b64("text/plain"));
    }
};

// The expected event is three packets: an OK that carries the token, the list of types the
// snapshot offers, and DONE. The list must keep the order of the types in SnapshotSource.
std::string pasteEvent(std::string_view token, bool primary = false) {
    return "\x1b]5522;type=read:status=OK" + std::string(primary ? ":loc=primary" : "") +
           ":pw=" + b64(token) + "\x1b\\\x1b]5522;type=read:status=DATA:mime=Lg==;" +
           b64("text/plain text/html\n") + "\x1b\\" + statusReply("read", "DONE");
}

// The answer to an accepted token: the request's id comes back in all three packets, and the data
// is the snapshot's.
std::string pastedReply(std::string_view id) {
    return statusReply("read", "OK", id) + "\x1b]5522;type=read:status=DATA:id=" + std::string(id) +
           ":mime=" + b64("text/plain") + ";" + b64("pasted") + "\x1b\\" +
           statusReply("read", "DONE", id);
}

TEST(KittyClipboardPaste, TextPathEncodesAndRefusesUnsafeText) {
    struct Case {
        std::string text;
        bool bracketed;
        bool allowUnsafe;
        TerminalPasteResult result;
        std::string sent;
    };
    using R = TerminalPasteResult;
    // Unbracketed, a line break is refused, or becomes a carriage return when unsafe text is
    // allowed. Brackets make it harmless to the check, but an end marker inside the text would
    // close them early, so that is refused too; if allowed, its escape character becomes a space.
    // The control character in the last case is replaced without a refusal, while the tab stays.
    const std::vector<Case> cases = {
        {"a\nb", false, false, R::rejected, ""},
        {"a\nb", false, true, R::textSent, "a\rb"},
        {"a\nb", true, false, R::textSent, "\x1b[200~a\nb\x1b[201~"},
        {"x\x1b[201~y", true, false, R::rejected, ""},
        {"x\x1b[201~y", true, true, R::textSent, "\x1b[200~x [201~y\x1b[201~"},
        {"t\tc\x03", false, false, R::textSent, "t\tc "},
    };
    for (const Case& c : cases) {
        PasteFixture f;
        if (c.bracketed) f.feed("\x1b[?2004h");
        EXPECT_EQ(f.paste(TerminalPasteRequest(c.text), c.allowUnsafe), c.result) << c.text;
        // An empty expectation means no reply at all, not one empty reply.
        EXPECT_EQ(f.replies(), c.sent.empty() ? Replies{} : Replies{c.sent}) << c.text;
    }
}

TEST(KittyClipboardPaste, EventOnlyWhenTheProgramAskedAndMayReadAndWrite) {
    SnapshotSource source;
    {
        PasteFixture f;  // mode 5522 off: the text goes
        EXPECT_EQ(f.paste({source.make(Location::standard), "text"}),
                  TerminalPasteResult::textSent);
        EXPECT_EQ(f.replies(), (Replies{"text"}));
    }
    {
        PasteFixture f;
        f.feed("\x1b[?5522h");
        EXPECT_EQ(f.paste({source.make(Location::standard), "text"}),
                  TerminalPasteResult::eventSent);
        EXPECT_EQ(f.replies(), (Replies{pasteEvent("token0")}));
    }
    // Mode 5522 is on in both rounds, but writing is ruled out, once by the policy and once by the
    // host's capabilities. Being able to read is not enough for an event.
    for (auto [policy, caps] :
         std::vector<std::pair<KittyClipboardPolicy, KittyClipboardCapabilities>>{
             {KittyClipboardPolicy::read, KittyClipboardCapabilities::all},
             {KittyClipboardPolicy::all, KittyClipboardCapabilities::standardRead |
                                             KittyClipboardCapabilities::primaryRead}}) {
        PasteFixture f;
        auto options = f.terminal->options();
        options.kittyClipboardPolicy = policy;
        f.terminal->setOptions(options);
        f.host->capabilities = caps;
        f.feed("\x1b[?5522h");
        // With no event possible the paste falls back to its text, and it fails only when there is
        // none.
        EXPECT_EQ(f.paste({source.make(Location::standard), std::nullopt}),
                  TerminalPasteResult::failed);
        EXPECT_EQ(f.paste({source.make(Location::standard), "t"}), TerminalPasteResult::textSent);
    }
    {
        // No token when the random source fails: the event still goes.
        PasteFixture f;
        // Replaces the fixture's generator with one that yields nothing. The paste must still
        // report an event, but no token may be stored for it.
        f.terminal->kittyClipboardTokenGenerator = [] { return std::optional<std::string>(); };
        f.feed("\x1b[?5522h");
        EXPECT_EQ(f.paste({source.make(Location::standard), std::nullopt}),
                  TerminalPasteResult::eventSent);
        EXPECT_EQ(f.locked([&] { return f.terminal->kittyClipboardProtocol().tokenCount(); }), 0u);
    }
}

TEST(KittyClipboardPaste, TokenReadsTheSnapshotOnceWithoutAPrompt) {
    PasteFixture f;
    SnapshotSource source;
    // The host refuses whenever it is asked, so data can come back only through a token that needs
    // no prompt.
    f.host->permission = ClipboardHost::Answer::deny;
    f.feed("\x1b[?5522h");
    f.paste({source.make(Location::standard), std::nullopt});
    // Taking the replies also empties them, which leaves the paste event out of the comparison
    // below.
    f.replies();
    // Not for the other clipboard, nor without a name: and not spent by them.
    // One at a time: more than four at once would be answered busy.
    for (const std::string& request :
         {f.readWithToken("p", "token0", "primary"), f.readWithToken("n", "token0", {}, ""),
          f.readWithToken("w", "token1"), f.readWithToken("ok", "token0"),
          f.readWithToken("again", "token0")}) {
        f.feed(request);
        f.settle();
    }
    EXPECT_EQ(f.replies(),
              (Replies{statusReply("read", "EPERM", "p"), statusReply("read", "EPERM", "n"),
                       statusReply("read", "EPERM", "w"), pastedReply("ok"),
                       statusReply("read", "EPERM", "again")}));
    EXPECT_EQ(source.reads->load(), 1);
    // The four requests the token did not cover each went to the host as a question. The accepted
    // one asked nothing.
    EXPECT_EQ(f.host->permissionRequests.size(), 4u);
}

TEST(KittyClipboardPaste, TokensExpireAndTheOldestMakeWayForTheThirtyThird) {
    SnapshotSource source;
    struct Case {
        std::optional<double> expiresAfter;
        std::uint64_t waitNanoseconds;
        bool accepted;
    };
    // A token without its own limit lasts just under 30 seconds: 29,999,999,999 ns still passes
    // and 30,000,000,000 does not. A longer limit such as 100 is cut to that, zero or less has
    // expired from the start, and 2.5 seconds still holds one nanosecond before its end.
    const std::vector<Case> cases = {
        {0.0, 0, false},
        {std::nullopt, 29'999'999'999, true},
        {std::nullopt, 30'000'000'000, false},
        {100.0, 30'000'000'000, false},
        {-5.0, 0, false},
        {2.5, 2'499'999'999, true},
    };
    for (const Case& c : cases) {
        PasteFixture f;
        f.host->permission = ClipboardHost::Answer::deny;
        f.feed("\x1b[?5522h");
        f.paste({source.make(Location::standard, c.expiresAfter), std::nullopt});
        f.replies();
        f.now += c.waitNanoseconds;
        f.feed(f.readWithToken("t", "token0"));
        EXPECT_EQ(f.replies().back(),
                  c.accepted ? pastedReply("t") : statusReply("read", "EPERM", "t"))
            << c.waitNanoseconds;
    }
    PasteFixture f;
    f.host->permission = ClipboardHost::Answer::deny;
    f.feed("\x1b[?5522h");
    // Makes token0 to token32. Only 32 are kept, so the last paste pushes out token0 while token1
    // survives. The clock stands still here, so expiry cannot be the cause.
    for (int i = 0; i < 33; ++i)
        f.paste({source.make(Location::standard), std::nullopt});
    f.replies();
    f.feed(f.readWithToken("first", "token0"));
    f.settle();
    f.feed(f.readWithToken("second", "token1"));
    EXPECT_EQ(f.replies(), (Replies{statusReply("read", "EPERM", "first"), pastedReply("second")}));
}

TEST(KittyClipboardPaste, LosingReadOfAClipboardDropsItsTokens) {
    PasteFixture f;
    SnapshotSource source;
    f.host->permission = ClipboardHost::Answer::deny;
    f.feed("\x1b[?5522h");
    f.paste({source.make(Location::primary), std::nullopt});
    EXPECT_EQ(f.replies(), (Replies{pasteEvent("token0", true)}));
    // Leaves the host with the standard clipboard only. The read of the primary one is then
    // answered as unsupported, not as refused.
    f.host->capabilities = KittyClipboardCapabilities::standard;
    f.feed(f.readWithToken("t", "token0", "primary"));
    EXPECT_EQ(f.replies(), (Replies{statusReply("read", "ENOSYS", "t")}));
    f.host->capabilities = KittyClipboardCapabilities::all;
    // Getting the capability back does not revive the token. Had it been kept, this read would
    // return the snapshot; instead it goes to the host, which denies it.
    f.feed(f.readWithToken("t", "token0", "primary"));
    EXPECT_EQ(f.replies(), (Replies{statusReply("read", "EPERM", "t")}));
}

TEST(KittyClipboardTokenGenerator, TokensUseTheAlphabetEvenly) {
    const std::string_view alphabet = KittyClipboardTokenGenerator::alphabet();
    EXPECT_EQ(alphabet.size(), 57u);
    for (char excluded : {'0', '1', 'l', 'I', 'O'})
        EXPECT_EQ(alphabet.find(excluded), std::string_view::npos);
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const auto token = KittyClipboardTokenGenerator::generate();
        ASSERT_TRUE(token);
        // 22 characters out of 57 carry a little over 128 bits, about 5.83 for each character.
        EXPECT_EQ(token->size(), 22u);
        EXPECT_EQ(token->find_first_not_of(alphabet), std::string::npos);
        seen.insert(*token);
    }
    EXPECT_EQ(seen.size(), 100u);
    // Bytes from 228 up are skipped; below, the byte modulo 57 picks.
    std::vector<std::uint8_t> bytes(22, 228);
    // 228 is four times 57, so below it each character is picked by exactly four byte values. The
    // 22 leading bytes must be skipped, or they would fill the token with the first character; 57
    // + i then leaves i, giving the first 22 characters in order.
    for (int i = 0; i < 22; ++i)
        bytes.push_back(static_cast<std::uint8_t>(57 + i));
    EXPECT_EQ(KittyClipboardTokenGenerator::fromRandomBytes(bytes),
              std::string(alphabet.substr(0, 22)));
    // All 40 bytes are skipped, and running out of usable bytes gives no token rather than a short
    // one.
    EXPECT_FALSE(KittyClipboardTokenGenerator::fromRandomBytes(std::vector<std::uint8_t>(40, 255)));
}

}  // namespace
}  // namespace tervix
