// Pictures written as PNG files to "draw-pictures" in the build folder so that
// they can be looked at: one per shader at medium strength, each differing
// from the plain picture, and the font's whole printable set at scale 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/png.h"
#include "app/screenshot.h"
#include "draw_test_util.h"
#include "frontend/font.h"
#include "platform/plat_file.h"

namespace {

// A small scene with something for every effect: colour bars, a sky
// gradient, fine lines, a round shape, a framed panel and a chequered ground.
void paint_fixture() {
    auto put = [](int x, int y, uint8_t c) { ppu.fb[y * CONSOLE_W + x] = c; };
    for (int y = 0; y < CONSOLE_H; y++) {
        ppu.line_mask[y] = 0;
        for (int x = 0; x < CONSOLE_W; x++) {
            uint8_t c;
            if (y < 24)
                c = (uint8_t)(0x01 + x * 12 / CONSOLE_W); // hues 1-12
            else if (y < 120)
                c = (uint8_t)(0x0C + 0x10 * ((y - 24) / 24)); // blue sky, darker at the top
            else
                c = ((x / 8 + y / 8) % 2) ? 0x19 : 0x29; // ground
            put(x, y, c);
        }
    }
    // Fine vertical and horizontal lines.
    for (int y = 40; y < 100; y++)
        for (int x = 16; x < 64; x++) put(x, y, x < 40 ? (x % 2 ? 0x30 : 0x0F) : (y % 2 ? 0x30 : 0x0F));
    // A red ball with a highlight.
    for (int y = 50; y < 110; y++)
        for (int x = 150; x < 210; x++) {
            double d = std::hypot(x - 180.0, y - 80.0);
            if (d < 28) put(x, y, std::hypot(x - 172.0, y - 72.0) < 8 ? 0x37 : 0x16);
        }
    // A framed white panel with dark marks like a line of text.
    for (int y = 150; y < 200; y++)
        for (int x = 40; x < 216; x++) {
            bool frame = y < 153 || y >= 197 || x < 43 || x >= 213;
            bool mark = y >= 168 && y < 178 && (x - 52) % 10 < 6 && x >= 52 && x < 204 && (x + y) % 3 != 0;
            put(x, y, frame ? 0x0F : mark ? 0x02 : 0x30);
        }
}

TEST(DrawPictures, OnePngPerShaderAtMediumStrength) {
    draw_test_reset();
    paint_fixture();
    const std::string folder = std::string(HALVRETH_BUILD_DIR) + "/draw-pictures";
    ASSERT_TRUE(plat_make_dir(folder.c_str()));
    const char *const names[5] = {"plain", "scanlines", "crt", "crt_curved", "glow"};
    std::vector<uint32_t> plain;
    {
        soft_screen s(1024, 768);
        ASSERT_NE(s.renderer, nullptr);
        config.shader_strength = 1;
        for (int shader = 0; shader <= 4; shader++) {
            config.shader = shader;
            s.draw();
            std::string path = folder + "/" + names[shader] + ".png";
            EXPECT_EQ(screenshot_write_window(s.renderer, path.c_str()), 0) << path;
            if (shader == 0) {
                plain = s.px;
                continue;
            }
            size_t differ = 0;
            for (size_t i = 0; i < plain.size(); i++) differ += (plain[i] & 0xFFFFFFu) != (s.px[i] & 0xFFFFFFu);
            EXPECT_GT(differ, plain.size() / 4) << names[shader] << " looks like the plain picture";
        }
    }
    draw_test_restore();
}

// The printable set, 16 glyphs a line, then words that use the tailed
// lowercase letters, drawn in the menu's text colour on its background at
// scale 3 and written as font.png. Read back from that picture, g, p, q and y
// must read as lowercase: nothing in the capitals' top rows, the body's top
// level with the other lowercase letters ("a"), and a tail in every row under
// the body down to the cell's last row 6.
TEST(DrawPictures, FontSetAtScaleThreeWithTailedLowercase) {
    const int S = 3, CW = 6 * S, LH = 10 * S, M = 4 * S;
    const char *const words = "Graphics game Updates navigate query type";
    const int w = 2 * M + CW * 42, h = 2 * M + 7 * LH;
    soft_screen s(w, h);
    ASSERT_NE(s.renderer, nullptr);
    font_init(s.renderer);
    SDL_SetRenderDrawColor(s.renderer, 14, 18, 22, 255);
    SDL_RenderClear(s.renderer);
    for (int line = 0; line < 6; line++) {
        char text[17] = {};
        for (int i = 0; i < 16; i++) text[i] = (char)(32 + 16 * line + i);
        font_draw(s.renderer, M, M + line * LH, S, 0xFFF2EEE8, 0, text);
    }
    font_draw(s.renderer, M, M + 6 * LH, S, 0xFFF2EEE8, 0, words);
    SDL_RenderReadPixels(s.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, s.px.data(), w * 4);
    font_quit();
    const std::string folder = std::string(HALVRETH_BUILD_DIR) + "/draw-pictures";
    ASSERT_TRUE(plat_make_dir(folder.c_str()));
    const std::string path = folder + "/font.png";
    EXPECT_EQ(png_write_rgb32(path.c_str(), s.px.data(), w, h), 0) << path;

    // One glyph of the first six lines as 7 rows of 5 on/off columns, each
    // scaled pixel required to be whole (3 x 3 of one colour).
    auto glyph_rows = [&](int byte) {
        int i = byte - 32, x0 = M + (i % 16) * CW, y0 = M + (i / 16) * LH;
        std::vector<std::string> rows(7, std::string(5, '.'));
        for (int r = 0; r < 7; r++)
            for (int c = 0; c < 5; c++) {
                uint32_t p = s.at(x0 + c * S, y0 + r * S);
                for (int dy = 0; dy < S; dy++)
                    for (int dx = 0; dx < S; dx++)
                        EXPECT_EQ(s.at(x0 + c * S + dx, y0 + r * S + dy), p) << "byte " << byte;
                if (p == 0xE8EEF2u) rows[r][c] = '#';
            }
        return rows;
    };
    auto top_row = [](const std::vector<std::string> &rows) {
        for (int r = 0; r < 7; r++)
            if (rows[r].find('#') != std::string::npos) return r;
        return 7;
    };
    auto count = [](const std::string &row) { return (int)std::count(row.begin(), row.end(), '#'); };
    const int x_height_top = top_row(glyph_rows('a'));
    ASSERT_EQ(x_height_top, 2);
    for (char ch : {'g', 'p', 'q', 'y'}) {
        std::vector<std::string> rows = glyph_rows(ch);
        std::string shape;
        for (const std::string &r : rows) shape += r + "\n";
        SCOPED_TRACE(testing::Message() << ch << "\n" << shape);
        EXPECT_EQ(rows[0], ".....");
        EXPECT_EQ(top_row(rows), x_height_top);
        // The body ends on its last row at least three pixels wide; the tail
        // is every row under it, row 5 a single stroke, down to row 6.
        int body_end = -1;
        for (int r = 0; r < 6; r++)
            if (count(rows[r]) >= 3) body_end = r;
        ASSERT_GE(body_end, x_height_top + 2) << "a body of at least three rows";
        EXPECT_LE(body_end, 4) << "the tail takes the two bottom rows";
        for (int r = body_end + 1; r < 7; r++) EXPECT_GT(count(rows[r]), 0) << "row " << r;
        EXPECT_EQ(count(rows[5]), 1);
    }
}

} // namespace
