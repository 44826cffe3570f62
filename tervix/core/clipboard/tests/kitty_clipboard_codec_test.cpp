// The kitty clipboard protocol's values and bytes: the streaming Base64
// decoder, the MIME type rule, the write transaction, the grants, request
// metadata and the reply packets.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/base64.h"
#include "tervix/core/clipboard/kitty_clipboard_base64_decoder.h"
#include "tervix/core/clipboard/kitty_clipboard_grants.h"
#include "tervix/core/clipboard/kitty_clipboard_mime.h"
#include "tervix/core/clipboard/kitty_clipboard_packets.h"
#include "tervix/core/clipboard/kitty_clipboard_write_transaction.h"

namespace tervix {
namespace {

using Failure = KittyClipboardBase64Decoder::Failure;
using Status = KittyClipboardStatus;

// Borrows the text without copying. A temporary such as the result of b64 lives only to the end of
// the full expression, so the span must be used up within the same call.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string textOf(const KittyClipboardBytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(KittyClipboardBase64, ChunksDecodeAsOneStream) {
    struct Case {
        std::vector<std::string> chunks;
        std::optional<std::string> decoded;  // none: invalidEncoding
    };
    // Padding ends a quartet, not the stream, which is why two padded groups in a row decode to
    // "aa". In "YR==" the R is 17, binary 010001, and its last four bits belong to no byte, so
    // they must be zero; Q is 16, binary 010000, and passes. With one "=" the last two bits count:
    // I (001000) passes, J (001001) does not.
    const std::vector<Case> cases = {
        {{"YQ=="}, "a"},
        {{"YWJj"}, "abc"},
        {{"YQ", "=="}, "a"},
        {{"YQ=", "="}, "a"},
        {{"YQ==YQ=="}, "aa"},
        {{"YW", "Jj", "ZA=="}, "abcd"},
        {{"Y==="}, std::nullopt},
        {{"="}, std::nullopt},
        {{"YR=="}, std::nullopt},  // discarded bits not zero
        {{"YWI="}, "ab"},
        {{"YWJ="}, std::nullopt},
        {{"YQ=a"}, std::nullopt},
        {{"YW Jj"}, std::nullopt},
        {{"YW\nJj"}, std::nullopt},
        {{"YW-_"}, std::nullopt},  // the URL-safe letters are not ours
    };
    for (const Case& c : cases) {
        KittyClipboardBase64Decoder decoder;
        std::optional<Failure> failure;
        // Stops at the first failure, so failure holds the result that decided the case, or none
        // after the last chunk.
        for (const auto& chunk : c.chunks) {
            failure = decoder.append(bytesOf(chunk), 1000);
            if (failure) break;
        }
        if (c.decoded) {
            EXPECT_FALSE(failure) << c.chunks.front();
            EXPECT_EQ(textOf(decoder.decoded), *c.decoded) << c.chunks.front();
        } else {
            EXPECT_EQ(failure, Failure::invalidEncoding) << c.chunks.front();
        }
    }
}

TEST(KittyClipboardBase64, WholeDecodeNeedsCompleteQuartetsAndKeepsTheLimit) {
    // Two letters are a legal start for a streaming append, which would wait for the rest, but a
    // whole decode has nothing more to wait for and refuses them.
    EXPECT_FALSE(KittyClipboardBase64Decoder::decode(bytesOf("YQ"), 100));
    EXPECT_EQ(KittyClipboardBase64Decoder::decode(bytesOf(""), 100), KittyClipboardBytes());
    // The limit is inclusive and counts decoded bytes: four letters give three bytes, which fit a
    // limit of 3 but not 2.
    EXPECT_EQ(KittyClipboardBase64Decoder::decode(bytesOf("YWJj"), 3), KittyClipboardBytes("abc"));
    EXPECT_FALSE(KittyClipboardBase64Decoder::decode(bytesOf("YWJj"), 2));
    KittyClipboardBase64Decoder decoder;
    // Eight letters would give six bytes. How much is kept on failure is left open, but it must
    // not pass the limit.
    EXPECT_EQ(decoder.append(bytesOf("YWJjZGVm"), 4), Failure::overLimit);
    EXPECT_LE(decoder.decoded.size(), 4u);
}

// Any split of any text decodes to what the project's own codec gives.
TEST(KittyClipboardBase64, AgreesWithTheProjectCodecAtEverySplit) {
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 39, so texts with and without padding come up.
        std::string bytes(random() % 40, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        const std::string text = base64::encode(bytes);
        EXPECT_EQ(KittyClipboardBase64Decoder::encode(bytes), text);
        // Empty text would make the modulo divide by zero. Otherwise the split is below the text's
        // size, so it may fall inside a quartet and the second chunk has at least one letter.
        const std::size_t split = text.empty() ? 0 : random() % text.size();
        KittyClipboardBase64Decoder decoder;
        EXPECT_FALSE(decoder.append(bytesOf(text).first(split), 1 << 20));
        EXPECT_FALSE(decoder.append(bytesOf(text).subspan(split), 1 << 20));
        // Zero means the stream ended on a quartet boundary, the same condition that commit
        // demands of each decoder.
        EXPECT_EQ(decoder.quartetCount, 0);
        EXPECT_EQ(textOf(decoder.decoded), bytes);
    }
}

TEST(KittyClipboardMime, Rule) {
    for (const char* valid : {"text/plain", "image/svg+xml", "a/b", "application/x.y^z_!#$&-"})
        EXPECT_TRUE(KittyClipboardMime::isValid(valid)) << valid;
    for (const char* invalid : {"text/plain;charset=utf-8", "text/", "/plain", "a/b/c", "ab",
                                "text plain", "text/pla in", "", "tëxt/plain"})
        EXPECT_FALSE(KittyClipboardMime::isValid(invalid)) << invalid;
    // The two leading characters plus 253 make 255, which is accepted; one more makes 256, which
    // is refused.
    EXPECT_TRUE(KittyClipboardMime::isValid("a/" + std::string(253, 'b')));
    EXPECT_FALSE(KittyClipboardMime::isValid("a/" + std::string(254, 'b')));
}

// Sets the limits before any data arrives. The defaults repeat those of the struct, so a change
// there must be made here too.
KittyClipboardWriteTransaction transaction(std::size_t byteLimit = 67'108'864,
                                           std::size_t representations = 256,
                                           std::size_t aliases = 256) {
    KittyClipboardWriteTransaction write;
    write.byteLimit = byteLimit;
    write.representationLimit = representations;
    write.aliasLimit = aliases;
    return write;
}

std::string b64(std::string_view text) {
    return KittyClipboardBase64Decoder::encode(text);
}

// The limit of 10 is shared: 6 bytes of text and 3 of image make 9, "j" fills it exactly, and "k"
// would be the eleventh byte. Each chunk is padded by itself, so this also relies on a decoder
// going on after padding.
TEST(KittyClipboardWriteTransaction, LimitIsOverAllRepresentationsAndRefusesThePassingChunk) {
    auto write = transaction(10);
    EXPECT_FALSE(write.append("text/plain", bytesOf(b64("abcdef"))));
    EXPECT_FALSE(write.append("image/png", bytesOf(b64("ghi"))));
    EXPECT_EQ(write.decodedBytes, 9u);
    EXPECT_FALSE(write.append("image/png", bytesOf(b64("j"))));
    EXPECT_EQ(write.append("image/png", bytesOf(b64("k"))), Status::efbig);
}

TEST(KittyClipboardWriteTransaction, RepresentationsArriveOneTypeAtATime) {
    auto write = transaction();
    EXPECT_FALSE(write.append("text/plain", bytesOf(b64("a"))));
    // Types compare in lower case, so this feeds the same decoder, while the first spelling is the
    // one kept for commit.
    EXPECT_FALSE(write.append("TEXT/PLAIN", bytesOf(b64("b"))));  // continues
    EXPECT_FALSE(write.append("image/png", bytesOf(b64("c"))));
    // The image data made another type active, so text/plain can no longer be resumed. The next
    // call fails earlier, at the MIME rule, because of its parameter.
    EXPECT_EQ(write.append("text/plain", bytesOf(b64("d"))), Status::einval);
    EXPECT_EQ(write.append("text/plain;x=y", bytesOf(b64("d"))), Status::einval);

    // Both refused calls returned before reaching a decoder, so the data taken earlier is still
    // complete and commits as "ab".
    auto content = write.commit();
    ASSERT_TRUE(content);
    ASSERT_EQ(content->representations.size(), 2u);
    EXPECT_EQ(content->representations[0].mimeType, "text/plain");
    EXPECT_EQ(textOf(content->representations[0].data), "ab");

    // Room for one type and no aliases. The second type is over the limit, yet naming the target
    // itself passes because it is skipped before aliases are counted.
    auto one = transaction(100, 1, 0);
    EXPECT_FALSE(one.append("text/plain", bytesOf(b64("a"))));
    EXPECT_EQ(one.append("image/png", bytesOf(b64("b"))), Status::efbig);
    EXPECT_FALSE(one.addAliases("text/plain", bytesOf(b64("text/plain"))));  // itself: ignored
    EXPECT_EQ(one.addAliases("text/plain", bytesOf(b64("text/x-a"))), Status::efbig);
}

TEST(KittyClipboardWriteTransaction, AliasesReplaceInPlaceAndNeedATargetAtCommit) {
    auto write = transaction();
    EXPECT_FALSE(write.append("text/plain", bytesOf(b64("hi"))));
    // Both words have the same lower-cased key, so the second replaces the first in slot 0 and its
    // spelling is the one kept. The image alias then makes two.
    EXPECT_FALSE(write.addAliases("text/plain", bytesOf(b64("text/html  TEXT/HTML\n"))));
    EXPECT_FALSE(write.addAliases("image/png", bytesOf(b64("image/x-png"))));
    EXPECT_EQ(write.aliases.size(), 2u);
    EXPECT_EQ(write.aliases[0], (KittyClipboardAlias{"TEXT/HTML", "text/plain"}));
    // A name that carries data cannot be an alias, nor an alias carry data.
    EXPECT_EQ(transaction().addAliases("text/plain", bytesOf(b64("bad"))), Status::einval);
    // Each clash runs on its own copy, so the write committed below is not touched by them.
    auto clash = write;
    EXPECT_EQ(clash.addAliases("image/png", bytesOf(b64("text/plain"))), Status::einval);
    auto clash2 = write;
    EXPECT_EQ(clash2.append("text/html", bytesOf(b64("x"))), Status::einval);
    EXPECT_EQ(transaction().addAliases("text/plain", bytesOf("YQ")), Status::einval);

    // The image/png alias was accepted although no such data had come, since the target could
    // still arrive. It never did, so commit drops that alias.
    auto content = write.commit();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->aliases, (std::vector<KittyClipboardAlias>{{"TEXT/HTML", "text/plain"}}));

    // Three letters leave a quartet open. append accepts that, as more may follow, but commit must
    // refuse it.
    auto open = transaction();
    EXPECT_FALSE(open.append("text/plain", bytesOf("YWJ")));
    EXPECT_FALSE(open.commit());
}

TEST(KittyClipboardWriteContent, FlattenedAddsOneRepresentationPerUsableAlias) {
    KittyClipboardWriteContent content;
    content.representations = {{"text/plain", KittyClipboardBytes("t")},
                               {"image/png", KittyClipboardBytes("p")}};
    // Only the second alias adds a copy. The first names a type already present, ignoring case,
    // and the third points at another alias, not at a representation.
    content.aliases = {
        {"TEXT/PLAIN", "image/png"}, {"text/x-a", "text/plain"}, {"text/x-b", "text/x-a"}};
    const auto flat = content.flattened();
    ASSERT_EQ(flat.size(), 3u);
    EXPECT_EQ(flat[2].mimeType, "text/x-a");
    EXPECT_EQ(textOf(flat[2].data), "t");
}

TEST(KittyClipboardGrants, HoldsThirtyTwoOldestOut) {
    KittyClipboardGrants grants;
    using D = KittyClipboardPermissionDirection;
    using L = KittyClipboardLocation;
    grants.add("", D::read, L::standard);
    EXPECT_EQ(grants.size(), 0u);
    // Fills all 32 places with p0 to p31. Adding p0 again does not make it newer, so p32 pushes
    // out p0 and p1 stays.
    for (int i = 0; i < 32; ++i)
        grants.add("p" + std::to_string(i), D::read, L::standard);
    grants.add("p0", D::read, L::standard);  // held: keeps its place
    grants.add("p32", D::read, L::standard);
    EXPECT_FALSE(grants.contains("p0", D::read, L::standard));
    EXPECT_TRUE(grants.contains("p1", D::read, L::standard));
    EXPECT_TRUE(grants.contains("p32", D::read, L::standard));
    // A grant holds only for the direction and location it was given for; the same password does
    // not carry over to writing or to the primary clipboard.
    EXPECT_FALSE(grants.contains("p1", D::write, L::standard));
    EXPECT_FALSE(grants.contains("p1", D::read, L::primary));
}

TEST(KittyClipboardMetadata, Grammar) {
    using Kind = KittyClipboardMetadata::ParseResult::Kind;
    using Op = KittyClipboardOperation;
    struct Case {
        std::string metadata;
        Kind kind;
        Op operation = Op::read;
    };
    // A missing or unknown type word is a syntax error, while a bad value elsewhere is
    // invalidValue and still reports the operation. Unknown keys are ignored and a repeated type
    // takes the last value. The unpadded mime value has 14 letters, which is not a whole number of
    // quartets.
    const std::vector<Case> cases = {
        {"type=read", Kind::valid},
        {"type=read:", Kind::invalidValue},
        {":type=read", Kind::invalidValue},
        {"type=read::id=x", Kind::invalidValue},
        {"loc=primary", Kind::invalidSyntax},
        {"type=Read", Kind::invalidSyntax},
        {"TYPE=read", Kind::invalidSyntax},
        {"", Kind::invalidSyntax},
        {"type=read:loc=Primary", Kind::invalidValue},
        {"type=read:loc=", Kind::valid},
        {"type=read:type=write", Kind::valid, Op::write},
        {"type=walias:foo=bar", Kind::valid, Op::walias},
        {"type=wdata:mime=" + b64("text/plain"), Kind::valid, Op::wdata},
        {"type=wdata:mime=dGV4dC9wbGFpbg", Kind::invalidValue, Op::wdata},
        {"type=write:name=" + b64("\xff\xfe"), Kind::invalidValue, Op::write},
        {"type=write:pw=" + b64(std::string(4097, 'x')), Kind::invalidValue, Op::write},
    };
    for (const Case& c : cases) {
        const auto result = KittyClipboardMetadata::parse(bytesOf(c.metadata));
        EXPECT_EQ(result.kind, c.kind) << c.metadata;
        // With invalid syntax no operation is expected, so the one in the result is not compared.
        if (result.kind != Kind::invalidSyntax) {
            EXPECT_EQ(result.metadata.operation, c.operation) << c.metadata;
        }
    }
    // The space and the slash are dropped from the id, leaving "abc".
    const auto full = KittyClipboardMetadata::parse(
        bytesOf("type=read:loc=primary:id=a b/c:pw=" + b64("s3cret") + ":name=" + b64("vim")));
    ASSERT_EQ(full.kind, Kind::valid);
    EXPECT_EQ(full.metadata.location, KittyClipboardLocation::primary);
    EXPECT_EQ(full.metadata.id, "abc");
    EXPECT_EQ(full.metadata.password, "s3cret");  // its "=" belong to the value
    EXPECT_EQ(full.metadata.name, "vim");
    const std::string longId(600, 'x');
    EXPECT_EQ(KittyClipboardMetadata::sanitizedID(bytesOf(longId)).size(), 512u);
    // The id is echoed in replies, where ":" parts the fields, ";" starts the payload and ESC
    // begins the terminator, so none of these may survive.
    EXPECT_EQ(KittyClipboardMetadata::sanitizedID(bytesOf("a\x1b]\\;:=+-._z")), "a+-._z");
}

TEST(KittyClipboardPackets, Replies) {
    const auto text = [](const std::vector<std::uint8_t>& bytes) {
        return std::string(bytes.begin(), bytes.end());
    };
    using Op = KittyClipboardOperation;
    EXPECT_EQ(text(KittyClipboardPackets::encodePacket(Op::write, Status::eperm, "w1")),
              "\x1b]5522;type=write:status=EPERM:id=w1\x1b\\");
    EXPECT_EQ(text(KittyClipboardPackets::encodePacket(Op::read, Status::done, "")),
              "\x1b]5522;type=read:status=DONE\x1b\\");
    // The location and password appear only in the opening OK packet, while the id is repeated in
    // all three. The types travel as one list, joined by spaces and ended by a newline before
    // encoding.
    EXPECT_EQ(text(KittyClipboardPackets::encodeMimeList({"text/plain", "image/png"},
                                                         KittyClipboardLocation::primary, "7",
                                                         std::string_view("tok"))),
              "\x1b]5522;type=read:status=OK:loc=primary:id=7:pw=" + b64("tok") + "\x1b\\" +
                  "\x1b]5522;type=read:status=DATA:id=7:mime=Lg==;" +
                  b64("text/plain image/png\n") + "\x1b\\" +
                  "\x1b]5522;type=read:status=DONE:id=7\x1b\\");
    // With no types the DATA packet is still sent, with nothing after its semicolon, so the OK,
    // DATA, DONE order holds.
    EXPECT_EQ(text(KittyClipboardPackets::encodeMimeList({}, std::nullopt, "", std::nullopt)),
              "\x1b]5522;type=read:status=OK\x1b\\\x1b]5522;type=read:status=DATA:mime=Lg==;"
              "\x1b\\\x1b]5522;type=read:status=DONE\x1b\\");

    std::string data(10'000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i);
    const std::string reply = text(
        KittyClipboardPackets::encodeReadSuccess("r", {{"image/png", KittyClipboardBytes(data)}}));
    std::vector<std::string> packets;
    // Cuts the reply at each terminator and drops it. A packet's opening ESC is followed by "]",
    // so it cannot be taken for one.
    for (std::size_t at = 0; at < reply.size();) {
        const auto end = reply.find("\x1b\\", at);
        packets.push_back(reply.substr(at, end - at));
        at = end + 2;
    }
    // One OK, three DATA and one DONE. The 10,000 bytes split as 4,096 + 4,096 + 1,808, which is
    // where the size checked for the last DATA packet comes from.
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_EQ(packets[0], "\x1b]5522;type=read:status=OK:id=r");
    std::string joined;
    const std::string head = "\x1b]5522;type=read:status=DATA:id=r:mime=" + b64("image/png") + ";";
    for (int i = 1; i <= 3; ++i) {
        // Searching backwards from position 0 can match only there, which makes this a prefix
        // test. Each payload is then decoded by itself, so each packet must carry complete Base64.
        ASSERT_EQ(packets[i].rfind(head, 0), 0u);
        joined += base64::decode(packets[i].substr(head.size())).value();
    }
    EXPECT_EQ(joined, data);
    EXPECT_EQ(base64::decode(packets[3].substr(head.size())).value().size(), 1808u);
    EXPECT_EQ(packets[4], "\x1b]5522;type=read:status=DONE:id=r");
}

}  // namespace
}  // namespace tervix
