// Black or white text on a coloured button.
#include "pm/window/contrast.h"

#include <gtest/gtest.h>

namespace {

TEST(Contrast, LuminanceAndRatioFollowTheirDefinition) {
    EXPECT_DOUBLE_EQ(PmRelativeLuminance(0x000000), 0.0);
    EXPECT_DOUBLE_EQ(PmRelativeLuminance(0xFFFFFF), 1.0);
    // Green weighs most, blue least; the channels are read from their own bytes.
    EXPECT_NEAR(PmRelativeLuminance(0x00FF00), 0.7152, 1e-9);
    EXPECT_NEAR(PmRelativeLuminance(0x0000FF), 0.0722, 1e-9);
    EXPECT_NEAR(PmRelativeLuminance(0xFF0000), 0.2126, 1e-9);
    // Mid grey, past the linear toe of the curve: 0.2159, not 0.5.
    EXPECT_NEAR(PmRelativeLuminance(0x808080), 0.2159, 1e-4);
    // A byte above the colour is no channel.
    EXPECT_DOUBLE_EQ(PmRelativeLuminance(0xFF000000u), 0.0);
    EXPECT_DOUBLE_EQ(PmContrastRatio(0x000000, 0xFFFFFF), 21.0);
    EXPECT_DOUBLE_EQ(PmContrastRatio(0xFFFFFF, 0x000000), 21.0);
    EXPECT_DOUBLE_EQ(PmContrastRatio(0x3366CC, 0x3366CC), 1.0);
}

TEST(Contrast, TextIsWhicheverOfBlackAndWhiteReadsBetter) {
    // clang-format off
    static const struct {
        const char* name;
        unsigned background, text;
    } cases[] = {
        {"the main window's cyan", 0x00FFFF, 0x000000},
        {"its yellow", 0xFFFF00, 0x000000},
        {"its red: black reads 5.25:1, white only 4.0:1", 0xFF0000, 0x000000},
        {"green", 0x00FF00, 0x000000},
        {"blue", 0x0000FF, 0xFFFFFF},
        {"a dark palette's button", 0x353535, 0xFFFFFF},
        {"a light palette's button", 0xEFEFEF, 0x000000},
        {"dark red", 0x800000, 0xFFFFFF},
        // The two read alike at luminance 0.179, between these greys.
        {"the last grey white reads better on", 0x757575, 0xFFFFFF},
        {"the first grey black reads better on", 0x767676, 0x000000},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PmReadableTextOn(c.background), c.text);
        // Whatever the background, the choice reads at least 4.5:1.
        EXPECT_GE(PmContrastRatio(PmReadableTextOn(c.background), c.background), 4.5);
    }
    for (unsigned grey = 0; grey <= 0xFF; ++grey) {
        unsigned rgb = grey * 0x010101u;
        EXPECT_GE(PmContrastRatio(PmReadableTextOn(rgb), rgb), 4.5) << std::hex << rgb;
    }
}

}  // namespace
