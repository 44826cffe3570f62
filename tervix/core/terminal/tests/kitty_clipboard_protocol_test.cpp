// The OSC 5522 engine seen from a program: which requests reach the host,
// what the program is answered, and what stays bounded.
#include <gtest/gtest.h>

#include "tervix/core/tests/kitty_clipboard_test_host.h"

namespace tervix {
namespace {

using testing_support::b64;
using testing_support::ClipboardFixture;
using testing_support::ClipboardHost;
using testing_support::osc5522;
using testing_support::statusReply;
using Replies = std::vector<std::string>;

// Joins the three parts of a listing answer: OK, one DATA packet, DONE. An empty id leaves the id
// key out altogether. The types are encoded just as given, so the caller must include the closing
// newline that the engine sends.
std::string listReply(std::string_view id, std::string_view types) {
    const std::string idPart = id.empty() ? "" : ":id=" + std::string(id);
    return "\x1b]5522;type=read:status=OK" + idPart + "\x1b\\\x1b]5522;type=read:status=DATA" +
           idPart + ":mime=Lg==;" + b64(types) + "\x1b\\" + statusReply("read", "DONE", id);
}

// Expects one DATA packet for each representation, in the vector's order. Types are compared in
// encoded form, so a different letter case is a mismatch.
std::string dataReply(std::string_view id,
                      const std::vector<std::pair<std::string, std::string>>& representations) {
    std::string out = statusReply("read", "OK", id);
    for (const auto& [type, data] : representations)
        out += "\x1b]5522;type=read:status=DATA:id=" + std::string(id) + ":mime=" + b64(type) +
               ";" + b64(data) + "\x1b\\";
    return out + statusReply("read", "DONE", id);
}

// The extra keys are pasted straight after the id, so they must bring their own leading colon, as
// in ":loc=primary".
std::string readRequest(std::string_view id, std::string_view words, std::string_view extra = {}) {
    return osc5522("type=read:id=" + std::string(id) + std::string(extra), b64(words));
}

// Makes a complete write: the start packet, one data chunk, and a wdata packet with neither type
// nor data, which ends the write. The extra keys go on the start packet, where a write carries its
// password and name.
std::string writeOf(std::string_view id, std::string_view mime, std::string_view data,
                    std::string_view extra = {}) {
    return osc5522("type=write:id=" + std::string(id) + std::string(extra)) +
           osc5522("type=wdata:mime=" + b64(mime), b64(data)) + osc5522("type=wdata");
}

TEST(KittyClipboardProtocol, DefaultPolicyRefusesEverythingWithEnosys) {
    ClipboardFixture f(KittyClipboardPolicy{});
    f.feed(readRequest("l1", "."));
    // The start packet alone draws the refusal; no data or end packet has to follow.
    f.feed(osc5522("type=write:id=w1"));
    EXPECT_EQ(f.replies(),
              (Replies{statusReply("read", "ENOSYS", "l1"), statusReply("write", "ENOSYS", "w1")}));
    EXPECT_TRUE(f.host->permissionRequests.empty());

    // A host without capabilities: the same, whatever the policy.
    ClipboardFixture g;
    g.host->capabilities = {};
    g.feed(readRequest("l2", "text/plain"));
    // A whole write still gets one ENOSYS: the packets after the refused start add no reply of
    // their own.
    g.feed(writeOf("w2", "text/plain", "x"));
    EXPECT_EQ(g.replies(),
              (Replies{statusReply("read", "ENOSYS", "l2"), statusReply("write", "ENOSYS", "w2")}));
}

TEST(KittyClipboardProtocol, ListingNeedsNoPermissionAndBadRequestsGetNoReply) {
    ClipboardFixture f;
    f.host->clipboard[KittyClipboardLocation::standard] = {{"text/plain", "hi"},
                                                           {"image/png", "PNG"}};
    f.feed(readRequest("l", ". ."));
    // A dot must stand alone: next to a type it spoils the request in either order. One word that
    // is no type, here "bad", spoils it too, although text/plain beside it is on the clipboard.
    for (const char* ignored : {". text/plain", "text/plain .", "text/plain bad"})
        f.feed(readRequest("x", ignored));
    f.feed(osc5522("type=read:id=x", "@@@@"));
    f.feed(osc5522("type=read:id=x"));
    f.feed(osc5522("type=read:id=x:loc=elsewhere", b64(".")));
    // Seven requests, one reply. The repeated dot counts as one listing, and the types keep the
    // host's order.
    EXPECT_EQ(f.replies(), (Replies{listReply("l", "text/plain image/png\n")}));
    EXPECT_TRUE(f.host->permissionRequests.empty());
}

TEST(KittyClipboardProtocol, ReadAsksOnceInTheHostsSpellingAndSkipsWhatIsMissing) {
    ClipboardFixture f;
    f.host->clipboard[KittyClipboardLocation::standard] = {{"Text/Plain", "hello"},
                                                           {"text/html", "<b>"}};
    // Listed by the host but gone when read, so it passes matching and the prompt and drops out
    // afterwards.
    f.host->readOverrides["text/html"] = KittyClipboardReadResult::unavailable();
    // Matching ignores letter case, so the first two words both find Text/Plain and count once.
    // image/png is not on the clipboard and drops out before the prompt. Of four words, two types
    // are asked for and read, and one is delivered.
    f.feed(readRequest("r1", "text/plain TEXT/PLAIN text/html image/png"));
    EXPECT_EQ(f.replies(), (Replies{dataReply("r1", {{"Text/Plain", "hello"}})}));
    ASSERT_EQ(f.host->permissionRequests.size(), 1u);
    EXPECT_EQ(f.host->permissionRequests[0].mimeTypes,
              (std::vector<std::string>{"Text/Plain", "text/html"}));
    EXPECT_EQ(f.host->reads, (std::vector<std::string>{"Text/Plain", "text/html"}));

    struct Case {
        ClipboardHost::Answer permission;
        std::optional<KittyClipboardReadResult> read;
        std::string words;
        std::string status;
    };
    // Each request names a single type, so nothing is delivered and the reply is one status packet
    // with no OK ahead of it. The unavailable result that was skipped above is now the whole
    // outcome and becomes ENOSYS, as does a type the clipboard does not have.
    const std::vector<Case> cases = {
        {ClipboardHost::Answer::allow, std::nullopt, "image/png", "ENOSYS"},
        {ClipboardHost::Answer::deny, std::nullopt, "text/plain", "EPERM"},
        {ClipboardHost::Answer::refuse, std::nullopt, "text/plain", "EPERM"},
        {ClipboardHost::Answer::allow, KittyClipboardReadResult::denied(), "text/plain", "EPERM"},
        {ClipboardHost::Answer::allow, KittyClipboardReadResult::busy(), "text/plain", "EBUSY"},
        {ClipboardHost::Answer::allow, KittyClipboardReadResult::unavailable(), "text/plain",
         "ENOSYS"},
    };
    for (const Case& c : cases) {
        ClipboardFixture g;
        g.host->clipboard[KittyClipboardLocation::standard] = {{"text/plain", "x"}};
        g.host->permission = c.permission;
        // Without an override the read would give the clipboard's own content.
        if (c.read) g.host->readOverrides["text/plain"] = *c.read;
        g.feed(readRequest("q", c.words));
        EXPECT_EQ(g.replies(), (Replies{statusReply("read", c.status, "q")})) << c.status;
    }
}

// A grant is found by its password, direction and location; the display name does not count.
TEST(KittyClipboardProtocol, RememberedGrantSkipsThePromptForTheSameDirectionAndPlace) {
    ClipboardFixture f;
    for (auto location : {KittyClipboardLocation::standard, KittyClipboardLocation::primary})
        f.host->clipboard[location] = {{"text/plain", "x"}};
    f.host->permission = ClipboardHost::Answer::allowRemember;
    const std::string pw = ":pw=" + b64("secret") + ":name=";
    f.feed(readRequest("1", "text/plain", pw + b64("app")));
    f.replies();
    EXPECT_TRUE(f.host->permissionRequests[0].canRememberPassword);
    // From here a prompt would be denied, so data in an answer proves that no prompt was needed.
    f.host->permission = ClipboardHost::Answer::deny;
    f.feed(readRequest("2", "text/plain", pw + b64("other name")));
    f.settle();
    f.feed(readRequest("3", "text/plain", pw + b64("app") + ":loc=primary"));
    f.settle();
    f.feed(writeOf("4", "text/plain", "y", pw + b64("app")));
    EXPECT_EQ(f.replies(),
              (Replies{dataReply("2", {{"text/plain", "x"}}), statusReply("read", "EPERM", "3"),
                       statusReply("write", "EPERM", "4")}));
    // Request 1 asked and stored the grant, 2 used it, and 3 and 4 asked again because the
    // location or the direction differs.
    EXPECT_EQ(f.host->permissionRequests.size(), 3u);
}

TEST(KittyClipboardProtocol, WriteReachesTheHostAndReportsItsResult) {
    ClipboardFixture f;
    f.feed(osc5522("type=write:id=w1"));
    // Chunks that name the same type one after another are joined into one representation.
    f.feed(osc5522("type=wdata:mime=" + b64("text/plain"), b64("hello ")));
    f.feed(osc5522("type=wdata:mime=" + b64("text/plain"), b64("world")));
    // In an alias packet the mime key holds the type that has the data, and the payload holds the
    // extra name for it.
    f.feed(osc5522("type=walias:mime=" + b64("text/plain"), b64("text/x-greeting")));
    f.feed(osc5522("type=wdata:mime=" + b64("text/html"), b64("<i>hi</i>")));
    f.feed(osc5522("type=wdata"));
    EXPECT_EQ(f.replies(), (Replies{statusReply("write", "DONE", "w1")}));
    ASSERT_EQ(f.host->permissionRequests.size(), 1u);
    // The prompt names the types with data first and the aliases after them, although the alias
    // packet came before text/html.
    EXPECT_EQ(f.host->permissionRequests[0].mimeTypes,
              (std::vector<std::string>{"text/plain", "text/html", "text/x-greeting"}));
    ASSERT_EQ(f.host->writes.size(), 1u);
    const auto& content = f.host->writes[0];
    ASSERT_EQ(content.representations.size(), 2u);
    EXPECT_EQ(content.representations[0].data, KittyClipboardBytes("hello world"));
    EXPECT_EQ(content.aliases,
              (std::vector<KittyClipboardAlias>{{"text/x-greeting", "text/plain"}}));

    // An empty write is a write too.
    f.feed(osc5522("type=write:id=e") + osc5522("type=wdata"));
    EXPECT_EQ(f.replies(), (Replies{statusReply("write", "DONE", "e")}));
    EXPECT_EQ(f.host->writes.back(), KittyClipboardWriteContent());

    for (auto [result, status] : std::vector<std::pair<KittyClipboardWriteResult, std::string>>{
             {KittyClipboardWriteResult::tooLarge, "EFBIG"},
             {KittyClipboardWriteResult::ioError, "EIO"},
             {KittyClipboardWriteResult::denied, "EPERM"}}) {
        f.host->writeResult = result;
        f.feed(writeOf("r", "text/plain", "x"));
        EXPECT_EQ(f.replies(), (Replies{statusReply("write", status, "r")}));
    }
    // The result is still denied from the loop, so ENOSYS and not EPERM shows that a refused write
    // is told apart from a denied one.
    f.host->refuseWrites = true;
    f.feed(writeOf("n", "text/plain", "x"));
    EXPECT_EQ(f.replies(), (Replies{statusReply("write", "ENOSYS", "n")}));
}

TEST(KittyClipboardProtocol, MalformedWritesEndWithEinvalAndLaterDataIsIgnored) {
    ClipboardFixture f;
    const std::string mime = "type=wdata:mime=" + b64("text/plain");
    // Every entry follows a good start packet. In turn: bad base64, a type without data, data
    // without a type, an alias without a target, an unknown location, and data cut short.
    const std::vector<std::string> wrongs = {
        osc5522(mime, "not base64!"),
        osc5522(mime),
        osc5522("type=wdata", b64("x")),
        osc5522("type=walias", b64("text/html")),
        osc5522("type=wdata:loc=nowhere"),
        osc5522(mime, "YWJ") + osc5522("type=wdata"),  // ends inside a quartet
    };
    for (const std::string& wrong : wrongs) {
        // A good chunk and an end packet follow the wrong one. A single EINVAL means that both
        // were ignored.
        f.feed(osc5522("type=write:id=w") + wrong + osc5522(mime, b64("x")) +
               osc5522("type=wdata"));
        EXPECT_EQ(f.replies(), (Replies{statusReply("write", "EINVAL", "w")})) << wrong;
    }
    // The start packet can be wrong by itself: it has a payload field, a mime key, or a name that
    // is not base64.
    f.feed(osc5522("type=write:id=p", ""));
    f.feed(osc5522("type=write:id=m:mime=" + b64("text/plain")));
    f.feed(osc5522("type=write:id=v:name=%%%"));
    EXPECT_EQ(f.replies(),
              (Replies{statusReply("write", "EINVAL", "p"), statusReply("write", "EINVAL", "m"),
                       statusReply("write", "EINVAL", "v")}));
    EXPECT_TRUE(f.host->writes.empty());
}

TEST(KittyClipboardProtocol, WritePastTheLimitIsEfbig) {
    ClipboardFixture f;
    f.feed(osc5522("type=write:id=big"));
    // 64 MiB in chunks as programs send them, then one byte more.
    const std::string chunk = b64(std::string(3 * 1024 * 1024, 'x'));
    const std::string head = "type=wdata:mime=" + b64("image/png");
    // 21 chunks of 3 MiB make 63 MiB, and the next one brings the total to 64 MiB exactly, which
    // is still allowed. The encoded text is a third longer and passed 64 MiB before that, so the
    // limit counts decoded bytes.
    for (int i = 0; i < 21; ++i)
        f.feed(osc5522(head, chunk));
    f.feed(osc5522(head, b64(std::string(1024 * 1024, 'y'))));
    EXPECT_TRUE(f.replies().empty());
    f.feed(osc5522(head, b64("z")));
    f.feed(osc5522("type=wdata"));
    EXPECT_EQ(f.replies(), (Replies{statusReply("write", "EFBIG", "big")}));
    EXPECT_TRUE(f.host->writes.empty());
}

// Starting another write replaces the one at the prompt, which then gets no reply, not even an
// error.
TEST(KittyClipboardProtocol, NewWriteSilencesOneAwaitingPermission) {
    ClipboardFixture f;
    f.host->permission = ClipboardHost::Answer::hold;
    f.feed(writeOf("first", "text/plain", "1"));
    f.settle();
    f.feed(writeOf("second", "text/plain", "2"));
    f.settle();
    // This allow goes to the first write's prompt and must not put "1" on the clipboard. The
    // second prompt opens only after it, hence two answers.
    f.host->answerHeld(KittyClipboardPermissionResult::allow());
    f.settle();
    f.host->answerHeld(KittyClipboardPermissionResult::allow());
    EXPECT_EQ(f.replies(), (Replies{statusReply("write", "DONE", "second")}));
    ASSERT_EQ(f.host->writes.size(), 1u);
    EXPECT_EQ(f.host->writes[0].representations[0].data, KittyClipboardBytes("2"));
}

TEST(KittyClipboardProtocol, LosingCapabilitiesAnswersWhatIsOpenAndForgetsGrants) {
    ClipboardFixture f;
    f.host->clipboard[KittyClipboardLocation::standard] = {{"text/plain", "x"}};
    f.host->permission = ClipboardHost::Answer::allowRemember;
    const std::string pw = ":pw=" + b64("pw") + ":name=" + b64("app");
    f.feed(readRequest("g", "text/plain", pw));
    f.replies();
    f.host->permission = ClipboardHost::Answer::hold;
    f.feed("\x1b[?5522h");
    // Leaves three things open: read a at the prompt, read b waiting behind it, and a write
    // without its end packet.
    f.feed(readRequest("a", "text/plain"));
    f.feed(readRequest("b", "text/plain"));
    f.feed(osc5522("type=write:id=w"));
    f.settle();
    // Reading the standard location is still possible, yet the reads are refused as well: a part
    // of the capabilities is not enough.
    f.host->capabilities = KittyClipboardCapabilities::standardRead;
    f.locked([&] { f.terminal->refreshKittyClipboardCapabilities(); });
    // The open write is answered first, then the reads in the order they came.
    EXPECT_EQ(f.replies(),
              (Replies{statusReply("write", "ENOSYS", "w"), statusReply("read", "ENOSYS", "a"),
                       statusReply("read", "ENOSYS", "b")}));
    EXPECT_FALSE(f.locked([&] { return f.terminal->modes().kittyPasteEventsEnabled(); }));
    // The held prompt's late answer is silent; the grant is gone.
    f.host->answerHeld(KittyClipboardPermissionResult::allow());
    f.host->capabilities = KittyClipboardCapabilities::all;
    // With the prompt set to deny, a surviving grant would show as data in the answer to g2.
    f.host->permission = ClipboardHost::Answer::deny;
    f.feed(readRequest("g2", "text/plain", pw));
    EXPECT_EQ(f.replies(), (Replies{statusReply("read", "EPERM", "g2")}));
}

TEST(KittyClipboardProtocol, ResetSilencesReadsAwaitingTheHost) {
    ClipboardFixture f;
    f.host->clipboard[KittyClipboardLocation::standard] = {{"text/plain", "x"}};
    f.host->permission = ClipboardHost::Answer::hold;
    f.feed(readRequest("r", "text/plain"));
    f.settle();
    // The literal is split because c is a hex digit and would otherwise become part of the \x1b
    // escape.
    f.feed(
        "\x1b"
        "c");
    f.host->answerHeld(KittyClipboardPermissionResult::allow());
    EXPECT_TRUE(f.replies().empty());
    EXPECT_EQ(f.locked([&] { return f.terminal->kittyClipboardProtocol().pendingReadCount(); }),
              0u);
}

TEST(KittyClipboardProtocol, DestroyedTerminalLeavesLateAnswersHarmless) {
    auto f = std::make_unique<ClipboardFixture>();
    auto host = f->host;
    host->clipboard[KittyClipboardLocation::standard] = {{"text/plain", "x"}};
    host->permission = ClipboardHost::Answer::hold;
    f->feed(readRequest("r", "text/plain"));
    f->settle();
    // The prompt is still open when the terminal goes; its answer comes after.
    std::vector<std::function<void(KittyClipboardPermissionResult)>> held;
    {
        // Takes the callback out under the host's lock, so that it can be called later with no
        // lock held.
        std::lock_guard guard(host->mutex);
        held.swap(host->heldPermissions);
    }
    ASSERT_EQ(held.size(), 1u);
    f->terminal.reset();
    f.reset();
    // The callback outlives the terminal it was made for and must do nothing.
    held.front()(KittyClipboardPermissionResult::allow());
    EXPECT_TRUE(host->takeReplies().empty());
}

// Ten thousand reads from a program while the person has not answered:
// four wait, the rest are told busy, and only one prompt is ever open.
TEST(KittyClipboardProtocol, ReadFloodStaysBounded) {
    ClipboardFixture f;
    f.host->clipboard[KittyClipboardLocation::standard] = {{"text/plain", "x"}};
    f.host->permission = ClipboardHost::Answer::hold;
    for (int i = 0; i < 10'000; ++i)
        f.feed(readRequest(std::to_string(i), "text/plain"));
    // The write waits for its turn at the prompt behind the four reads and is not told busy.
    f.feed(writeOf("w", "text/plain", "y"));
    const Replies busy = f.replies();
    EXPECT_EQ(busy.size(), 9'996u);
    // Ids 0 to 3 have the places, so 4 is the first turned away.
    EXPECT_EQ(busy.front(), statusReply("read", "EBUSY", "4"));
    EXPECT_EQ(f.locked([&] { return f.terminal->kittyClipboardProtocol().pendingReadCount(); }),
              4u);
    Replies answered;
    // Four reads and the write need five answers. Each answer lets the next prompt open, so every
    // round begins with exactly one.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(f.host->outstandingPrompts, 1);
        f.host->answerHeld(KittyClipboardPermissionResult::allow());
        for (auto& reply : f.replies())
            answered.push_back(std::move(reply));
    }
    EXPECT_EQ(f.host->mostOutstandingPrompts, 1);
    EXPECT_EQ(f.host->permissionRequests.size(), 5u);
    EXPECT_EQ(answered.back(), statusReply("write", "DONE", "w"));
    EXPECT_EQ(answered.front(), dataReply("0", {{"text/plain", "x"}}));
    // With the queue empty again, a new read gets a prompt and not EBUSY.
    f.feed(readRequest("again", "text/plain"));
    f.settle();
    EXPECT_EQ(f.host->outstandingPrompts, 1);
}

TEST(KittyClipboardProtocol, ModeReportNeedsPolicyAndCapabilities) {
    // In a mode report 2 means known but not set, and 0 means not recognized. A policy or a host
    // that covers only a part is enough for 0.
    for (auto [policy, caps, answer] :
         std::vector<std::tuple<KittyClipboardPolicy, KittyClipboardCapabilities, std::string>>{
             {KittyClipboardPolicy::all, KittyClipboardCapabilities::all, "\x1b[?5522;2$y"},
             {KittyClipboardPolicy::read, KittyClipboardCapabilities::all, "\x1b[?5522;0$y"},
             {KittyClipboardPolicy::all, KittyClipboardCapabilities::standardRead,
              "\x1b[?5522;0$y"}}) {
        ClipboardFixture f(policy);
        f.host->capabilities = caps;
        f.feed("\x1b[?5522$p");
        EXPECT_EQ(f.replies(), (Replies{answer}));
    }
}

}  // namespace
}  // namespace tervix
