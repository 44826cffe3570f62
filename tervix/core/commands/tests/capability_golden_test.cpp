// Every XTGETTCAP reply, byte for byte, against the golden file that
// scripts/generate-capability-golden writes from its own transcription of
// the capability list.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tervix/core/commands/capability_table.h"
#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::TerminalFixture;

struct GoldenReply {
    std::string name;
    std::string reply;
};

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Key -> expected reply.
std::map<std::string, GoldenReply> readGolden() {
    // The fixture is found through the source directory the build names, not
    // __FILE__, which a compiler cache may have rewritten to a relative path.
    const auto path = std::filesystem::path(TERVIX_CORE_TEST_FIXTURES) / "xtgettcap_replies.golden";
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::map<std::string, GoldenReply> golden;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, key, reply;
        fields >> name >> key >> reply;
        golden[key] = {name, unescape(reply)};
    }
    return golden;
}

std::string hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

TEST(CapabilityGolden, TableHoldsExactlyTheGoldenCapabilities) {
    const auto golden = readGolden();
    ASSERT_EQ(golden.size(), 271u);
    const auto& table = TervixTerminfo::xtgettcapReplies();
    EXPECT_EQ(table.size(), golden.size());
    for (const auto& [key, reply] : table)
        EXPECT_TRUE(golden.count(key)) << "not in the golden file: " << key;
}

TEST(CapabilityGolden, EveryCapabilityIsAnsweredAsTheGoldenFileSays) {
    TerminalFixture f;
    for (const auto& [key, expected] : readGolden()) {
        f.host->replies.clear();
        f.feed("\x1bP+q" + key + "\x1b\\");
        ASSERT_EQ(f.host->replies.size(), 1u) << expected.name;
        EXPECT_EQ(f.host->replies[0], expected.reply)
            << expected.name << ": got " << hex(f.host->replies[0]) << ", want "
            << hex(expected.reply);
    }
}

TEST(CapabilityGolden, OneRequestForEveryNameGetsSevenBitRepliesInOrder) {
    // Every capability in one request, in lower-case hex, ended by the 8-bit
    // ST after S8C1T: the replies come in request order and keep their
    // stored 7-bit introducers.
    const auto golden = readGolden();
    std::string request;
    std::vector<std::string> expected;
    for (const auto& [key, reply] : golden) {
        if (!request.empty()) request += ';';
        for (char c : key)
            request += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        expected.push_back(reply.reply);
    }
    TerminalFixture f;
    f.feed("\x1b G\x1bP+q" + request + "\x9c");
    EXPECT_EQ(f.host->replies, expected);
}

}  // namespace
}  // namespace tervix
