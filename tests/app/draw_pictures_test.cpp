// One picture per shader at medium strength, written as PNG files to
// "draw-pictures" in the build folder so that the effects can be looked at;
// each must differ from the plain picture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/screenshot.h"
#include "draw_test_util.h"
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

} // namespace
