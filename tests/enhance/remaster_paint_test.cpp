// Glazefold painting from capture words: which layer paints, inks to ramp
// entries, palette snapshots, greyscale, emphasis, tiles outside CHR RAM and
// cartridges with CHR ROM, strides.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "core/ppu.h"
#include "enhance/remaster_ramps.h"
#include "remaster_kit.h"
#include "tools/pakmake.h"

using namespace remaster_kit;

namespace {

// Paints single pixels from hand-built capture words and compares each with the entry of
// remaster_ramp that the word should select. The fixture puts a known tile into CHR RAM slot 7 and
// loads a one-tile pack whose ten inks sit at its first ten pixels, so a word picks an ink by row
// and column. Colours come from ppu.pal_snap or from the picture's own index. All of this is
// global state, which TearDown puts back or drops.
constexpr unsigned SLOT = 7;

// Inks placed by the pack at these positions (row-major) of slot 7.
enum : int { K_NONE, K_C1_S0, K_C1_S1, K_C1_S1_HALF, K_C1_S7, K_C1_S7_HALF, K_C1_S6_HALF, K_C2_S3, K_C0_S5, K_C3_S4 };
// An ink holds the colour in bits 0-1, the shade in bits 2-4 and a half step in bit 5: 0x39 is 1 |
// 6 << 2 | 0x20, colour 1 at shade 6 and a half. The order must follow the enum, because word()
// turns an enum value into a pixel position.
const uint8_t inks_at[] = {0x00, 0x01, 0x05, 0x25, 0x1D, 0x3D, 0x39, 0x0E, 0x14, 0x13};

// Ink k = 9 becomes row 1, column 1. Snapshot 1 is the default because it is the one with distinct
// colours. HD_VALID is set in each word, so a plain 0 stands for a pixel without capture.
uint32_t word(unsigned slot, int k, unsigned pal, unsigned value, unsigned snap = 1, uint32_t flags = 0) {
    unsigned row = (unsigned)k / 8, col = (unsigned)k % 8;
    return slot | row << HD_ROW_SHIFT | col << HD_COL_SHIFT | pal << HD_PAL_SHIFT | value << HD_VALUE_SHIFT |
           snap << HD_SNAP_SHIFT | flags | HD_VALID;
}

class RemasterPaint : public testing::Test {
protected:
    void SetUp() override {
        saved_chr = cart.chr;
        cart.chr = nullptr;
        memset(cart.chr_ram, 0, sizeof cart.chr_ram);
        grid diagonals = {"01230123", "12301230", "23012301", "30123012",
                          "01230123", "12301230", "23012301", "30123012"};
        put_tile(SLOT, diagonals);
        uint8_t v[8][8];
        // The same values as the diagonals grid, so the pack key equals the key of the tile in
        // slot 7. If the two differed, the pack inks would not reach the slot.
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) v[y][x] = (uint8_t)((x + y) & 3);
        std::vector<pakmake_tile> tiles(1);
        tiles[0] = pakmake_tile{pakmake_key_of(v), PAK_KIND_BOTH, {}};
        memcpy(tiles[0].inks, inks_at, sizeof inks_at);
        ASSERT_TRUE(write_bytes(dir / "remaster.pak", pakmake_bytes(tiles)));
        ASSERT_EQ(remaster_init((dir / "remaster.pak").c_str()), 1u);

        // Snapshot 0 is all $0D, so a colour from the wrong snapshot shows.
        memset(ppu.pal_snap, 0x0D, sizeof ppu.pal_snap);
        // Four background palettes, then four sprite palettes. Colour 2 of palette 2 is entry 2 *
        // 4 + 2 = 10, 0x26, for the background and entry 16 + 10 = 26, 0x29, for sprites.
        const uint8_t snap1[32] = {0x21, 0x01, 0x02, 0x03, 0x21, 0x11, 0x12, 0x13, 0x21, 0x25, 0x26, 0x27,
                                   0x21, 0x31, 0x32, 0x33, 0x21, 0x05, 0x06, 0x07, 0x21, 0x15, 0x16, 0x17,
                                   0x21, 0x28, 0x29, 0x2A, 0x21, 0x35, 0x36, 0x37};
        memcpy(ppu.pal_snap[1], snap1, 32);
    }
    void TearDown() override {
        // The CHR ROM test leaves cart.chr pointing at a local array that is gone by now.
        cart.chr = saved_chr;
        remaster_init(nullptr);
        remaster_forget();
    }
    static uint32_t paint_one(uint8_t mask, uint8_t idx, uint32_t spr, uint32_t bg) {
        uint32_t out = 0;
        // remaster_frame takes the background words before the sprite words, the reverse of this
        // helper's parameters. The types are equal, so a swap would compile.
        remaster_frame(&out, 1, &idx, &bg, &spr, 1, &mask, 1, 1);
        return out;
    }
    uint8_t *saved_chr = nullptr;
    scratch_dir dir;
};

struct paint_case {
    const char *what;
    uint8_t mask, idx;
    uint32_t spr, bg;
    // Layer 0 is the sprite ramps, 1 the background ramps. Entry 6 is the base; shades 1 to 7 map
    // to (shade - 1) * 2, plus 1 for a half step, capped at 12, so shade 3 gives 4.
    int layer, emphasis, colour, entry;   // the ramp entry expected
};

TEST_F(RemasterPaint, PixelsComeFromTheirRampEntries) {
    const uint32_t BEHIND = HD_BEHIND;
    const paint_case cases[] = {
        {"nothing captured: background ramp of the own colour", 0, 0x2C, 0, 0, 1, 0, 0x2C, 6},
        {"no ink: own colour at the base", 0, 0x2C, 0, word(SLOT, K_NONE, 2, 1), 1, 0, 0x2C, 6},
        {"ink colour equals the value: the picture's index", 0, 0x2C, 0, word(SLOT, K_C3_S4, 2, 3), 1, 0, 0x2C, 6},
        {"ink colour differs: the snapshot's palette entry", 0, 0x2C, 0, word(SLOT, K_C2_S3, 2, 1), 1, 0, 0x26, 4},
        {"background colour 0: the backdrop", 0, 0x2C, 0, word(SLOT, K_C0_S5, 3, 1), 1, 0, 0x21, 8},
        {"the word's own snapshot", 0, 0x2C, 0, word(SLOT, K_C2_S3, 2, 1, 0), 1, 0, 0x0D, 4},
        {"shade 0 with half step: the base", 0, 0x2C, 0, word(SLOT, K_C1_S0, 1, 2), 1, 0, 0x11, 6},
        {"shade 1: entry 0", 0, 0x2C, 0, word(SLOT, K_C1_S1, 1, 2), 1, 0, 0x11, 0},
        {"shade 1 and half: entry 1", 0, 0x2C, 0, word(SLOT, K_C1_S1_HALF, 1, 2), 1, 0, 0x11, 1},
        {"shade 6 and half: entry 11", 0, 0x2C, 0, word(SLOT, K_C1_S6_HALF, 1, 2), 1, 0, 0x11, 11},
        {"shade 7: entry 12", 0, 0x2C, 0, word(SLOT, K_C1_S7, 1, 2), 1, 0, 0x11, 12},
        {"shade 7 and half: still entry 12", 0, 0x2C, 0, word(SLOT, K_C1_S7_HALF, 1, 2), 1, 0, 0x11, 12},
        {"sprite: the snapshot's sprite palette", 0, 0x2C, word(SLOT, K_C2_S3, 2, 1), 0, 0, 0, 0x29, 4},
        {"sprite colour 0: own colour at the base", 0, 0x2C, word(SLOT, K_C0_S5, 2, 1), 0, 0, 0, 0x2C, 6},
        {"sprite without ink: own colour at the base", 0, 0x2C, word(SLOT, K_NONE, 2, 1), 0, 0, 0, 0x2C, 6},
        {"sprite in front of a background pixel", 0, 0x2C, word(SLOT, K_C2_S3, 2, 1), word(SLOT, K_C1_S1, 1, 2), 0,
         0, 0x29, 4},
        {"sprite behind a background pixel of value 1", 0, 0x2C, word(SLOT, K_C2_S3, 2, 1, 1, BEHIND),
         word(SLOT, K_C1_S1, 1, 2), 1, 0, 0x11, 0},
        {"sprite behind a background pixel of value 0", 0, 0x2C, word(SLOT, K_C2_S3, 2, 1, 1, BEHIND),
         word(SLOT, K_C1_S1, 1, 0), 0, 0, 0x29, 4},
        {"background tile beyond CHR RAM: the base", 0, 0x2C, 0, word(512 + SLOT, K_C2_S3, 2, 1), 1, 0, 0x2C, 6},
        {"background tile outside CHR: the base", 0, 0x2C, 0, word(0x3FFF, K_C2_S3, 2, 1), 1, 0, 0x2C, 6},
        {"sprite tile beyond CHR RAM: the base", 0, 0x2C, word(0x2000 + SLOT, K_C2_S3, 2, 1), 0, 0, 0, 0x2C, 6},
        {"greyscale masks a snapshot colour", 0x01, 0x2C, 0, word(SLOT, K_C2_S3, 2, 1), 1, 0, 0x20, 4},
        {"greyscale masks a sprite snapshot colour", 0x01, 0x2C, word(SLOT, K_C2_S3, 2, 1), 0, 0, 0, 0x20, 4},
        {"greyscale leaves the picture's index", 0x01, 0x2C, 0, word(SLOT, K_C3_S4, 2, 3), 1, 0, 0x2C, 6},
        {"emphasis chooses the ramps", 0xA0, 0x2C, 0, word(SLOT, K_C2_S3, 2, 1), 1, 5, 0x26, 4},
        {"emphasis without capture", 0xE0, 0x2C, 0, 0, 1, 7, 0x2C, 6},
        {"index bits above 63 are ignored", 0, 0xEC, 0, 0, 1, 0, 0x2C, 6},
    };
    for (const paint_case &c : cases) {
        // Mask 0xA0 >> 5 is emphasis 5, greyscale makes 0x26 & 0x30 = 0x20, and index 0xEC & 63 is
        // 0x2C.
        uint32_t want = remaster_ramp[c.layer][c.emphasis][c.colour][c.entry];
        EXPECT_EQ(paint_one(c.mask, c.idx, c.spr, c.bg), want) << c.what;
    }
}

// With CHR ROM the inks of CHR RAM mean nothing: every pixel is its layer's
// base colour.
TEST_F(RemasterPaint, ChrRomCartridgePaintsBaseColours) {
    uint8_t rom[16] = {};
    // With CHR RAM the same two words give 0x26 and 0x29 at entry 4.
    cart.chr = rom;
    EXPECT_EQ(paint_one(0, 0x2C, 0, word(SLOT, K_C2_S3, 2, 1)), remaster_ramp[1][0][0x2C][6]);
    EXPECT_EQ(paint_one(0, 0x2C, word(SLOT, K_C2_S3, 2, 1), 0), remaster_ramp[0][0][0x2C][6]);
}

// Rows follow the strides and the line masks; columns beyond w stay as they
// were; an empty size paints nothing.
TEST_F(RemasterPaint, StridesMasksAndEmptySizes) {
    const int W = 3, H = 2, IN = 4, OUT = 5;
    uint8_t idx[H * IN], masks[H] = {0x00, 0x40};
    uint32_t bg[H * IN] = {}, spr[H * IN] = {};
    // Each input pixel has its own colour, so a wrong stride shows: row 1 starts at 0x14, and
    // 0x13, in the column beyond W, must not appear.
    for (int i = 0; i < H * IN; i++) idx[i] = (uint8_t)(0x10 + i);
    std::vector<uint32_t> out(H * OUT, 0x12345678);
    remaster_frame(out.data(), OUT, idx, bg, spr, IN, masks, W, H);
    for (int r = 0; r < H; r++) {
        for (int x = 0; x < OUT; x++) {
            uint32_t want = x < W ? remaster_ramp[1][r == 0 ? 0 : 2][0x10 + r * IN + x][6] : 0x12345678;
            EXPECT_EQ(out[r * OUT + x], want) << "row " << r << " col " << x;
        }
    }
    std::vector<uint32_t> untouched(4, 0x12345678);
    remaster_frame(untouched.data(), 2, idx, bg, spr, IN, masks, 0, 2);
    // A negative height counts as empty too.
    remaster_frame(untouched.data(), 2, idx, bg, spr, IN, masks, 2, -1);
    EXPECT_EQ(untouched, std::vector<uint32_t>(4, 0x12345678));
}

}  // namespace
