// The wide picture through the colour conversion at 16:9, with the
// conversion's entries filled by widescreen_register: on the test
// cartridge's map scene the side columns hold the squares the stand-in
// routine answers (and the people beside the screen), the middle is the
// console picture; with a misbehaving routine the sides are black.
#include <gtest/gtest.h>

#include <string>

#include "app/config.h"
#include "app/convert.h"
#include "app/services.h"
#include "widescreen_kit.h"

namespace {

// The area the picture is converted for, as the drawing would pass it.
int out_w, out_h;
convert_view view() { return convert_view_of(config, out_w, out_h); }

struct view_case {
    const char *what;
    int display_mode;
    int out_w, out_h;
    SDL_Rect src;
};

// Windowed: the visible width at 16:9; fullscreen at 1920 x 1080: the
// integer fill, 15 extra rows above and below.
const view_case views[] = {
    {"windowed", 0, 0, 0, {22, 16, 340, 240}},
    {"fullscreen fill", 1, 1920, 1080, {0, 1, 384, 270}},
};

class WideConvert : public testing::Test {
protected:
    void SetUp() override {
        config = config_defaults();
        config.aspect = 2;
        config.overscan = 0;
        config.scaling = 0;
        services.enhance = enhance_services{};
        services.enhance.widescreen_render_hd = widescreen_render_hd;
        services.enhance.widescreen_visible_width = widescreen_visible_width;
        nes_palette_build(palette);
    }
    void TearDown() override {
        config = config_defaults();
        services.enhance = enhance_services{};
        out_w = out_h = 0;
    }
    SDL_Rect convert(const view_case &v) {
        config.display_mode = v.display_mode;
        out_w = v.out_w;
        out_h = v.out_h;
        SDL_Rect src = convert_source_rect(view());
        EXPECT_TRUE(src.x == v.src.x && src.y == v.src.y && src.w == v.src.w && src.h == v.src.h) << v.what;
        EXPECT_EQ(convert_frame_to_rgb(view(), src), 0);
        return src;
    }
    static uint32_t colour(uint8_t mask, uint8_t index) {
        return palette[(mask >> 5) * 64 + (index & 63)] | 0xFF000000u;
    }
};

// Colour of a side pixel of the map scene: the map, or a person standing there.
uint32_t side_colour(int x, int y) {
    struct person {
        int sx, sy;
        const char *const *figure;
        bool mirrored, behind;
        int palette;
    };
    const person people[] = {{-40, 100, wk::guard(), false, false, 1}, {270, 40, wk::walker(), true, true, 2}};
    uint8_t index;
    int v = wk::map_value(x, y, &index);
    for (const person &p : people) {
        int c = x - p.sx, r = y - p.sy - 1;
        if (c < 0 || c > 15 || r < 0 || r > 15) continue;
        int pv = p.figure[r][p.mirrored ? 15 - c : c] - '0';
        if (pv && !(p.behind && v)) index = ppu.palette[16 + 4 * p.palette + pv];
    }
    return palette[(ppu.line_mask[y < 0 ? 0 : y > 239 ? 239 : y] >> 5) * 64 + index] | 0xFF000000u;
}

TEST_F(WideConvert, SidesHoldTheRoutinesSquaresAndTheMiddleIsTheConsolePicture) {
    wk::boot_scene("testcart", wk::SCENE_MAP);
    for (const view_case &v : views) {
        SDL_Rect src = convert(v);
        int sides = 0;
        for (int r = 0; r < src.h; r++)
            for (int c = 0; c < src.w; c++) {
                int x = src.x + c - 64, y = src.y + r - 16;
                uint32_t got = convert_rgb[r * src.w + c];
                if (x >= 0 && x <= 255 && y >= 0 && y <= 239) {
                    ASSERT_EQ(got, colour(ppu.line_mask[y], ppu.fb[y * 256 + x])) << v.what << " " << x << "," << y;
                } else {
                    ASSERT_EQ(got, side_colour(x, y)) << v.what << " " << x << "," << y;
                    sides++;
                }
            }
        EXPECT_GT(sides, 20000) << v.what;
    }
}

TEST_F(WideConvert, MisbehavingRoutinesLeaveBlackAroundTheConsolePicture) {
    for (const char *variant : {"testcart_map_loop", "testcart_map_jam", "testcart_map_scribble"}) {
        wk::boot_scene(variant, wk::SCENE_MAP);
        for (const view_case &v : views) {
            SDL_Rect src = convert(v);
            for (int r = 0; r < src.h; r++)
                for (int c = 0; c < src.w; c++) {
                    int x = src.x + c - 64, y = src.y + r - 16;
                    bool console = x >= 0 && x <= 255 && y >= 0 && y <= 239;
                    uint32_t want = console ? colour(ppu.line_mask[y], ppu.fb[y * 256 + x])
                                            : colour(y >= 0 && y <= 239 ? ppu.line_mask[y] : 0, 0x0F);
                    ASSERT_EQ(convert_rgb[r * src.w + c], want) << variant << " " << v.what << " " << x << "," << y;
                }
        }
    }
}

}  // namespace
