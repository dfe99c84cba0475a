// Glazefold through the program: the recoloured picture in the screenshot,
// and a tile pack made by the pack maker changing exactly its tiles.
#include <gtest/gtest.h>

#include "core/cart.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "tests/program/program_kit.h"

namespace {

TEST(ProgramGlazefold, RecolouredPictureAndAPackTile) {
    x_server x;
    program_folder f;
    ASSERT_TRUE(write_text(f.at("brenn.ini"), "textures=1\naspect=1\n"));
    picture plain = take_screenshot(x, f);
    ASSERT_EQ(plain.w, 256);
    // The backdrop ($0F) and the font's strokes ($30) at their Glazefold colours.
    EXPECT_EQ(plain.at(2, 2), 0x12121Au);
    int strokes = 0;
    for (int y = 0; y < 24; y++)
        for (int xx = 0; xx < 256; xx++) strokes += plain.at(xx, y) == 0xF8F8F4u;
    EXPECT_GT(strokes, 50);

    // A pack tile for the letter T (tile $54 of the font the cartridge puts in
    // CHR RAM); the places it shows in the title rows, from the core itself.
    ASSERT_EQ(nes_load(HALVRETH_CART_ROM), 0);
    ppu_hd_capture = 1;
    for (int i = 0; i < 10; i++) nes_run_frame();
    bool is_t[24][256];
    for (int y = 0; y < 24; y++)
        for (int xx = 0; xx < 256; xx++) {
            uint32_t w = ppu.hd_bg[y * 256 + xx];
            is_t[y][xx] = (w & HD_VALID) && (w & HD_TILE_MASK) == 0x54;
        }
    const uint8_t *t = cart.chr_ram + 0x54 * 16;
    std::string text = "tile bg\npattern\n";
    for (int r = 0; r < 8; r++) {
        for (int c = 0; c < 8; c++) text += (char)('0' + ((t[r] >> (7 - c) & 1) | (t[r + 8] >> (7 - c) & 1) << 1));
        text += "\n";
    }
    text += "inks\n";
    for (int r = 0; r < 8; r++) text += "1F 1F 1F 1F 1F 1F 1F 1F\n";
    ASSERT_TRUE(write_text(f.at("t.txt"), text));
    ASSERT_EQ(run_command(std::string("'") + PAKMAKE + "' '" + f.at("t.txt") + "' '" + f.at("remaster.pak") + "'"), 0);
    picture packed = take_screenshot(x, f);
    ASSERT_EQ(packed.w, 256);

    // In the title rows exactly the T tiles change.
    int changed = 0, t_pixels = 0;
    for (int y = 0; y < 24; y++) {
        for (int xx = 0; xx < 256; xx++) {
            if (is_t[y][xx]) {
                t_pixels++;
                changed += packed.at(xx, y) != plain.at(xx, y);
            } else {
                ASSERT_EQ(packed.at(xx, y), plain.at(xx, y)) << xx << "," << y;
            }
        }
    }
    EXPECT_EQ(t_pixels, 3 * 64); // T, T and T of "TEST CARTRIDGE"
    EXPECT_EQ(changed, t_pixels);
}

} // namespace
