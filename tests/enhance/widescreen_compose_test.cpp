// Composition of the wide picture from a decode state set by the test: which
// source each pixel takes (square, console, backdrop, black) by fine offsets,
// left clip and background, the rows' mask bytes, the hd_pixel words, and the
// people in front of and behind the background.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "widescreen_kit.h"

namespace {

// Markers: console pixels, square pixels (tile 1, all value 3, palette 2),
// the backdrop, people.
constexpr uint8_t CONSOLE = 0x21, SQUARE = 0x2A, BACKDROP = 0x05, PERSON = 0x16, BLACK = 0x0F;
constexpr uint32_t CONSOLE_BG = 0x08000001, CONSOLE_SPR = 0x08000002;

// Fixture that fills the PPU output, palette and CHR RAM with markers and sets the global
// widescreen state by hand, so that the colour of an output pixel tells its source.
class WideCompose : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(nes_load(wk::cart_path("testcart").c_str()), 0);
        memset(ppu.fb, CONSOLE, sizeof ppu.fb);
        for (int i = 0; i < 240 * 256; i++) {
            ppu.hd_bg[i] = CONSOLE_BG;
            ppu.hd_spr[i] = CONSOLE_SPR;
        }
        memset(ppu.line_mask, 0x1E, sizeof ppu.line_mask);
        // Entries other than the two set below read 0x30, which is none of the markers, so a
        // lookup with a wrong palette index shows up.
        memset(ppu.palette, 0x30, sizeof ppu.palette);
        ppu.palette[0] = BACKDROP;
        ppu.palette[4 * 2 + 3] = SQUARE;
        ppu.line0_ctrl = 0;
        // A tile is two bit planes of 8 bytes, so 0xFF in both gives 1 + 2 = 3. Value 3 of palette
        // 2 is entry 4 x 2 + 3 = 11, the SQUARE marker above.
        memset(cart.chr_ram + 16, 0xFF, 16);  // tile 1: every pixel value 3
        memset(cart.chr_ram + 32, 0x00, 16);  // tile 2: blank
        set_state(1, 0, 0);
    }
    // A decode state as if this frame had been decoded.
    void set_state(int decoded, int fine_x, int fine_y) {
        // A test that lets the frame or cycle count move on has to call this again for the stamp
        // to match.
        widescreen.stamped = 1;
        widescreen.stamp_frame = ppu.frame_count;
        widescreen.stamp_cycles = cpu.cycles;
        widescreen.decoded = decoded;
        widescreen.fine_x = fine_x;
        widescreen.fine_y = fine_y;
        for (auto &row : widescreen.squares)
            for (map_square &q : row) q = map_square{{1, 1, 1, 1}, 2, 1};
        widescreen.people_drawn = 0;
    }
    // The whole wide picture.
    int render() { return widescreen_render_hd(fb.data(), mask.data(), bg.data(), spr.data(), 0, 0, 384, 272); }
    // Console coordinates: (0, 0) lies at (64, 16) in the 384 x 272 picture, so x runs from -64 to
    // 319 and y from -16 to 255. (-1, 100) is index 116 x 384 + 63.
    uint8_t at(int x, int y) const { return fb[(y + 16) * 384 + x + 64]; }
    uint32_t bg_at(int x, int y) const { return bg[(y + 16) * 384 + x + 64]; }
    uint32_t spr_at(int x, int y) const { return spr[(y + 16) * 384 + x + 64]; }
    // Fills both overlay planes, colour index and word, at one position. people_drawn is left to
    // the caller; while it is 0 the pixel has no effect.
    void person(int x, int y, uint32_t word) {
        widescreen.people[y + 16][x + 64] = PERSON;
        widescreen.people_src[y + 16][x + 64] = word;
    }
    std::vector<uint8_t> fb = std::vector<uint8_t>(384 * 272), mask = std::vector<uint8_t>(272);
    std::vector<uint32_t> bg = std::vector<uint32_t>(384 * 272), spr = std::vector<uint32_t>(384 * 272);
};

struct source_case {
    const char *what;
    int decoded, fine_x, fine_y;
    uint8_t line_mask;
    int x, y;
    uint8_t want;
};

TEST_F(WideCompose, SourceOfEachPixel) {
    const source_case cases[] = {
        {"no map: beside the picture", 0, 0, 0, 0x1E, -1, 100, BLACK},
        {"no map: console", 0, 0, 0, 0x1E, 0, 0, CONSOLE},
        {"no map: console corner", 0, 0, 0, 0x1E, 255, 239, CONSOLE},
        {"no map: above", 0, 0, 0, 0x1E, 100, -1, BLACK},
        {"no map: far corner", 0, 0, 0, 0x1E, 319, 255, BLACK},
        {"fine 0: first column", 1, 0, 0, 0x1E, 15, 100, SQUARE},
        {"fine 0: second column", 1, 0, 0, 0x1E, 16, 100, CONSOLE},
        {"fine 0: first row", 1, 0, 0, 0x1E, 100, 15, SQUARE},
        {"fine 0: second row", 1, 0, 0, 0x1E, 100, 16, CONSOLE},
        {"fine 0: last pixel", 1, 0, 0, 0x1E, 255, 239, CONSOLE},
        {"fine 0: left of the picture", 1, 0, 0, 0x1E, -1, 100, SQUARE},
        {"fine 0: right of the picture", 1, 0, 0, 0x1E, 256, 100, SQUARE},
        {"fine 0: top corner", 1, 0, 0, 0x1E, -64, -16, SQUARE},
        {"fine 0: bottom corner", 1, 0, 0, 0x1E, 319, 255, SQUARE},
        {"fine x 5: column 10", 1, 5, 0, 0x1E, 10, 100, SQUARE},
        {"fine x 5: column 11", 1, 5, 0, 0x1E, 11, 100, CONSOLE},
        {"fine x 5: column 250", 1, 5, 0, 0x1E, 250, 100, CONSOLE},
        {"fine x 5: column 251", 1, 5, 0, 0x1E, 251, 100, SQUARE},
        {"fine y 9: line 6", 1, 0, 9, 0x1E, 100, 6, SQUARE},
        {"fine y 9: line 7", 1, 0, 9, 0x1E, 100, 7, CONSOLE},
        {"fine y 9: line 230", 1, 0, 9, 0x1E, 100, 230, CONSOLE},
        {"fine y 9: line 231", 1, 0, 9, 0x1E, 100, 231, SQUARE},
        {"fine x 15: column 0", 1, 15, 0, 0x1E, 0, 100, SQUARE},
        {"fine x 15: column 1", 1, 15, 0, 0x1E, 1, 100, CONSOLE},
        {"left clip, fine x 15: column 7", 1, 15, 0, 0x1C, 7, 100, SQUARE},
        {"left clip, fine x 15: column 8", 1, 15, 0, 0x1C, 8, 100, CONSOLE},
        {"background off: beside", 1, 0, 0, 0x16, -1, 100, BACKDROP},
        {"background off: console", 1, 0, 0, 0x16, 0, 100, CONSOLE},
        {"background off: above the picture", 1, 0, 0, 0x16, 100, -5, BLACK},
    };
    for (const source_case &c : cases) {
        set_state(c.decoded, c.fine_x, c.fine_y);
        memset(ppu.line_mask, c.line_mask, sizeof ppu.line_mask);
        EXPECT_EQ(render(), c.decoded) << c.what;
        EXPECT_EQ(at(c.x, c.y), c.want) << c.what;
    }
}

TEST_F(WideCompose, RowMaskBytes) {
    for (int y = 0; y < 240; y++) ppu.line_mask[y] = (uint8_t)(0x18 | (y & 0xE0));
    set_state(0, 0, 0);
    render();
    EXPECT_EQ(mask[0], 0) << "no map: above the console lines";
    EXPECT_EQ(mask[16 + 200], ppu.line_mask[200]);
    EXPECT_EQ(mask[271], 0) << "no map: below";
    set_state(1, 0, 0);
    render();
    EXPECT_EQ(mask[0], ppu.line_mask[0]) << "map: the nearest console line";
    EXPECT_EQ(mask[271], ppu.line_mask[239]);
    // A rectangle reaching past the picture: those rows and columns are black.
    std::vector<uint8_t> f(8 * 4), m(4);
    // Filled with 7 beforehand, so the zeros expected outside the picture have to be written by
    // the call.
    std::vector<uint32_t> b(8 * 4, 7), s(8 * 4, 7);
    // The origin is in wide-picture coordinates, unlike at(): columns 380 to 383 lie inside and
    // 384 to 387 outside, rows -2 and -1 outside, 0 and 1 inside.
    widescreen_render_hd(f.data(), m.data(), b.data(), s.data(), 380, -2, 8, 4);
    for (int k = 0; k < 4; k++) {
        int y = -2 + k - 16;
        EXPECT_EQ(m[k], y < -16 ? 0 : ppu.line_mask[0]) << "row " << k;
        for (int j = 0; j < 8; j++) {
            bool outside = y < -16 || 380 + j >= 384;
            if (outside) {
                EXPECT_EQ(f[k * 8 + j], BLACK) << k << "," << j;
                EXPECT_EQ(b[k * 8 + j] | s[k * 8 + j], 0u) << k << "," << j;
            } else {
                EXPECT_EQ(f[k * 8 + j], SQUARE) << k << "," << j;
            }
        }
    }
}

TEST_F(WideCompose, GreyscaleLinesMaskSquaresAndBackdrop) {
    // The greyscale bit reduces an index to its brightness bits: 0x2A & 0x30 = 0x20. CONSOLE,
    // 0x21, would become 0x20 as well, so finding it unchanged proves the copy.
    memset(ppu.line_mask, 0x1F, sizeof ppu.line_mask);
    render();
    EXPECT_EQ(at(-1, 100), SQUARE & 0x30);
    EXPECT_EQ(at(100, 100), CONSOLE) << "console pixels are copied as they are";
    memset(ppu.line_mask, 0x17, sizeof ppu.line_mask);
    render();
    EXPECT_EQ(at(-1, 100), BACKDROP & 0x30);
}

TEST_F(WideCompose, HdWords) {
    // The line's other words hold 0 in these bits, so the 2 in the expected word comes from column
    // 128.
    ppu.hd_bg[100 * 256 + 128] = 2u << 28 | 1;  // the palette snapshot of line 100
    render();
    // Square pixel (-1, 100): X = 63, Y = 116: tile 1 (top-right), row 4, column 7.
    uint32_t want = 4u << 14 | 7u << 17 | 1u | 2u << 28 | 2u << 20 | 3u << 22 | 1u << 27;
    // Row and column are 116 & 7 = 4 and 63 & 7 = 7; the square's palette 2 sits at bit 20 and the
    // pixel value 3 at bit 22.
    EXPECT_EQ(bg_at(-1, 100), want);
    EXPECT_EQ(spr_at(-1, 100), 0u);
    EXPECT_EQ(bg_at(100, 100), CONSOLE_BG);
    EXPECT_EQ(spr_at(100, 100), CONSOLE_SPR);
    // With the background off the pixel shows the backdrop, which comes from no tile, so both
    // words are 0.
    memset(ppu.line_mask, 0x16, sizeof ppu.line_mask);
    render();
    EXPECT_EQ(bg_at(-1, 100) | spr_at(-1, 100), 0u) << "backdrop";
    // Without planes only the indices are written.
    std::vector<uint8_t> f(384 * 272), m(272);
    EXPECT_EQ(widescreen_render(f.data(), m.data(), 0, 0, 384, 272), 1);
    EXPECT_EQ(f[(100 + 16) * 384 + 63], BACKDROP);
}

TEST_F(WideCompose, PeopleInFrontOfAndBehindTheBackground) {
    ppu.hd_bg[100 * 256 + 128] = 3u << 28 | 1;
    // 255 marks an empty overlay pixel, so this has to come before people are placed.
    memset(widescreen.people, 255, sizeof widescreen.people);
    widescreen.people_drawn = 1;
    const uint32_t front = HD_VALID | 1u << 22, behind = HD_VALID | HD_BEHIND | 2u << 22;
    person(-10, 100, front);   // over a square pixel of value 3
    person(-20, 100, behind);  // behind it: the square's colour stays
    person(-40, 100, behind);  // behind a blank square pixel (below)
    // Picture pixel (24, 116) is in square row 7, column 1. That square covers x -48 to -33, so
    // the people at -20 and -10 still have tile 1 behind them.
    widescreen.squares[(100 + 16) >> 4][(-40 + 64) >> 4] = map_square{{2, 2, 2, 2}, 2, 1};
    render();
    EXPECT_EQ(at(-10, 100), PERSON);
    EXPECT_EQ(spr_at(-10, 100), front | 3u << 28);
    EXPECT_EQ(at(-20, 100), SQUARE);
    EXPECT_EQ(spr_at(-20, 100), behind | 3u << 28) << "the word is kept behind the background";
    EXPECT_EQ(at(-40, 100), PERSON);
    EXPECT_EQ(at(-11, 100), SQUARE) << "no person there";
    // Sprites off on the line: no people.
    ppu.line_mask[100] = 0x0E;
    // 0x0E clears the sprite bit but leaves the background on, so the square shows where the
    // person stood.
    render();
    EXPECT_EQ(at(-10, 100), SQUARE);
    EXPECT_EQ(spr_at(-10, 100), 0u);
    // No people drawn by the decode: the overlay is not consulted.
    ppu.line_mask[100] = 0x1E;
    widescreen.people_drawn = 0;
    render();
    EXPECT_EQ(at(-10, 100), SQUARE);
}

}  // namespace
