// The view's side of the kitty clipboard protocol on the offscreen
// platform: a program's writes land in the system clipboard under their
// MIME types, its reads come from it, and a paste can reach it as a paste
// event whose token reads that clipboard once.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <random>
#include <string>

#include "support/base64.h"
#include "tervix/core/clipboard/kitty_clipboard_base64_decoder.h"
#include "tervix/view/clipboard/kitty_clipboard_catalog.h"
#include "tervix/view/input/clipboard_input.h"
#include "tervix/view/terminal_view.h"
#include "tervix/view/terminal_view_input.h"
#include "tervix/view/tests/kitty_clipboard_view_fixture.h"

namespace tervix {
namespace {

using testing_support::ClipboardView;
using testing_support::osc;
using testing_support::status;

TEST(KittyClipboardCatalog, ListsFormatsByTheirMimeTypesFirstOneWins) {
    const KittyClipboardCatalog catalog({"text/plain;charset=utf-8", "text/html", "TEXT/PLAIN",
                                         "application/x-qt-image", "image/png", "not a type",
                                         "x-special/gnome-copied-files"});
    // Seven formats leave four types. The first loses its charset parameter and takes the name
    // text/plain, so the later "TEXT/PLAIN" is a duplicate; the Qt image format and the malformed
    // name are left out.
    EXPECT_EQ(catalog.mimeTypes(), (std::vector<std::string>{"text/plain", "text/html", "image/png",
                                                             "x-special/gnome-copied-files"}));
    // Lookup ignores case and returns the format as the clipboard spelt it, parameter included,
    // since that is the name to fetch the data by.
    EXPECT_EQ(catalog.format("Text/Plain"), "text/plain;charset=utf-8");
    EXPECT_FALSE(catalog.format("image/jpeg"));
    EXPECT_EQ(KittyClipboardCatalog::formatForWriting("TEXT/PLAIN"), "text/plain");
    // For writing, a name is put in lower case, but one with parameters is refused.
    EXPECT_FALSE(KittyClipboardCatalog::formatForWriting("text/plain;charset=utf-8"));
}

TEST(KittyClipboardView, WriteLandsInTheClipboardUnderEveryType) {
    ClipboardView f;
    const std::string b64plain =
        KittyClipboardBase64Decoder::encode(std::string_view("text/plain"));
    // One write is a series of packets: type=write opens it, each wdata adds bytes for a MIME
    // type, walias gives an existing type a second name, and a wdata without type or payload
    // commits it.
    f.feed(osc("type=write:id=w1") +
           osc("type=wdata:mime=" + b64plain, KittyClipboardBase64Decoder::encode("hello")) +
           osc("type=wdata:mime=" + KittyClipboardBase64Decoder::encode("text/html"),
               KittyClipboardBase64Decoder::encode("<b>hello</b>")) +
           osc("type=walias:mime=" + b64plain,
               KittyClipboardBase64Decoder::encode("text/x-greeting")) +
           osc("type=wdata"));
    ASSERT_TRUE(f.waitForSent(status("write", "DONE", "w1")));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "hello");
    EXPECT_EQ(data->data("text/html").toStdString(), "<b>hello</b>");
    // The alias was sent without data of its own and yields the bytes of text/plain.
    EXPECT_EQ(data->data("text/x-greeting").toStdString(), "hello");
    // Permission is asked once for the whole write, not once per type.
    EXPECT_EQ(f.delegate->permissions.size(), 1u);
}

TEST(KittyClipboardView, TenMegabyteImageReadsBackWhole) {
    ClipboardView f;
    std::string png(10'000'000, '\0');
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. They form no
    // real image; only the MIME type says so.
    std::mt19937 random(3);
    for (char& c : png)
        c = static_cast<char>(random());
    auto* data = new QMimeData;
    data->setData("image/png", QByteArray(png.data(), static_cast<qsizetype>(png.size())));
    // The clipboard takes ownership of data, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(data);

    f.feed(osc("type=read:id=big", KittyClipboardBase64Decoder::encode("image/png")));
    // The reply is split into many packets, so the test waits for its ending and then puts the
    // data together with readData.
    ASSERT_TRUE(f.waitForSentEnding(status("read", "DONE", "big"), 60'000));
    EXPECT_EQ(f.readData("big", "image/png"), png);
}

TEST(KittyClipboardView, PasteEventTokenReadsTheClipboardOnce) {
    ClipboardView f;
    QGuiApplication::clipboard()->setText("pasted text");
    f.feed("\x1b[?5522h");
    // The mode must have taken effect before the paste, or the paste would go out as text.
    f.settleFeed();
    // With permission denied, the read below can succeed only through the token.
    f.delegate->permission = KittyClipboardPermissionResult::deny();
    f.view->input().controller().clipboard().paste();
    ASSERT_TRUE(f.processUntil([&] { return !f.delegate->sent.empty(); }));
    const std::string event = f.delegate->sent.front();
    const auto pw = event.find(":pw=");
    ASSERT_NE(pw, std::string::npos) << "a paste event, not text: " << event;
    // The token runs from after the 4 characters of ":pw=" to the ESC of the terminator. The
    // search for that ESC starts at pw, so it skips the one that opens the event.
    const std::string token =
        base64::decode(event.substr(pw + 4, event.find('\x1b', pw) - pw - 4)).value();
    EXPECT_EQ(token.size(), 22u);
    f.delegate->sent.clear();

    const std::string read =
        "type=read:id=r:name=" + KittyClipboardBase64Decoder::encode(std::string_view("app")) +
        ":pw=" + KittyClipboardBase64Decoder::encode(token);
    f.feed(osc(read, KittyClipboardBase64Decoder::encode("text/plain")));
    ASSERT_TRUE(f.waitForSentEnding(status("read", "DONE", "r")));
    EXPECT_EQ(f.readData("r", "text/plain"), "pasted text");
    // The token took the place of the question to the host.
    EXPECT_TRUE(f.delegate->permissions.empty());
    f.delegate->sent.clear();
    f.feed(osc(read, KittyClipboardBase64Decoder::encode("text/plain")));
    // The same request again: the token is used up, so the host is asked after all, and its denial
    // becomes EPERM.
    ASSERT_TRUE(f.waitForSent(status("read", "EPERM", "r")));
    EXPECT_EQ(f.delegate->permissions.size(), 1u);
}

TEST(KittyClipboardView, TokenReadAfterANewCopyFindsNothing) {
    ClipboardView f;
    QGuiApplication::clipboard()->setText("what was pasted");
    f.feed("\x1b[?5522h");
    f.settleFeed();
    f.view->input().controller().clipboard().paste();
    ASSERT_TRUE(f.processUntil([&] { return !f.delegate->sent.empty(); }));
    const std::string event = f.delegate->sent.front();
    const auto pw = event.find(":pw=") + 4;
    const std::string token = base64::decode(event.substr(pw, event.find('\x1b', pw) - pw)).value();
    f.delegate->sent.clear();
    // Copied elsewhere before the program read: not what the person pasted.
    QGuiApplication::clipboard()->setText("copied later");
    f.feed(osc("type=read:id=r:name=" + KittyClipboardBase64Decoder::encode(std::string_view("app")) +
                   ":pw=" + KittyClipboardBase64Decoder::encode(token),
               KittyClipboardBase64Decoder::encode("text/plain")));
    // The host would allow reads here, so ENOSYS comes from the changed clipboard and not from a
    // refusal; the host is not even asked.
    ASSERT_TRUE(f.waitForSent(status("read", "ENOSYS", "r")));
    EXPECT_TRUE(f.delegate->permissions.empty());
}

TEST(KittyClipboardView, ReadingStaysOffUnlessTheSettingAllowsIt) {
    ClipboardView f(/*allowRead=*/false);
    QGuiApplication::clipboard()->setText("secret");
    // A payload of "." asks for the list of available MIME types, and even that is refused.
    f.feed(osc("type=read:id=r", KittyClipboardBase64Decoder::encode(".")));
    f.feed(osc("type=write:id=w"));
    f.feed(osc("type=wdata"));
    // The write serves as a marker: once its DONE is here, the earlier read has been answered, and
    // its reply must be first. It also shows that the read setting leaves writes alone.
    ASSERT_TRUE(f.waitForSent(status("write", "DONE", "w")));
    EXPECT_EQ(f.delegate->sent.front(), status("read", "ENOSYS", "r"));
}

TEST(KittyClipboardView, DroppedCapabilitiesAnswerEnosys) {
    ClipboardView f;
    // Leaves a write open, so that the capabilities disappear in the middle of it.
    f.feed("\x1b[?5522h" + osc("type=write:id=open"));
    f.settleFeed();
    f.delegate->capabilities = {};
    f.view->refreshKittyClipboardCapabilities();
    // The open write is ended by the refresh itself, before the program sends anything more.
    ASSERT_TRUE(f.waitForSent(status("write", "ENOSYS", "open")));
    f.feed(osc("type=read:id=r", KittyClipboardBase64Decoder::encode(".")));
    f.feed(osc("type=write:id=w"));
    ASSERT_TRUE(f.waitForSent(status("write", "ENOSYS", "w")));
    // Comparing the whole list also proves that no request was answered twice.
    EXPECT_EQ(f.delegate->sent, (std::vector<std::string>{status("write", "ENOSYS", "open"),
                                                          status("read", "ENOSYS", "r"),
                                                          status("write", "ENOSYS", "w")}));
    // Paste events went off with them: a paste is text again.
    f.delegate->sent.clear();
    QGuiApplication::clipboard()->setText("plain");
    f.view->input().controller().clipboard().paste();
    ASSERT_TRUE(f.processUntil([&] { return !f.delegate->sent.empty(); }));
    EXPECT_EQ(f.delegate->sent.front(), "plain");
}

TEST(KittyClipboardView, OneByteOverSixtyFourMebibytesIsEfbig) {
    ClipboardView f;
    const std::string head = "type=wdata:mime=" + KittyClipboardBase64Decoder::encode("image/png");
    std::string chunks = osc("type=write:id=big");
    // 3 MiB divides evenly by 3, so its base64 form is exactly 4 MiB with no padding.
    const std::string piece = KittyClipboardBase64Decoder::encode(std::string(3 << 20, 'x'));
    for (int i = 0; i < 21; ++i)
        chunks += osc(head, piece);
    chunks += osc(head, KittyClipboardBase64Decoder::encode(std::string(1 << 20, 'y')));
    // The pieces before this add up to 21 * 3 + 1 = 64 MiB exactly, so this single byte is the one
    // that crosses the limit.
    chunks += osc(head, KittyClipboardBase64Decoder::encode("z")) + osc("type=wdata");
    f.feed(chunks);
    ASSERT_TRUE(f.waitForSent(status("write", "EFBIG", "big"), 60'000));
    // The failed write is reported once; the closing wdata gets no reply of its own.
    EXPECT_EQ(f.delegate->sent.size(), 1u);
}

}  // namespace
}  // namespace tervix
