// Glazefold colour ramps against known vectors: full ramps of both layers,
// the blue band of the background, targets, emphasis scaling, softening and
// the clamp of near-black shadows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/palette.h"
#include "enhance/remaster_ramps.h"

namespace {

// Compares remaster_ramp, the global table that build_ramps() fills, with fixed colours by layer,
// emphasis, colour and shade. Each ramp has thirteen shades with the base at 6; layer 0 is for
// sprites, 1 for the background. Each test that reads the table builds it first, so the tests do
// not depend on their order.
struct ramp_case {
    const char *what;
    int layer, emphasis, colour, first_shade;
    std::vector<uint32_t> rgb;   // shades from first_shade on, alpha omitted
};

std::string hex(uint32_t v) {
    char s[16];
    snprintf(s, sizeof s, "%08X", v);
    return s;
}

TEST(RemasterRamps, MatchTheKnownVectors) {
    // Both ramps of $11 share 0x2F7BD8 at shade 6 and part on either side of it, which ties the
    // blue band to the background layer alone.
    const ramp_case cases[] = {
        {"sprite $16", 0, 0, 0x16, 0,
         {0x38130D, 0x481A13, 0x582119, 0x6A281F, 0x7B3025, 0x8D3829, 0xA0402C, 0xB0563D, 0xC06B4E, 0xD08161,
          0xE09674, 0xEFAC89, 0xFFC29E}},
        {"background $00 (own target)", 1, 0, 0x00, 0,
         {0x24160C, 0x2D2118, 0x362C24, 0x3F3731, 0x49433D, 0x544E49, 0x605A54, 0x726C66, 0x847F79, 0x97928C,
          0xAAA5A0, 0xBEB9B4, 0xD2CDC9}},
        {"background $11 (blue band)", 1, 0, 0x11, 0,
         {0x0F2B7C, 0x13388B, 0x18459A, 0x1E52A9, 0x2360B9, 0x296DC8, 0x2F7BD8, 0x2C8EE4, 0x2BA2F0, 0x2FB5FA,
          0x4AC7FF, 0x71D8FF, 0x98E6FF}},
        {"sprite $11 (no band)", 0, 0, 0x11, 0,
         {0x1F3361, 0x263D73, 0x2C4886, 0x2F549A, 0x3161AE, 0x316EC3, 0x2F7BD8, 0x3C8DE2, 0x4C9EED, 0x5DB0F7,
          0x71C1FF, 0x91D1FF, 0xB1E0FF}},
        {"sprite $0F shadows clamp", 0, 0, 0x0F, 0, {0x000000, 0x000000, 0x000000, 0x000102}},
        {"sprite $20 base is its target", 0, 0, 0x20, 6, {0xF8F8F4}},
        {"sprite $00 base ignores the background target", 0, 0, 0x00, 6, {0x5E5E68}},
        {"emphasis 1 scales the target of $20", 0, 1, 0x20, 6, {0xEABCB4}},
        {"$04 without target is softened", 0, 0, 0x04, 6, {0x3D0950}},
        {"$04 softened on the background too", 1, 0, 0x04, 6, {0x3D0950}},
    };
    build_ramps();
    for (const ramp_case &c : cases) {
        for (size_t k = 0; k < c.rgb.size(); k++) {
            int shade = c.first_shade + (int)k;
            EXPECT_EQ(hex(remaster_ramp[c.layer][c.emphasis][c.colour][shade]), hex(0xFF000000u | c.rgb[k]))
                << c.what << ", shade " << shade;
        }
    }
}

// The console colours the emphasis and softening rows start from.
TEST(RemasterRamps, ConsoleColoursBehindTheVectors) {
    uint32_t pal[NES_PALETTE_SIZE];
    nes_palette_build(pal);
    // Palette entries carry no alpha, so the top byte is 0 here and 0xFF in the ramps.
    EXPECT_EQ(hex(pal[0x20]), hex(0xFFFFFF));
    // Emphasis 1 starts at entry 64. It explains the scaled target of $20 above: red 0xF8 * 0xF1 /
    // 0xFF gives 0xEA.
    EXPECT_EQ(hex(pal[64 + 0x20]), hex(0xF1C2BC));
    EXPECT_EQ(hex(pal[0x04]), hex(0x3F0455));
}

TEST(RemasterRamps, EveryEntryOpaqueAndBuildingTwiceIsIdentical) {
    build_ramps();
    std::vector<uint32_t> first(&remaster_ramp[0][0][0][0], &remaster_ramp[0][0][0][0] + sizeof remaster_ramp / 4);
    for (uint32_t v : first) ASSERT_EQ(v >> 24, 0xFFu);
    // Clearing the table makes the second build write every entry again; one it skipped would
    // otherwise keep its old value and pass.
    memset(remaster_ramp, 0, sizeof remaster_ramp);
    build_ramps();
    EXPECT_EQ(memcmp(first.data(), remaster_ramp, sizeof remaster_ramp), 0);
}

}  // namespace
