// Picture processor HD capture: the background and sprite planes of hd_pixel
// words, the palette snapshots and the HD tile id of a pattern address.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ppu_fixture.h"

namespace {

// Tests that check, pixel by pixel, the 32-bit words the picture processor writes for its
// background and sprite layers while capture is on. A typical test places tiles and sprites
// through the fixture, runs frames with show(), then compares the plane entry at y * 256 + x with
// an expectation packed by word(), which sets HD_VALID itself. A plain 0 therefore means that
// nothing was captured there, which differs from a captured pixel of value 0. Later tests cover
// the palette snapshot index in the top bits and the mapping from pattern address to tile id. All
// of them work on the global ppu, cart and mapper state.
uint32_t word(unsigned tile, unsigned row, unsigned col, unsigned pal, unsigned value, uint32_t flags = 0,
              unsigned snap = 0) {
    return tile | row << HD_ROW_SHIFT | col << HD_COL_SHIFT | pal << HD_PAL_SHIFT | value << HD_VALUE_SHIFT |
           flags | HD_VALID | snap << HD_SNAP_SHIFT;
}

// Flags are read from fixed bits 24 to 27 and the snapshot index from the top four, so this text
// has to follow if the HD_ constants move.
std::string describe(uint32_t w) {
    char s[160];
    snprintf(s, sizeof s, "%08X (tile %X row %u col %u pal %u value %u h%u v%u behind %u valid %u snap %u)", w,
             w & HD_TILE_MASK, (w >> HD_ROW_SHIFT) & 7, (w >> HD_COL_SHIFT) & 7, (w >> HD_PAL_SHIFT) & 3,
             (w >> HD_VALUE_SHIFT) & 3, (w >> 24) & 1, (w >> 25) & 1, (w >> 26) & 1, (w >> 27) & 1, w >> 28);
    return s;
}

// Both arguments appear twice in the expansion, once in the comparison and once in the message, so
// pass expressions without side effects.
#define EXPECT_WORD(actual, expected, where) \
    EXPECT_EQ(actual, expected) << (where) << ": got " << describe(actual) << ", want " << describe(expected)

uint32_t bg_at(int y, int x) { return ppu.hd_bg[y * 256 + x]; }
uint32_t spr_at(int y, int x) { return ppu.hd_spr[y * 256 + x]; }

std::string where(int y, int x) { return "y " + std::to_string(y) + " x " + std::to_string(x); }

} // namespace

class PpuHd : public PpuRig {
protected:
    void SetUp() override {
        PpuRig::SetUp();
        // Capture is turned on again for each test, since one of them switches it off.
        ppu_hd_capture = 1;
        distinct_palette();
        hide_sprites();
    }
    // Two frames, stopping in VBlank of the second with its picture complete.
    static void show() {
        end_frame();
        at(241, 0);
    }
};

TEST_F(PpuHd, BackgroundWordsNameTileRowColumnAndPalette) {
    diagonal_tile(5);
    put_tile(3, 2, 5);      // x 24-31, lines 16-23
    put_palette(3, 2, 2);
    write(1, 0x1E);
    show();
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            EXPECT_WORD(bg_at(16 + r, 24 + c), word(5, r, c, 2, diagonal_value(r, c)), where(16 + r, 24 + c));
    // A transparent background pixel is still captured, with its palette.
    EXPECT_WORD(bg_at(16, 40), word(0, 0, 0, 0, 0), "blank tile");
    // x 21 lies in tile column 2, which shares its 2x2-tile attribute block with column 3. The
    // blank tile there thus reports palette 2, while x 40 lies in another block and reports 0.
    EXPECT_WORD(bg_at(17, 21), word(0, 1, 5, 2, 0), "blank tile beside it, same palette");
    EXPECT_EQ(spr_at(16, 24), 0u) << "no sprite";
}

TEST_F(PpuHd, BackgroundWordsFollowFineScroll) {
    diagonal_tile(5);
    put_tile(3, 2, 5);
    write(1, 0x1E);
    at(241, 0);
    // Scroll x 3, y 0, written in VBlank so that the next picture starts with it. Tile column 3
    // moves from x 24 to x 21, yet its words still count columns 0 to 7 within the tile.
    write(5, 3);
    write(5, 0);
    show();
    for (int c = 0; c < 8; c++)
        EXPECT_WORD(bg_at(18, 21 + c), word(5, 2, c, 0, diagonal_value(2, c)), where(18, 21 + c));
    EXPECT_WORD(bg_at(18, 20), word(0, 2, 7, 0, 0), "tile to the left, last column");
    EXPECT_WORD(bg_at(18, 29), word(0, 2, 0, 0, 0), "tile to the right, first column");
}

TEST_F(PpuHd, BackgroundWordsUseTheSelectedPatternTable) {
    memset(cart.chr_ram + 0x1000 + 5 * 16, 0xFF, 8);
    put_tile(3, 2, 5);
    write(0, 0x10);
    write(1, 0x1E);
    show();
    // The id counts 16-byte tiles from the start of pattern memory: $1050 / 16 = $105. Only the
    // low plane was filled, hence value 1.
    EXPECT_WORD(bg_at(19, 26), word(0x105, 3, 2, 0, 1), "table $1000");
}

TEST_F(PpuHd, ClippedLeftColumnHasNoBackgroundWords) {
    put_tile(0, 2, 0);
    // Mask $1C leaves both layers on but clears the bit that shows the background in the leftmost
    // 8 pixels. At x 8 the tile is blank too, but its word is valid rather than 0.
    write(1, 0x1C);
    show();
    EXPECT_EQ(bg_at(20, 0), 0u);
    EXPECT_EQ(bg_at(20, 7), 0u);
    EXPECT_WORD(bg_at(20, 8), word(0, 4, 0, 0, 0), "x 8");
}

TEST_F(PpuHd, SpriteWordsCarryFlipsPriorityAndStoredColumn) {
    diagonal_tile(6);
    // Palettes 0 to 3 combined with no flip, horizontal, vertical and both, then the
    // behind-background bit alone.
    const uint8_t attrs[] = {0x00, 0x41, 0x82, 0xC3, 0x20};
    for (uint8_t attr : attrs) {
        put_sprite(0, 59, 6, attr, 40);  // lines 60-67, x 40-47
        write(1, 0x1E);
        show();
        const bool h = attr & 0x40, v = attr & 0x80;
        const uint32_t flags = (h ? (uint32_t)HD_HFLIP : 0u) | (v ? (uint32_t)HD_VFLIP : 0u) |
                               ((attr & 0x20) ? (uint32_t)HD_BEHIND : 0u);
        for (int line = 0; line < 8; line++) {
            for (int k = 0; k < 8; k++) {
                // Words hold the position in the stored pattern, not on screen. With attribute $41
                // the leftmost pixel, k 0, reports column 7.
                int row = v ? 7 - line : line, col = h ? 7 - k : k, value = diagonal_value(row, col);
                int y = 60 + line, x = 40 + k;
                std::string at_ = "attr " + std::to_string(attr) + " " + where(y, x);
                // Transparent sprite pixels get no word, unlike transparent background pixels, and
                // the backdrop colour shows.
                if (value == 0) {
                    EXPECT_EQ(spr_at(y, x), 0u) << at_;
                    EXPECT_EQ(pixel(y, x), 0x0F) << at_;
                } else {
                    EXPECT_WORD(spr_at(y, x), word(6, row, col, attr & 3, value, flags), at_);
                    EXPECT_EQ(pixel(y, x), spr_colour(attr & 3, value)) << at_;
                }
            }
        }
        // The lines just above and below the sprite, at a column inside it, must stay empty.
        EXPECT_EQ(spr_at(59, 41), 0u);
        EXPECT_EQ(spr_at(68, 41), 0u);
    }
}

TEST_F(PpuHd, SpriteBehindOpaqueBackgroundShowsBackgroundButKeepsItsWord) {
    solid_tile(1, 1);
    solid_tile(2, 2);
    put_tile(5, 7, 1);                 // x 40-47, lines 56-63
    put_sprite(0, 55, 2, 0x21, 44);    // lines 56-63, x 44-51, behind, palette 1
    write(1, 0x1E);
    show();
    EXPECT_EQ(pixel(60, 45), bg_colour(0, 1));
    // At x 45 both layers are opaque: sprite column 45 - 44 = 1 and background column 45 - 40 = 5.
    // Each plane keeps its own word whichever layer wins the pixel.
    EXPECT_WORD(spr_at(60, 45), word(2, 4, 1, 1, 2, HD_BEHIND), "behind, over background");
    EXPECT_WORD(bg_at(60, 45), word(1, 4, 5, 0, 1), "background under it");
    EXPECT_EQ(pixel(60, 49), spr_colour(1, 2));
    EXPECT_WORD(spr_at(60, 49), word(2, 4, 5, 1, 2, HD_BEHIND), "behind, over backdrop");
}

TEST_F(PpuHd, TallSpriteWordsNameBothTiles) {
    memset(cart.chr_ram + 0x1020, 0xFF, 8);  // tile $102 (top), value 1
    memset(cart.chr_ram + 0x1038, 0xFF, 8);  // tile $103 (bottom), value 2
    // In 8x16 mode bit 0 of the tile byte picks the pattern table, so tile 3 means the pair $102
    // and $103 in table $1000.
    put_sprite(0, 49, 3, 0x00, 40);
    put_sprite(1, 49, 3, 0x80, 80);
    put_sprite(2, 49, 3, 0x00, 0);  // no countdown at x 0: the column starts at the fetch
    write(0, 0x20);
    write(1, 0x1E);
    show();
    for (int line = 0; line < 16; line++) {
        int y = 50 + line;
        unsigned top = line < 8;
        EXPECT_WORD(spr_at(y, 41), word(top ? 0x102 : 0x103, line & 7, 1, 0, top ? 1 : 2), where(y, 41));
        int r = 15 - line;
        EXPECT_WORD(spr_at(y, 81), word(r < 8 ? 0x102 : 0x103, r & 7, 1, 0, r < 8 ? 1 : 2, HD_VFLIP),
                    where(y, 81));
        EXPECT_WORD(spr_at(y, 2), word(top ? 0x102 : 0x103, line & 7, 2, 0, top ? 1 : 2), where(y, 2));
    }
}

TEST_F(PpuHd, LinesWithRenderingOffHaveNoWords) {
    solid_tile(1, 1);
    for (int col = 0; col < 32; col++)
        for (int row = 0; row < 30; row++) put_tile(col, row, 1);
    put_sprite(0, 90, 1, 0, 100);  // lines 91-98 drawn, 99-... stopped below
    put_sprite(1, 98, 1, 0, 100);  // lines 99-106
    write(1, 0x1E);
    end_frame();
    at(100, 0);
    write(1, 0x00);
    at(241, 0);
    EXPECT_WORD(bg_at(99, 100), word(1, 3, 4, 0, 1), "line 99");
    EXPECT_WORD(spr_at(99, 100), word(1, 0, 0, 0, 1), "line 99");
    EXPECT_EQ(bg_at(100, 100), 0u);
    EXPECT_EQ(spr_at(100, 100), 0u);
    EXPECT_EQ(bg_at(239, 255), 0u);
}

TEST_F(PpuHd, CaptureOffLeavesPlanesAndSnapshotsAlone) {
    solid_tile(1, 1);
    put_tile(3, 2, 1);
    put_sprite(0, 30, 1, 0, 100);
    write(1, 0x1E);
    show();
    const std::vector<uint32_t> bg(ppu.hd_bg, ppu.hd_bg + 240 * 256), spr(ppu.hd_spr, ppu.hd_spr + 240 * 256);
    uint8_t snaps[4][32];
    memcpy(snaps, ppu.pal_snap, sizeof snaps);
    // Without words in both planes the later comparisons could pass on empty data.
    ASSERT_NE(bg_at(16, 24), 0u);
    ASSERT_NE(spr_at(31, 100), 0u);

    ppu_hd_capture = 0;
    put_tile(3, 2, 0);
    put_tile(8, 8, 1);
    put_sprite(0, 60, 1, 0x40, 20);
    ppu.palette[1] = 0x01;
    at(100, 0);
    ppu.palette[2] = 0x02;
    show();
    EXPECT_EQ(pixel(64, 64), 0x01) << "the picture itself changed";
    EXPECT_TRUE(std::equal(bg.begin(), bg.end(), ppu.hd_bg));
    EXPECT_TRUE(std::equal(spr.begin(), spr.end(), ppu.hd_spr));
    EXPECT_EQ(memcmp(snaps, ppu.pal_snap, sizeof snaps), 0);
}

TEST_F(PpuHd, PaletteSnapshotsKeepFourPalettesPerFrame) {
    solid_tile(1, 1);
    put_sprite(0, 169, 1, 0, 100);  // a sprite word on line 170
    write(1, 0x1E);
    end_frame();

    // p[0] is the starting palette; p[1] to p[4] are copies with entry i set to $30 + i.
    uint8_t p[5][32];
    for (int i = 0; i < 5; i++) {
        memcpy(p[i], ppu.palette, 32);
        if (i) p[i][i] = (uint8_t)(0x30 + i);
    }
    struct Change {
        int line, palette, snap;
    };
    const Change changes[] = {
        {0, 0, 0}, {40, 1, 1}, {80, 2, 2}, {120, 0, 0},  // a palette seen before keeps its index
        {160, 3, 3}, {200, 4, 3},                        // the fifth overwrites snapshot 3
        {220, 1, 1},
    };
    for (const Change &c : changes) {
        if (c.line) at(c.line, 0);
        memcpy(ppu.palette, p[c.palette], 32);
    }
    at(241, 0);
    for (const Change &c : changes) {
        // The closest changes are 20 lines apart (200 and 220), so line + 19 is still under the
        // same palette; for the last change it is 239, the bottom line.
        for (int y : {c.line, c.line + 19}) {
            EXPECT_EQ(bg_at(y, 7) >> HD_SNAP_SHIFT, (uint32_t)c.snap) << "line " << y;
            // An empty word would also give snapshot 0, so the valid bit is checked separately.
            EXPECT_EQ(bg_at(y, 7) & HD_VALID, (uint32_t)HD_VALID) << "line " << y;
        }
    }
    EXPECT_EQ(spr_at(170, 100) >> HD_SNAP_SHIFT, 3u);
    EXPECT_EQ(ppu.pal_snap_count, 4);
    EXPECT_EQ(memcmp(ppu.pal_snap[0], p[0], 32), 0);
    EXPECT_EQ(memcmp(ppu.pal_snap[1], p[1], 32), 0);
    EXPECT_EQ(memcmp(ppu.pal_snap[2], p[2], 32), 0);
    EXPECT_EQ(memcmp(ppu.pal_snap[3], p[4], 32), 0);

    // The next frame starts over from its line-0 palette.
    at(20, 0);
    EXPECT_EQ(ppu.pal_snap_count, 1);
    EXPECT_EQ(memcmp(ppu.pal_snap[0], p[1], 32), 0);
    EXPECT_EQ(bg_at(10, 7) >> HD_SNAP_SHIFT, 0u);
}

TEST_F(PpuHd, TileIdOfPatternAddress) {
    std::vector<uint8_t> rom(512 * 1024);
    struct Case {
        const char *name;
        uint32_t chr_size;  // 0: CHR RAM
        int window;
        uint16_t bank;
        // The top bits of the address select a 1 KB window and the low ten the offset in its bank.
        // Bank 37 with $0923 gives 37 * 1024 + $123 = $9523: tile $952, row 3. Bit 3 only tells
        // the two planes apart and is dropped.
        uint16_t addr;
        uint32_t tile, row;
    };
    const Case cases[] = {
        {"ram, first byte", 0, 0, 0, 0x0000, 0x000, 0},
        {"ram, row 3 of tile 1", 0, 0, 0, 0x0013, 0x001, 3},
        {"ram, high plane same row", 0, 0, 0, 0x001B, 0x001, 3},
        {"ram, last byte", 0, 7, 7, 0x1FF7, 0x1FF, 7},
        {"ram, bank 9 is bank 1", 0, 1, 9, 0x0425, 0x042, 5},
        {"ram, window 2 on bank 6", 0, 2, 6, 0x0810, 0x181, 0},
        {"rom 64 KB, bank 37", 64 * 1024, 2, 37, 0x0923, 0x952, 3},
        {"rom 64 KB, bank 69 wraps to 5", 64 * 1024, 3, 69, 0x0C10, 0x141, 0},
        {"rom 64 KB, last byte", 64 * 1024, 0, 63, 0x03FF, 0xFFF, 7},
        {"rom 512 KB, tile id keeps 14 bits", 512 * 1024, 0, 300, 0x0000, 0xB00, 0},
    };
    for (const Case &c : cases) {
        if (c.chr_size) {
            cart.chr = rom.data();
            cart.chr_size = c.chr_size;
            mapper.chr_is_ram = 0;
        } else {
            cart.chr = nullptr;
            cart.chr_size = 0;
            mapper.chr_is_ram = 1;
        }
        // Other windows map to their own number, so a lookup through the wrong window gives a
        // different id.
        for (int i = 0; i < 8; i++) mapper.chr_bank[i] = (uint16_t)i;
        mapper.chr_bank[c.window] = c.bank;
        EXPECT_EQ(ppu_hd_tile_of(c.addr), c.tile | c.row << HD_ROW_SHIFT) << c.name;
    }
    cart.chr = nullptr;
    cart.chr_size = 0;
    mapper.chr_is_ram = 0;
    // With neither ROM nor RAM the result is all tile bits set and row 0.
    EXPECT_EQ(ppu_hd_tile_of(0x0123), (uint32_t)HD_TILE_MASK) << "no CHR at all";
}

TEST_F(PpuHd, ChrRomWordsUseRomOffsets) {
    std::vector<uint8_t> rom(32 * 1024);
    // Bank 13 in window 1: tile 4 of that kilobyte is at ROM offset 13 * 1024 + 64.
    memset(rom.data() + 13 * 1024 + 64, 0xFF, 8);
    cart.chr = rom.data();
    cart.chr_size = (uint32_t)rom.size();
    mapper.chr_is_ram = 0;
    for (int i = 0; i < 8; i++) {
        mapper.chr_bank[i] = (uint16_t)i;
        mapper.chr_ptr[i] = rom.data() + i * 1024;
    }
    // The id comes from chr_bank and the pattern bytes through chr_ptr, so both must name the same
    // bank.
    mapper.chr_bank[1] = 13;
    mapper.chr_ptr[1] = rom.data() + 13 * 1024;
    put_tile(3, 2, 0x44);  // pattern $0440: window 1, tile 4
    write(1, 0x1E);
    show();
    // (13 * 1024 + 64) / 16 = 836, or $344, although the nametable holds $44.
    EXPECT_WORD(bg_at(18, 25), word((13 * 1024 + 64) / 16, 2, 1, 0, 1), "CHR ROM bank 13");
    EXPECT_EQ(pixel(18, 25), bg_colour(0, 1));
}
