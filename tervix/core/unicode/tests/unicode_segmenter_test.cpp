/*
 * Tests cluster segmentation in two ways. The first parses the Unicode break test file installed
 * on the system and compares the boundary decision for each scalar, skipping itself when the file
 * is absent or of another Unicode version than the tables. The second needs no file and checks
 * cluster counts for a short list of sequences.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tervix/core/unicode/grapheme_segmenter.h"
#include "tervix/core/unicode/unicode_tables.h"

namespace tervix {
namespace {

constexpr const char* kTestFile = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";

struct BreakCase {
    int line = 0;
    std::vector<std::uint32_t> scalars;
    std::vector<bool> startsCluster;  // one per scalar
};

// The lines of the Unicode test file: hex scalars with "÷" (boundary) or
// "×" (none) before and after each.
std::vector<BreakCase> readCases(std::ifstream& in) {
    std::vector<BreakCase> cases;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Cuts the trailing comment; without a '#', find returns npos and the whole line is kept.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        BreakCase c;
        c.line = number;
        bool boundary = false;
        std::string word;
        while (words >> word) {
            // The two marks are compared as their UTF-8 bytes, C3 B7 for the boundary and C3 97
            // for none.
            if (word == "\xC3\xB7") {
                boundary = true;
            } else if (word == "\xC3\x97") {
                boundary = false;
            } else {
                c.scalars.push_back(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16)));
                // Records the mark read just before this scalar. "÷ 0020 × 0308 ÷" gives the
                // scalars 0x20 and 0x308 with true and false; the closing mark has no scalar after
                // it and is dropped.
                c.startsCluster.push_back(boundary);
            }
        }
        // Lines holding only a comment, or nothing, produce no case.
        if (!c.scalars.empty()) cases.push_back(std::move(c));
    }
    return cases;
}

TEST(UnicodeSegmenter, ConformsToGraphemeBreakTest) {
    std::ifstream in(kTestFile);
    if (!in) GTEST_SKIP() << kTestFile << " is missing: install the unicode-data package";
    std::string first;
    std::getline(in, first);
    const std::string version = UnicodeWidthData::unicodeVersion;
    if (first.find("GraphemeBreakTest-" + version) == std::string::npos) {
        GTEST_SKIP() << kTestFile << " (" << first << ") is not of Unicode " << version
                     << ", the version of the generated tables";
    }
    const std::vector<BreakCase> cases = readCases(in);
    // Guards against a file that parses to almost nothing, which would let the loop below pass
    // without testing much.
    ASSERT_GT(cases.size(), 500u);
    for (const BreakCase& c : cases) {
        // A fresh segmenter for each case, so that no state carries over from the line before.
        GraphemeSegmenter segmenter;
        std::vector<bool> got;
        for (const std::uint32_t s : c.scalars)
            got.push_back(segmenter.startsCluster(s));
        EXPECT_EQ(got, c.startsCluster) << "line " << c.line + 1;
    }
}

TEST(UnicodeSegmenter, ClusterCounts) {
    struct Case {
        std::vector<std::uint32_t> scalars;
        std::size_t clusters;
    };
    const std::vector<Case> cases = {
        {{}, 0},
        {{0x65, 0x301}, 1},
        {{0x65, 0x66}, 2},
        {{0x1F469, 0x200D, 0x1F4BB}, 1},
        {{0x1F1E9, 0x1F1EA, 0x1F1E9}, 2},
        {{0x1100, 0x1161, 0x11A8}, 1},
        {{0x11A8, 0x1100}, 2},
        {{0x0D, 0x0A}, 1},
        {{0x0A, 0x0D}, 2},
        {{0x0600, 0x31}, 1},
        // Without the conjunct rule of later versions, a consonant after a
        // virama starts a cluster; the print path adds that rule itself.
        {{0x0915, 0x094D, 0x0937}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GraphemeSegmenter::clusterCount(c.scalars), c.clusters) << c.scalars.size();
    // These two rely on positions in the list above: index 1 is a letter with a combining mark,
    // index 0 the empty text, which counts 0 clusters and so is not a single one.
    EXPECT_TRUE(GraphemeSegmenter::isSingleCluster(cases[1].scalars));
    EXPECT_FALSE(GraphemeSegmenter::isSingleCluster(cases[0].scalars));
}

}  // namespace
}  // namespace tervix
