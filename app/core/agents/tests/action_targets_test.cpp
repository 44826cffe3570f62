// Positions as agents write them, and font sizes as the configuration file
// holds them whatever the person's locale.
#include <clocale>

#include <gtest/gtest.h>

#include "app/core/agents/action_targets.h"

namespace app {
namespace {

TEST(ActionTargets, PositionsAreDecimalIntegersWithAnOptionalSign) {
    const std::pair<const char*, std::optional<long long>> cases[] = {
        {"2", 2},
        {"+2", 2},
        {"-2", -2},
        {"007", 7},
        {"9223372036854775807", 9223372036854775807LL},
        {"", std::nullopt},
        {"+", std::nullopt},
        {" 2", std::nullopt},
        {"2 ", std::nullopt},
        {"2.0", std::nullopt},
        {"0x2", std::nullopt},
        {"\xD9\xA2", std::nullopt},  // Arabic-Indic two
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(decimalInteger(text), value) << text;
}

TEST(ActionTargets, FontSizesStepWithinTheirRangeInTheCLocale) {
    EXPECT_EQ(steppedFontSize(std::nullopt, 1.0), 14);
    EXPECT_EQ(steppedFontSize(20, std::nullopt), 13);
    EXPECT_EQ(steppedFontSize(72, 1.0), 72);
    EXPECT_EQ(steppedFontSize(6.5, -1.0), 6);

    // A decimal comma in the person's locale never reaches the file.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_FAIL() << "de_DE.UTF-8 is missing: run scripts/install-deps";
    EXPECT_EQ(fontSizeText(13.5), "13.5");
    EXPECT_EQ(fontSizeText(14), "14");
    EXPECT_EQ(fontSizeText(0.55), "0.55");
    std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
}  // namespace app
