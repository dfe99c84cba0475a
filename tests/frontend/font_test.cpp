// Bitmap font: glyph pixels read back from a software renderer, widths, the "?"
// fallback, colour words and the shadow.
#include "frontend/font.h"

#include <set>
#include <string>

#include "sdl_test_env.h"

namespace {

const uint32_t WHITE = 0xFFFFFFFF;
const uint32_t BLACK = argb(0, 0, 0);

class FontTest : public ::testing::Test {
protected:
    soft_canvas canvas{640, 64};
    void SetUp() override {
        sdl_test_init();
        ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();
        font_init(canvas.renderer);
        canvas.clear(0, 0, 0);
    }
    void TearDown() override { font_quit(); }

    // The 6x8 cell at (x, y) as 48 on/off pixels at scale 1 (on = not black).
    std::string cell(int x, int y) {
        std::string s;
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 6; c++) s += canvas.at(x + c, y + r) != BLACK ? '#' : '.';
        return s;
    }
};

struct given_glyph {
    int byte;
    uint8_t cols[5];
};

// The glyphs whose bitmaps are fixed byte for byte.
const given_glyph GIVEN[] = {
    {32, {0x00, 0x00, 0x00, 0x00, 0x00}}, {33, {0x00, 0x00, 0x5F, 0x00, 0x00}},
    {48, {0x3E, 0x51, 0x49, 0x45, 0x3E}}, {63, {0x02, 0x01, 0x51, 0x09, 0x06}},
    {65, {0x7E, 0x11, 0x11, 0x11, 0x7E}}, {97, {0x20, 0x54, 0x54, 0x54, 0x78}},
    {127, {0x7F, 0x7F, 0x7F, 0x7F, 0x7F}},
};

TEST_F(FontTest, GivenGlyphsDrawExactlyAtScales) {
    for (int scale : {1, 3}) {
        for (const given_glyph &g : GIVEN) {
            canvas.clear(0, 0, 0);
            char text[2] = {(char)g.byte, 0};
            font_draw(canvas.renderer, 5, 4, scale, WHITE, 0, text);
            canvas.read();
            // The whole 6x8 cell plus a border: set bits white, all else untouched.
            for (int y = 0; y < 8 * scale + 8; y++) {
                for (int x = 0; x < 6 * scale + 10; x++) {
                    int col = (x - 5) / scale, row = (y - 4) / scale;
                    bool in = x >= 5 && y >= 4 && col < 5 && row < 7;
                    bool on = in && (g.cols[col] >> row & 1);
                    ASSERT_EQ(canvas.at(x, y), on ? WHITE : BLACK)
                        << "byte " << g.byte << " scale " << scale << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(FontTest, OwnGlyphsAreDistinctAndKeepTheirSpacing) {
    std::string all;
    for (int b = 33; b <= 126; b++) all += (char)b;
    font_draw(canvas.renderer, 0, 0, 1, WHITE, 0, all.c_str());
    canvas.read();
    std::set<std::string> seen;
    for (int i = 0; i < (int)all.size(); i++) {
        std::string c = cell(6 * i, 0);
        EXPECT_NE(c.find('#'), std::string::npos) << "byte " << 33 + i << " is empty";
        for (int r = 0; r < 8; r++) EXPECT_EQ(c[r * 6 + 5], '.') << "spacing column of " << 33 + i;
        EXPECT_EQ(c.substr(42), "......") << "spacing row of " << 33 + i;
        EXPECT_TRUE(seen.insert(c).second) << "byte " << 33 + i << " repeats another glyph";
    }
}

TEST_F(FontTest, BytesOutsideAsciiDrawQuestionMarks) {
    // Byte 10, 31, 200 and the two bytes of a UTF-8 "e acute" each draw one "?".
    font_draw(canvas.renderer, 0, 0, 1, WHITE, 0, "?\n\x1f\xc8\xc3\xa9");
    canvas.read();
    std::string q = cell(0, 0);
    for (int i = 1; i <= 5; i++) EXPECT_EQ(cell(6 * i, 0), q) << "cell " << i;
    EXPECT_EQ(cell(36, 0), std::string(48, '.'));
}

TEST_F(FontTest, WidthCountsBytes) {
    struct {
        const char *text;
        int scale, width;
    } cases[] = {{"", 1, 0}, {"", 4, 0}, {"abc", 2, 36}, {"\xc3\xa9", 1, 12}, {"A", 5, 30}};
    for (auto &c : cases) EXPECT_EQ(font_width(c.text, c.scale), c.width) << c.text;
    EXPECT_EQ(font_width(nullptr, 2), 0);
}

TEST_F(FontTest, EmptyStringDrawsNothing) {
    font_draw(canvas.renderer, 0, 0, 2, WHITE, 1, "");
    canvas.read();
    for (uint32_t p : canvas.px) ASSERT_EQ(p, BLACK);
}

TEST_F(FontTest, ColourWordIsRedInTheLowByte) {
    struct {
        uint32_t colour, expect;
    } cases[] = {{0xFF0000FF, argb(255, 0, 0)}, {0xFF00FF00, argb(0, 255, 0)},
                 {0xFFFF0000, argb(0, 0, 255)}, {0xFFF2EEE8, argb(232, 238, 242)}};
    for (auto &c : cases) {
        canvas.clear(0, 0, 0);
        font_draw(canvas.renderer, 0, 0, 1, c.colour, 0, "!");
        canvas.read();
        EXPECT_EQ(canvas.at(2, 0), c.expect) << std::hex << c.colour;
    }
}

// White text at alpha 128 with a shadow over grey 200: the shadow is black at
// alpha 96, one scale unit right and down, and drawn before the text.
TEST_F(FontTest, ShadowIsTranslucentBlackUnderTheText) {
    canvas.clear(200, 200, 200);
    font_draw(canvas.renderer, 10, 10, 2, 0x80FFFFFF, 1, "A");
    canvas.read();
    auto red = [&](int x, int y) { return (int)(canvas.at(x, y) >> 16 & 0xFF); };
    const double shadow = 200 * (1 - 96 / 255.0);              // about 125
    const double text = 200 + (255 - 200) * 128 / 255.0;       // about 228
    const double both = shadow + (255 - shadow) * 128 / 255.0; // text over shadow, about 190
    // "A" row 0 is ".###.", row 1 "#...#": (col 1, row 0) is text only; its shadow
    // lands on (col 2, row 1), which the text leaves empty.
    EXPECT_NEAR(red(10 + 2, 10), text, 2);
    EXPECT_NEAR(red(10 + 4, 10 + 2), shadow, 2);
    EXPECT_NEAR(red(10 + 5, 10 + 3), shadow, 2);
    // Row 4 "#####" over the shadow of row 3 "#...#" at (col 1, row 4).
    EXPECT_NEAR(red(10 + 2, 10 + 8), both, 2);
    // Outside text and shadow the background is untouched.
    EXPECT_EQ(red(10 + 2 * 2 + 1, 10 + 3 * 2 + 1), 200);
    EXPECT_EQ(red(9, 9), 200);
}

TEST(FontLifecycle, DrawingBeforeInitAndAfterQuitDoesNothing) {
    sdl_test_init();
    soft_canvas canvas(64, 16);
    ASSERT_NE(canvas.renderer, nullptr);
    canvas.clear(0, 0, 0);
    font_draw(canvas.renderer, 0, 0, 1, WHITE, 1, "Abc");
    font_init(canvas.renderer);
    font_quit();
    font_quit();
    font_draw(canvas.renderer, 0, 0, 1, WHITE, 1, "Abc");
    canvas.read();
    for (uint32_t p : canvas.px) ASSERT_EQ(p, BLACK);
}

}  // namespace
