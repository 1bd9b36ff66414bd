// contrast.cpp: black or white text, whichever a coloured button's background
// lets be read, whatever the palette gives other buttons.
#include "contrast.h"

#include <cmath>

namespace {

double Linear(unsigned channel) {
    double c = double(channel & 0xFFu) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double PmRelativeLuminance(unsigned rgb) {
    return 0.2126 * Linear(rgb >> 16) + 0.7152 * Linear(rgb >> 8) + 0.0722 * Linear(rgb);
}

double PmContrastRatio(unsigned rgbA, unsigned rgbB) {
    double a = PmRelativeLuminance(rgbA), b = PmRelativeLuminance(rgbB);
    double hi = a > b ? a : b, lo = a > b ? b : a;
    return (hi + 0.05) / (lo + 0.05);
}

unsigned PmReadableTextOn(unsigned rgbBackground) {
    const unsigned black = 0x000000u, white = 0xFFFFFFu;
    return PmContrastRatio(black, rgbBackground) >= PmContrastRatio(white, rgbBackground) ? black : white;
}
