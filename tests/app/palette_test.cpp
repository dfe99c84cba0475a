// The palette against values computed offline from the signal description:
// the plain colours, samples under emphasis, a digest of the whole table, and
// the properties of the greys and blacks.
#include <gtest/gtest.h>

#include <cstring>

#include "app/palette.h"
#include "core/digest.h"

namespace {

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

TEST(Palette, EmphasisSamples) {
    uint32_t pal[NES_PALETTE_SIZE];
    nes_palette_build(pal);
    // White under red emphasis, and under all three.
    EXPECT_EQ(pal[1 * 64 + 0x20], 0xF1C2BCu);
    EXPECT_EQ(pal[7 * 64 + 0x20], 0xA0A0A0u);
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
    for (uint32_t w : a) EXPECT_EQ(w >> 24, 0u);
    // FNV-1a 64 over the whole table as little-endian words, from an offline
    // computation of the signal model: every entry of every emphasis.
    EXPECT_EQ(digest_fnv1a64(a, sizeof a), 0x9ec018fad4d2dc92ull);
}

} // namespace
