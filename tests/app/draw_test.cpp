// The drawing on a software renderer, probed pixel by pixel: filters, effects,
// fixed render sizes and the launcher's picture; which textures are remade when
// a setting changes; and textures that cannot be made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "draw_test_util.h"

namespace {

class Draw : public testing::Test {
protected:
    void SetUp() override { draw_test_reset(); }
    void TearDown() override { draw_test_restore(); }
};

// Within `tol` of the colour times (255 - a) / 255, channel by channel.
void expect_darkened(uint32_t got, uint32_t colour, int a, int tol, const std::string &where) {
    auto dark = [&](int c) { return c * (255 - a) / 255.0; };
    EXPECT_NEAR(red(got), dark(red(colour)), tol) << where;
    EXPECT_NEAR(green(got), dark(green(colour)), tol) << where;
    EXPECT_NEAR(blue(got), dark(blue(colour)), tol) << where;
}

TEST_F(Draw, NearestAtTwiceIsExactBlocksWithBarsWhereTheRectangleSays) {
    soft_screen s(600, 500);
    ASSERT_NE(s.renderer, nullptr);
    config.filter = 0;
    config.scaling = 0; // integer
    config.aspect = 0;  // square pixels
    for (int y = 0; y < CONSOLE_H; y++)
        for (int x = 0; x < CONSOLE_W; x++) ppu.fb[y * CONSOLE_W + x] = (uint8_t)((x * 7 + y * 13) % 64);
    s.draw();
    // 224 lines twice over in 500 rows: 512 x 448 at (44, 26).
    const SDL_Rect dst = {44, 26, 512, 448};
    ASSERT_EQ(convert_w, 256);
    ASSERT_EQ(convert_h, 224);
    int wrong = 0;
    for (int y = 0; y < s.h; y++)
        for (int x = 0; x < s.w; x++) {
            bool inside = x >= dst.x && x < dst.x + dst.w && y >= dst.y && y < dst.y + dst.h;
            uint32_t want = inside ? convert_rgb[(y - dst.y) / 2 * 256 + (x - dst.x) / 2] & 0xFFFFFFu : 0;
            if (s.at(x, y) != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << s.at(x, y) << " not " << want;
        }
    EXPECT_EQ(wrong, 0);
    // Straight onto the output: no scene, no prescale.
    EXPECT_EQ(made_set(), 1u << DRAW_GAME);
    EXPECT_EQ(draw_view(s.renderer).out_w, 600);
    EXPECT_EQ(draw_view(s.renderer).out_h, 500);
}

// Alternate white and black console lines stretched 768 / 224 times: the
// nearest filter never mixes them, linear mixes nearly every output row, and
// sharp only the rows at the edges of its 4 x 4 blocks.
TEST_F(Draw, FiltersBlendOnlyWhereTheyShould) {
    soft_screen s(1024, 768);
    for (int y = 0; y < CONSOLE_H; y++)
        for (int x = 0; x < CONSOLE_W; x++) ppu.fb[y * CONSOLE_W + x] = y % 2 ? 0x0F : 0x30;
    const uint32_t white = palette[0x30] & 0xFFFFFFu;
    auto mixed_rows = [&] {
        int n = 0;
        for (int y = 0; y < s.h; y++) {
            uint32_t c = s.at(500, y);
            bool pure = (red(c) <= 2 && green(c) <= 2 && blue(c) <= 2) ||
                        (std::abs(red(c) - red(white)) <= 2 && std::abs(green(c) - green(white)) <= 2 &&
                         std::abs(blue(c) - blue(white)) <= 2);
            n += !pure;
        }
        return n;
    };
    int mixed[3];
    for (int f = 0; f < 3; f++) {
        config.filter = f;
        s.draw();
        mixed[f] = mixed_rows();
    }
    EXPECT_EQ(mixed[0], 0);
    EXPECT_GT(mixed[1], 400);
    EXPECT_GT(mixed[2], 0);
    EXPECT_LT(mixed[2], mixed[1] / 2);
    // The glow samples the picture linearly, then hands it back nearest.
    config.filter = 0;
    config.shader = 4;
    s.draw();
    config.shader = 0;
    s.draw();
    EXPECT_EQ(mixed_rows(), 0);
    // k = ceil(768 / 224) = 4.
    EXPECT_EQ(tex_log.w[DRAW_SHARP], 1024);
    EXPECT_EQ(tex_log.h[DRAW_SHARP], 896);
}

TEST_F(Draw, ScanlinesDarkenTheTopAndBottomOfEachLine) {
    // Stretched to 8 output rows per console line: one scanline texel row each.
    soft_screen s(256, 224 * 8);
    config.scaling = 2;
    config.filter = 0;
    config.shader = 1;
    fill_picture(0x21);
    const uint32_t colour = palette[0x21] & 0xFFFFFFu;
    const struct { int strength, a[4]; } cases[] = {
        {0, {69, 34, 8, 0}}, {1, {115, 57, 14, 0}}, {2, {166, 83, 20, 0}},
    };
    for (const auto &c : cases) {
        config.shader_strength = c.strength;
        s.draw();
        for (int line : {0, 100, 223})
            for (int r = 0; r < 8; r++) {
                int a = c.a[r < 4 ? r : 7 - r];
                std::string where = "strength " + std::to_string(c.strength) + " line " +
                                    std::to_string(line) + " row " + std::to_string(r);
                expect_darkened(s.at(128, line * 8 + r), colour, a, 2, where);
            }
    }
    // Scanlines alone: no glow, vignette or mask is made.
    EXPECT_EQ(made_set(), 1u << DRAW_GAME | 1u << DRAW_SCENE | 1u << DRAW_SCAN);
}

TEST_F(Draw, GlowIsAddedOverThePictureWithoutScanlines) {
    soft_screen s(512, 448);
    config.scaling = 2;
    config.filter = 0;
    config.shader = 4;
    fill_picture(0x00);
    const uint32_t colour = palette[0x00] & 0xFFFFFFu;
    const struct { int strength, alpha; } cases[] = {{0, 46}, {1, 77}, {2, 111}};
    for (const auto &c : cases) {
        config.shader_strength = c.strength;
        s.draw();
        uint32_t mid = s.at(256, 224);
        for (int ch = 0; ch < 3; ch++) {
            int src = (int)(colour >> (16 - 8 * ch) & 255), got = (int)(mid >> (16 - 8 * ch) & 255);
            EXPECT_GT(got, src) << "strength " << c.strength;
            EXPECT_NEAR(got, src + src * c.alpha / 255.0, 3) << "strength " << c.strength;
        }
        // No line is darker than another.
        for (int y = 100; y < 116; y++) EXPECT_EQ(s.at(256, y), mid) << y;
    }
    // One third of the picture: ceil(256 / 3) x ceil(224 / 3).
    EXPECT_EQ(tex_log.w[DRAW_GLOW], 86);
    EXPECT_EQ(tex_log.h[DRAW_GLOW], 75);
    EXPECT_EQ(tex_log.made[DRAW_SCAN] + tex_log.made[DRAW_VIG] + tex_log.made[DRAW_MASK], 0);
}

// On a flat grey picture each output column keeps one channel and dims the
// other two to 184 / 255 of it: red, green, blue in turn from the picture's
// left edge. Glow and scanlines act on all channels alike, so the ratios hold.
TEST_F(Draw, ApertureMaskChannelPattern) {
    soft_screen s(1280, 768);
    config.shader = 2;
    fill_picture(0x00);
    s.draw();
    // The 4:3 picture is 1024 wide at x 128.
    for (int y : {385, 500}) {
        for (int x = 0; x < s.w; x++) {
            uint32_t c = s.at(x, y);
            if (x < 128 || x >= 1152) {
                ASSERT_EQ(c, 0u) << "bar at " << x;
                continue;
            }
            int ch[3] = {red(c), green(c), blue(c)};
            int keep = (x - 128) % 3;
            ASSERT_GT(ch[keep], 40) << x;
            for (int o = 0; o < 3; o++) {
                if (o == keep) continue;
                ASSERT_NEAR((double)ch[o] / ch[keep], 184.0 / 255.0, 0.03) << "column " << x << " row " << y;
            }
        }
    }
    EXPECT_EQ(tex_log.w[DRAW_MASK], 1024);
    EXPECT_EQ(tex_log.h[DRAW_MASK], 1);
    EXPECT_EQ(tex_log.made[DRAW_VIG], 0);
}

TEST_F(Draw, CurvedCrtHasBlackCornersAndThePictureInTheMiddle) {
    soft_screen s(1024, 768);
    fill_picture(0x16); // red
    config.shader = 2;
    s.draw();
    EXPECT_GT(red(s.at(0, 0)), 40) << "flat CRT reaches the corner";
    config.shader = 3;
    s.draw();
    // The mesh's corners draw in to about (21, 16); the rounded vignette is black too.
    for (auto [x, y] : {std::pair{0, 0}, {1023, 0}, {0, 767}, {1023, 767}, {12, 8}, {1010, 760}})
        EXPECT_EQ(s.at(x, y), 0u) << x << "," << y;
    uint32_t mid = s.at(512, 384);
    EXPECT_GT(red(mid), 70);
    EXPECT_GT(red(mid), 2 * green(mid));
    EXPECT_GT(red(mid), 2 * blue(mid));
    // The edge midpoints stay on the output's edges.
    EXPECT_GT(red(s.at(1022, 384)), 30);
    EXPECT_GT(red(s.at(1, 384)), 30);
    EXPECT_GT(red(s.at(512, 1)), 30);
    EXPECT_GT(red(s.at(512, 766)), 30);
}

// The texture bits of each step's creations.
constexpr unsigned bit(draw_texture t) { return 1u << t; }

TEST_F(Draw, TexturesAreRemadeOnlyWhenTheirInputsChange) {
    soft_screen s(640, 480);
    fill_picture(0x2A);
    const unsigned every = (1u << DRAW_TEXTURES) - 1;
    const struct {
        const char *what;
        void (*change)();
        unsigned made;
    } steps[] = {
        {"first curved CRT frame, sharp", [] { config.shader = 3, config.filter = 2; }, every},
        {"same settings", [] {}, 0},
        {"strong", [] { config.shader_strength = 2; }, bit(DRAW_SCAN) | bit(DRAW_VIG) | bit(DRAW_MASK)},
        {"light", [] { config.shader_strength = 0; }, bit(DRAW_SCAN) | bit(DRAW_VIG) | bit(DRAW_MASK)},
        {"nearest", [] { config.filter = 0; }, bit(DRAW_GAME)},
        {"CRT", [] { config.shader = 2; }, 0},
        {"scanlines", [] { config.shader = 1; }, 0},
        {"glow", [] { config.shader = 4; }, 0},
        {"off", [] { config.shader = 0; }, 0},
        {"240 lines, curved", [] { config.overscan = 0, config.shader = 3; }, bit(DRAW_GAME) | bit(DRAW_GLOW) | bit(DRAW_SCAN)},
        {"sharp again: new k and size", [] { config.filter = 2; }, bit(DRAW_GAME) | bit(DRAW_SHARP)},
        {"linear", [] { config.filter = 1; }, bit(DRAW_GAME)},
        {"square pixels: a narrower picture", [] { config.aspect = 0; }, bit(DRAW_MASK)},
    };
    for (const auto &step : steps) {
        clear_made();
        step.change();
        s.draw();
        EXPECT_EQ(made_set(), step.made) << step.what;
        for (int i = 0; i < DRAW_TEXTURES; i++) EXPECT_LE(tex_log.made[i], 1) << step.what;
    }
}

TEST_F(Draw, FixedRenderSizeIsFittedIntoTheOutput) {
    soft_screen s(960, 600);
    fill_picture(0x16);
    config.display_mode = 1;
    config.res_w = 640;
    config.res_h = 360;
    s.draw();
    EXPECT_EQ(tex_log.made[DRAW_SCENE], 1);
    EXPECT_EQ(tex_log.w[DRAW_SCENE], 640);
    EXPECT_EQ(tex_log.h[DRAW_SCENE], 360);
    EXPECT_EQ(draw_view(s.renderer).out_w, 640); // the fixed render size
    EXPECT_EQ(draw_view(s.renderer).out_h, 360);
    // The 640 x 360 scene shows at (0, 30, 960, 540); its 4:3 picture at
    // (80, 0, 480, 360) lands at (120, 30, 720, 540).
    const uint32_t colour = palette[0x16] & 0xFFFFFFu;
    for (auto [x, y] : {std::pair{122, 300}, {837, 300}, {480, 32}, {480, 567}})
        EXPECT_EQ(s.at(x, y), colour) << x << "," << y;
    for (auto [x, y] : {std::pair{117, 300}, {842, 300}, {480, 27}, {480, 572}, {5, 5}})
        EXPECT_EQ(s.at(x, y), 0u) << x << "," << y;
    // Curved, the picture bends inside the same place.
    config.shader = 3;
    s.draw();
    uint32_t mid = s.at(480, 300);
    EXPECT_GT(red(mid), 70);
    EXPECT_GT(red(mid), 2 * green(mid));
    for (auto [x, y] : {std::pair{117, 300}, {842, 300}, {480, 27}, {480, 572}, {125, 35}, {835, 565}})
        EXPECT_EQ(s.at(x, y), 0u) << x << "," << y;
}

// Settings for one frame of a refusal case.
struct settings {
    int shader, filter, display_mode, res_w, res_h;
    void apply() const {
        config.shader = shader;
        config.filter = filter;
        config.display_mode = display_mode;
        config.res_w = res_w;
        config.res_h = res_h;
    }
};

// A texture that cannot be made skips its effect: the frame looks as it would
// with that effect off. The next frame tries to make it again.
TEST_F(Draw, ATextureThatCannotBeMadeSkipsItsEffect) {
    soft_screen s(640, 480);
    // Grey lines of two shades, so that the filters differ and colour comes
    // only from the mask.
    for (int y = 0; y < CONSOLE_H; y++)
        for (int x = 0; x < CONSOLE_W; x++) ppu.fb[y * CONSOLE_W + x] = y % 2 ? 0x00 : 0x10;
    const struct {
        const char *what;
        draw_texture refused;
        settings with, like;
    } cases[] = {
        {"scanlines", DRAW_SCAN, {1, 2, 0, 0, 0}, {0, 2, 0, 0, 0}},
        {"glow", DRAW_GLOW, {4, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {"sharp prescale", DRAW_SHARP, {0, 2, 0, 0, 0}, {0, 0, 0, 0, 0}},
        // Without its scene a fixed render size is fitted to the output itself.
        {"scene at a fixed size", DRAW_SCENE, {0, 0, 1, 320, 200}, {0, 0, 0, 0, 0}},
        {"scene with scanlines", DRAW_SCENE, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        tex_log.refuse = 0;
        c.like.apply();
        s.draw();
        std::vector<uint32_t> like = s.px;
        draw_shutdown(); // every texture must be made for this frame
        tex_log.refuse = 1u << c.refused;
        c.with.apply();
        s.draw();
        EXPECT_TRUE(s.px == like) << c.what;
        EXPECT_NE(s.at(320, 240), 0u) << c.what;
        tex_log.refuse = 0;
        clear_made();
        s.draw();
        EXPECT_EQ(tex_log.made[c.refused], 1) << c.what << " is made again";
    }

    // Without the mask the grey stays grey; without the vignette the edges
    // are brighter; without the game texture nothing but black is drawn.
    settings{3, 0, 0, 0, 0}.apply();
    s.draw();
    std::vector<uint32_t> curved = s.px;
    draw_shutdown();
    tex_log.refuse = 1u << DRAW_MASK;
    s.draw();
    uint32_t c = s.at(320, 243);
    EXPECT_NEAR(red(c), green(c), 1);
    EXPECT_NEAR(blue(c), green(c), 1);
    draw_shutdown();
    tex_log.refuse = 1u << DRAW_VIG;
    s.draw();
    int brighter = 0;
    for (int y = 100; y < 380; y += 7) brighter += green(s.at(20, y)) > green(curved[(size_t)y * s.w + 20]);
    EXPECT_GT(brighter, 30);
    draw_shutdown();
    tex_log.refuse = 1u << DRAW_GAME;
    s.draw();
    for (uint32_t p : s.px) ASSERT_EQ(p & 0xFFFFFFu, 0u);
}

TEST_F(Draw, NothingCanBeMadeAndNothingBreaks) {
    soft_screen s(320, 240);
    fill_picture(0x30);
    tex_log.refuse = ~0u;
    config.shader_strength = 2;
    for (int shader = 0; shader <= 4; shader++)
        for (int filter = 0; filter <= 2; filter++)
            for (int fixed = 0; fixed <= 1; fixed++)
                for (int attract = 0; attract <= 1; attract++) {
                    config.shader = shader;
                    config.filter = filter;
                    config.display_mode = fixed;
                    config.res_w = fixed ? 200 : 0;
                    config.res_h = fixed ? 150 : 0;
                    s.draw(attract);
                    for (uint32_t p : s.px) ASSERT_EQ(p & 0xFFFFFFu, 0u);
                    EXPECT_EQ(config.filter, filter);
                    EXPECT_EQ(config.shader, shader);
                }
    EXPECT_EQ(made_set(), 0u);
}

TEST_F(Draw, AttractPictureCoversTheOutputSharpAndLeavesTheSettings) {
    soft_screen s(800, 800);
    fill_picture(0x2A);
    config.filter = 0;
    config.shader = 3;
    config.shader_strength = 2;
    s.draw(1);
    // Sharp (k = ceil(800 / 224) = 4), no scene and no effect.
    EXPECT_EQ(made_set(), bit(DRAW_GAME) | bit(DRAW_SHARP));
    EXPECT_EQ(tex_log.w[DRAW_SHARP], 1024);
    EXPECT_EQ(tex_log.h[DRAW_SHARP], 896);
    const uint32_t colour = palette[0x2A] & 0xFFFFFFu;
    for (auto [x, y] : {std::pair{0, 0}, {799, 0}, {0, 799}, {799, 799}, {400, 400}})
        EXPECT_EQ(s.at(x, y), colour) << x << "," << y;
    EXPECT_EQ(config.filter, 0);
    EXPECT_EQ(config.shader, 3);
    // Leaving early (no texture can be made) changes nothing either.
    tex_log.refuse = ~0u;
    draw_shutdown();
    s.draw(1);
    EXPECT_EQ(config.filter, 0);
    EXPECT_EQ(config.shader, 3);
    // The game picture afterwards is nearest again: the texture is remade.
    tex_log.refuse = 0;
    clear_made();
    s.draw(1);
    clear_made();
    s.draw(0);
    EXPECT_TRUE(tex_log.made[DRAW_GAME] == 1) << "filter 0 after the sharp attract picture";
}

} // namespace
