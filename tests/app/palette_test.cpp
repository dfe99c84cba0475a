// The palette against a reference model written independently from the signal
// description: the wave and the emphasis as phase windows, and the subcarrier's
// sine and cosine as exact values of multiples of 30 degrees.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/palette.h"

namespace {

const double R3 = 0.86602540378443864676; // sqrt(3) / 2
const double COS30[12] = {1, R3, 0.5, 0, -0.5, -R3, -1, -R3, -0.5, 0, 0.5, R3};
const double SIN30[12] = {0, 0.5, R3, 1, R3, 0.5, 0, -0.5, -R3, -1, -R3, -0.5};

// True when phase j lies in the 6-phase window that starts at `start`.
bool in_window(int j, int start) { return (j - start + 12) % 12 < 6; }

uint32_t to_byte(double x) {
    if (x <= 0) return 0;
    double y = 255.95 * std::exp(1.1 * std::log(x));
    return y > 255 ? 255 : (uint32_t)y;
}

uint32_t reference_colour(int emphasis, int colour) {
    static const double lo_level[4] = {0.350, 0.518, 0.962, 1.550};
    static const double hi_level[4] = {1.094, 1.506, 1.962, 1.962};
    const double black = 0.518, white = 1.962;
    int hue = colour % 16, luma = colour / 16 % 4;
    double lo = lo_level[luma], hi = hi_level[luma];
    if (hue == 0) lo = hi;
    if (hue == 13) hi = lo;
    if (hue >= 14) lo = hi = black;
    // The wave is high in the six phases starting where hue + 8 + j wraps to 0.
    int high_start = (12 - (hue + 8) % 12) % 12;
    // Emphasis windows: red from phase 4, green from phase 0, blue from phase 8.
    const int emph_start[3] = {4, 0, 8};
    double yiq[3] = {0, 0, 0};
    for (int j = 0; j < 12; j++) {
        double s = in_window(j, high_start) ? hi : lo;
        bool dim = false;
        for (int b = 0; b < 3; b++)
            if ((emphasis >> b & 1) && in_window(j, emph_start[b])) dim = true;
        if (dim) s *= 0.746;
        double v = (s - black) / (white - black) / 12;
        yiq[0] += v;
        yiq[1] += v * COS30[j];
        yiq[2] += v * SIN30[j];
    }
    static const double m[3][3] = {{1, 0.946882, 0.623557},
                                   {1, -0.274788, -0.635691},
                                   {1, -1.108545, 1.709007}};
    uint32_t rgb = 0;
    for (int k = 0; k < 3; k++)
        rgb = rgb << 8 | to_byte(m[k][0] * yiq[0] + m[k][1] * yiq[1] + m[k][2] * yiq[2]);
    return rgb;
}

TEST(Palette, EveryEntryMatchesTheReferenceModel) {
    uint32_t pal[NES_PALETTE_SIZE];
    nes_palette_build(pal);
    for (int e = 0; e < 8; e++)
        for (int c = 0; c < 64; c++)
            EXPECT_EQ(pal[e * 64 + c], reference_colour(e, c)) << "emphasis " << e << " colour " << c;
}

TEST(Palette, PlainPaletteMatchesPublishedTable) {
    // Emphasis 0, colours $00-$3F, as computed offline from the same model.
    static const uint32_t plain[64] = {
        0x5D5D5D, 0x02215B, 0x151470, 0x2B096D, 0x3F0455, 0x4A062E, 0x490D06, 0x3B1900,
        0x262700, 0x103300, 0x003800, 0x00370D, 0x002E36, 0x000000, 0x000000, 0x000000,
        0xA8A8A8, 0x2554A6, 0x4240C3, 0x6231BF, 0x7E299D, 0x8E2B66, 0x8C372C, 0x794901,
        0x5B5C00, 0x3A6D00, 0x217507, 0x137337, 0x156672, 0x000000, 0x000000, 0x000000,
        0xFFFFFF, 0x73A6FD, 0x9291FF, 0xB580FF, 0xD477F4, 0xE47ABA, 0xE2867A, 0xCE9A48,
        0xAEAF2D, 0x8BC130, 0x6ECA50, 0x5EC787, 0x60BAC6, 0x454545, 0x000000, 0x000000,
        0xFFFFFF, 0xC4DAFE, 0xD2D1FF, 0xE1CAFF, 0xEDC6FB, 0xF4C7E2, 0xF3CDC8, 0xEBD5B1,
        0xDDDEA5, 0xCFE5A7, 0xC2E9B5, 0xBBE8CD, 0xBCE3E8, 0xB0B0B0, 0x000000, 0x000000};
    uint32_t pal[NES_PALETTE_SIZE];
    nes_palette_build(pal);
    for (int c = 0; c < 64; c++) EXPECT_EQ(pal[c], plain[c]) << "colour " << c;
}

TEST(Palette, SampleEntries) {
    uint32_t pal[NES_PALETTE_SIZE];
    nes_palette_build(pal);
    struct { int index; uint32_t rgb; } cases[] = {
        {0x00, 0x5D5D5D}, {0x01, 0x02215B}, {0x10, 0xA8A8A8}, {0x16, 0x8C372C},
        {0x21, 0x73A6FD}, {0x2A, 0x6ECA50}, {0x3D, 0xB0B0B0}, {0x20, 0xFFFFFF},
        {0x30, 0xFFFFFF}, {0x0D, 0x000000}, {0x0E, 0x000000}, {0x0F, 0x000000},
        {0x1D, 0x000000}, {64 + 0x20, 0xF1C2BC}, {7 * 64 + 0x20, 0xA0A0A0},
    };
    for (auto &c : cases) EXPECT_EQ(pal[c.index], c.rgb) << "index " << c.index;
}

TEST(Palette, BlackHuesOnlyTintedUnderBlueEmphasisAlone) {
    uint32_t pal[NES_PALETTE_SIZE];
    nes_palette_build(pal);
    for (int e = 0; e < 8; e++)
        for (int luma = 0; luma < 4; luma++)
            for (int hue = 14; hue <= 15; hue++)
                EXPECT_EQ(pal[e * 64 + luma * 16 + hue], e == 4 ? 0x000002u : 0u)
                    << "emphasis " << e << " colour " << luma * 16 + hue;
}

TEST(Palette, GreysStayGreyWithoutEmphasisOrWithAllThree) {
    uint32_t pal[NES_PALETTE_SIZE];
    nes_palette_build(pal);
    for (int e : {0, 7})
        for (int luma = 0; luma < 4; luma++)
            for (int hue : {0, 13}) {
                uint32_t p = pal[e * 64 + luma * 16 + hue];
                EXPECT_EQ(p >> 16, (p >> 8) & 0xFF);
                EXPECT_EQ(p >> 16, p & 0xFF);
            }
}

TEST(Palette, TopByteZeroAndBuildsAreIdentical) {
    uint32_t a[NES_PALETTE_SIZE], b[NES_PALETTE_SIZE];
    memset(b, 0xAB, sizeof b);
    nes_palette_build(a);
    nes_palette_build(b);
    EXPECT_EQ(memcmp(a, b, sizeof a), 0);
    // FNV-1a 64 over the table as little-endian words, from an offline computation.
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint32_t w : a) {
        EXPECT_EQ(w >> 24, 0u);
        for (int k = 0; k < 4; k++) h = (h ^ (w >> (8 * k) & 0xFF)) * 0x100000001b3ull;
    }
    EXPECT_EQ(h, 0x9ec018fad4d2dc92ull);
}

} // namespace
