// The pairing address is sent unescaped, and its QR code is a standard one
// at level M.
#include "app/core/server/pairing_code.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(PairingCode, AddressIsAppendedByteForByte) {
    EXPECT_EQ(pairingURL("studio.tail1.ts.net"), "orvane://connect?address=studio.tail1.ts.net");
    EXPECT_EQ(pairingURL("a b&c=d#e%20"), "orvane://connect?address=a b&c=d#e%20");
}

TEST(PairingCode, OneCellPerModuleWithFinderPatterns) {
    auto code = qrCode(pairingURL("studio.tail1.ts.net"));
    ASSERT_TRUE(code);
    // 45 bytes at level M need version 4: 33 modules a side.
    EXPECT_EQ(code->width, 33);
    EXPECT_EQ(code->dark.size(), 33u * 33u);
    // The three finder patterns: dark corners, a light ring, a dark centre.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{26, 0}, std::pair{0, 26}}) {
        EXPECT_TRUE(code->at(x, y));
        EXPECT_FALSE(code->at(x + 1, y + 1));
        EXPECT_TRUE(code->at(x + 3, y + 3));
    }
    EXPECT_FALSE(qrCode(""));
}

}  // namespace
}  // namespace app
