// contrast.h: the text colour for a coloured background, for pm/ and its tests.
#pragma once

// The relative luminance of an sRGB colour 0x00RRGGBB, 0 (black) to 1 (white), as
// WCAG defines it.
double PmRelativeLuminance(unsigned rgb);
// The contrast ratio of two colours, 1 to 21, the lighter over the darker.
double PmContrastRatio(unsigned rgbA, unsigned rgbB);
// Black (0x000000) or white (0xFFFFFF), whichever stands out more from the
// background; one of the two always reaches 4.5:1.
unsigned PmReadableTextOn(unsigned rgbBackground);
