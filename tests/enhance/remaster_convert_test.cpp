// The Glazefold textures through the shell's colour conversion, on the test
// cartridge: the converted picture holds the ramp colours that the tile rules
// give for the cartridge's tiles and palettes, and a pack made by the pack
// maker changes exactly the pixels of its tile.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/config.h"
#include "app/convert.h"
#include "app/services.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "enhance/remaster_ramps.h"
#include "remaster_kit.h"

using namespace remaster_kit;

namespace {

// The area the picture is converted for, as the drawing would pass it.
int out_w, out_h;
convert_view view() { return convert_view_of(config, out_w, out_h); }

// The cartridge's band tile ($82, rows 11 and 28 of the screen) is replaced
// by a solid block of colour 3 ($16 in background palette 0).
constexpr unsigned BAND_TILE = 0x82, CURSOR_TILE = 0x83, SPACE_TILE = 0x20;
grid block = {"00000000", "03333000", "03333000", "03333000", "03333000", "00000000", "00000000", "00000000"};
// Shades of the block's pixels: lit at the top and left, shadow at the bottom
// and right.
const char *const block_shade[8] = {"43333444", "35554544", "35443544", "35443544",
                                    "34333544", "45555444", "44444444", "44444444"};
// The sprite-and-background ramp of $16 under no emphasis, entries 0-12.
const uint32_t ramp_16[13] = {0x38130D, 0x481A13, 0x582119, 0x6A281F, 0x7B3025, 0x8D3829, 0xA0402C,
                              0xB0563D, 0xC06B4E, 0xD08161, 0xE09674, 0xEFAC89, 0xFFC29E};

unsigned slot_of(uint32_t w) { return w & HD_TILE_MASK; }
unsigned value_of(uint32_t w) { return w >> HD_VALUE_SHIFT & 3; }
int row_of(uint32_t w) { return w >> HD_ROW_SHIFT & 7; }
int col_of(uint32_t w) { return w >> HD_COL_SHIFT & 7; }

// 1 when the background layer paints the pixel.
bool background_paints(uint32_t spr, uint32_t bg) {
    bool sprite = (spr & HD_VALID) && (value_of(bg) == 0 || !(spr & HD_BEHIND));
    return !sprite && (bg & HD_VALID);
}

class RemasterConvert : public testing::Test {
protected:
    void SetUp() override {
        config = config_defaults();
        config.textures = 1;
        config.aspect = 0;
        config.overscan = 0;
        services.enhance = enhance_services{};
        wire_textures();
        nes_palette_build(palette);
        ASSERT_EQ(nes_load(HALVRETH_CART_ROM), 0);
        ppu_hd_capture = 1;
        for (int i = 0; i < 5; i++) nes_run_frame();
        put_tile(BAND_TILE, block);
        for (int i = 0; i < 2; i++) nes_run_frame();
    }
    void TearDown() override {
        config = config_defaults();
        services.enhance = enhance_services{};
        ppu_hd_capture = 0;
        remaster_init(nullptr);
        remaster_forget();
    }
    std::vector<uint32_t> convert() {
        EXPECT_EQ(remaster_ready(), 1);
        EXPECT_EQ(convert_frame_to_rgb(view(), SDL_Rect{0, 0, CONSOLE_W, CONSOLE_H}), 0);
        return std::vector<uint32_t>(convert_rgb, convert_rgb + CONSOLE_W * CONSOLE_H);
    }
    scratch_dir dir;
};

TEST_F(RemasterConvert, PictureHoldsTheRampColoursOfTheCartridgeTiles) {
    convert_setup_textures(dir.path.c_str(), dir.path.c_str());   // no pack there
    std::vector<uint32_t> rgb = convert();
    ASSERT_EQ(ppu.line_mask[100] >> 5, 0) << "the cartridge shows no emphasis";
    int block_pixels = 0, glyph_pixels = 0, space_pixels = 0, cursor_pixels = 0;
    for (int i = 0; i < CONSOLE_W * CONSOLE_H; i++) {
        uint32_t s = ppu.hd_spr[i], b = ppu.hd_bg[i];
        std::string at = "pixel " + std::to_string(i % CONSOLE_W) + "," + std::to_string(i / CONSOLE_W);
        if ((s & HD_VALID) && slot_of(s) == CURSOR_TILE && !background_paints(s, b)) {
            // Sprite palette 0 is $0F $28 $16 $30; the cursor's strokes are flat.
            uint32_t want = value_of(s) == 1 ? 0xFFB4A84A : 0xFFF8F8F4;
            EXPECT_EQ(rgb[i], want) << at << " of the cursor";
            cursor_pixels++;
            continue;
        }
        if (!background_paints(s, b)) continue;
        unsigned slot = slot_of(b);
        if (slot == BAND_TILE) {
            int shade = block_shade[row_of(b)][col_of(b)] - '0';
            int entry = 2 * shade - 2;
            uint32_t want = value_of(b) == 3 ? 0xFF000000u | ramp_16[entry] : remaster_ramp[1][0][0x0F][entry];
            EXPECT_EQ(rgb[i], want) << at << " of the block, shade " << shade;
            block_pixels++;
        } else if (((slot >= '0' && slot <= '9') || (slot >= 'A' && slot <= 'Z')) && value_of(b) == 1) {
            // The font's strokes are line art: $30 flat, its target colour.
            EXPECT_EQ(rgb[i], 0xFFF8F8F4) << at << " of glyph " << (char)slot;
            glyph_pixels++;
        } else if (slot == SPACE_TILE) {
            // Blank tiles: the backdrop $0F at its target colour.
            EXPECT_EQ(rgb[i], 0xFF12121A) << at << " of a space";
            space_pixels++;
        }
    }
    EXPECT_GT(block_pixels, 2 * 28 * 32);
    EXPECT_GT(glyph_pixels, 200);
    EXPECT_GT(space_pixels, 10000);
    EXPECT_GT(cursor_pixels, 0);
}

TEST_F(RemasterConvert, PackTileReplacesExactlyItsTiles) {
    convert_setup_textures(dir.path.c_str(), nullptr);
    std::vector<uint32_t> plain = convert();

    // Colour 3 at the lightest entry over the whole block tile.
    std::string text = "tile bg\npattern\n";
    for (const char *row : block) text += std::string(row) + "\n";
    text += "inks\n";
    for (int r = 0; r < 8; r++) text += "1F 1F 1F 1F 1F 1F 1F 1F\n";
    ASSERT_TRUE(write_text(dir / "block.txt", text));
    std::string said;
    ASSERT_EQ(run_command(std::string(PAKMAKE) + " " + (dir / "block.txt") + " " + (dir / "remaster.pak"), &said), 0);

    testing::internal::CaptureStdout();
    convert_setup_textures("/nonexistent-folder", dir.path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "remaster: 1 hand-made tiles from " + (dir / "remaster.pak") + "\n");
    std::vector<uint32_t> packed = convert();

    int changed = 0;
    for (int i = 0; i < CONSOLE_W * CONSOLE_H; i++) {
        uint32_t s = ppu.hd_spr[i], b = ppu.hd_bg[i];
        std::string at = "pixel " + std::to_string(i % CONSOLE_W) + "," + std::to_string(i / CONSOLE_W);
        if (background_paints(s, b) && slot_of(b) == BAND_TILE) {
            EXPECT_EQ(packed[i], 0xFF000000u | ramp_16[12]) << at;
            changed++;
        } else {
            EXPECT_EQ(packed[i], plain[i]) << at;
        }
    }
    EXPECT_GT(changed, 2 * 28 * 32);
}

// A ROM load forgets the textures through the seam: the picture goes through
// the plain palette until the textures are set up again.
TEST_F(RemasterConvert, ForgetHandsBackToThePaletteUntilSetUp) {
    convert_setup_textures(dir.path.c_str(), nullptr);
    std::vector<uint32_t> textured = convert();
    ASSERT_NE(services.enhance.remaster_forget, nullptr);
    services.enhance.remaster_forget();
    EXPECT_EQ(remaster_ready(), 0);
    ASSERT_EQ(convert_frame_to_rgb(view(), SDL_Rect{0, 0, CONSOLE_W, CONSOLE_H}), 0);
    int differs = 0;
    for (int i = 0; i < CONSOLE_W * CONSOLE_H; i++) {
        uint32_t plain = palette[(ppu.line_mask[i / CONSOLE_W] >> 5) * 64 + (ppu.fb[i] & 63)] | 0xFF000000u;
        ASSERT_EQ(convert_rgb[i], plain) << "pixel " << i;
        differs += plain != textured[i];
    }
    EXPECT_GT(differs, 10000);
    convert_setup_textures(dir.path.c_str(), nullptr);
    EXPECT_EQ(convert(), textured);
}

}  // namespace
