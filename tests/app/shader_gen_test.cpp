// The effects' processor-side pictures and geometry against values worked out
// by hand from their formulas.
#include <gtest/gtest.h>

#include <vector>

#include "app/shader_gen.h"

namespace {

uint8_t alpha(uint32_t texel) { return (uint8_t)(texel >> 24); }

std::string show(const SDL_Rect &r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
           std::to_string(r.h);
}

struct strength_case {
    int strength;
    uint8_t scan[8]; // alpha of the eight rows of one picture line
    uint8_t mask_dim;
    uint8_t glow;
    uint8_t vig_1_1; // vignette texel (1, 1)
};

// An unknown strength behaves as medium.
const strength_case strengths[] = {
    {0, {69, 34, 8, 0, 0, 8, 34, 69}, 212, 46, 49},
    {1, {115, 57, 14, 0, 0, 14, 57, 115}, 184, 77, 81},
    {2, {166, 83, 20, 0, 0, 20, 83, 166}, 151, 111, 118},
    {7, {115, 57, 14, 0, 0, 14, 57, 115}, 184, 77, 81},
    {-1, {115, 57, 14, 0, 0, 14, 57, 115}, 184, 77, 81},
};

TEST(ShaderGen, ScanlineRowsPerStrength) {
    const int lines = 3;
    for (const auto &c : strengths) {
        std::vector<uint32_t> t(SCAN_TEX_W * SCAN_ROWS_PER_LINE * lines, 0x12345678u);
        shader_gen_scan_texels(lines, c.strength, t.data());
        for (int r = 0; r < SCAN_ROWS_PER_LINE * lines; r++)
            for (int x = 0; x < SCAN_TEX_W; x++) {
                uint32_t texel = t[r * SCAN_TEX_W + x];
                EXPECT_EQ(alpha(texel), c.scan[r % 8]) << "strength " << c.strength << " row " << r;
                EXPECT_EQ(texel & 0xFFFFFFu, 0u) << "scanlines are black";
            }
    }
}

TEST(ShaderGen, MaskKeepsOneChannelAndDimsTheOthers) {
    for (const auto &c : strengths) {
        uint32_t t[7];
        shader_gen_mask_texels(7, c.strength, t);
        const uint32_t d = c.mask_dim;
        const uint32_t red = 0xFF000000u | 0xFF0000u | d << 8 | d;
        const uint32_t green = 0xFF000000u | d << 16 | 0xFF00u | d;
        const uint32_t blue = 0xFF000000u | d << 16 | d << 8 | 0xFFu;
        const uint32_t want[7] = {red, green, blue, red, green, blue, red};
        for (int x = 0; x < 7; x++) EXPECT_EQ(t[x], want[x]) << "strength " << c.strength << " texel " << x;
    }
}

TEST(ShaderGen, GlowAlpha) {
    for (const auto &c : strengths) EXPECT_EQ(shader_gen_glow_alpha(c.strength), c.glow) << c.strength;
}

TEST(ShaderGen, VignetteTexels) {
    std::vector<uint32_t> t(VIG_SIZE * VIG_SIZE);
    auto at = [&](int x, int y) { return alpha(t[y * VIG_SIZE + x]); };
    for (const auto &c : strengths) {
        shader_gen_vig_texels(c.strength, t.data());
        EXPECT_EQ(at(1, 1), c.vig_1_1) << c.strength; // inside the corner square, below the soft edge
        // Outside the rounded corner: black whatever the strength.
        EXPECT_EQ(at(0, 0), 255);
        EXPECT_EQ(at(127, 127), 255);
        // On the soft edge of the corner.
        EXPECT_EQ(at(1, 0), 252);
        EXPECT_EQ(at(63, 63), 0); // the middle is clear
        for (int y = 0; y < VIG_SIZE; y++)
            for (int x = 0; x < VIG_SIZE; x++) {
                ASSERT_EQ(t[y * VIG_SIZE + x] & 0xFFFFFFu, 0u);
                ASSERT_EQ(at(x, y), at(VIG_SIZE - 1 - x, y)) << "mirrored left to right";
                ASSERT_EQ(at(x, y), at(y, x)) << "mirrored across the diagonal";
            }
    }
    shader_gen_vig_texels(1, t.data());
    EXPECT_EQ(at(0, 63), 22); // the middle of the left edge at medium
}

TEST(ShaderGen, SharpFactor) {
    const struct { int dst_h, src_h, k; } cases[] = {
        {1080, 224, 5}, {2400, 224, 8}, {224, 224, 1}, {225, 224, 2}, {100, 224, 1},
        {448, 224, 2},  {768, 240, 4},  {0, 224, 1},   {500, 0, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shader_gen_sharp_factor(c.dst_h, c.src_h), c.k) << c.dst_h << " / " << c.src_h;
}

TEST(ShaderGen, OutputRectangles) {
    const struct {
        const char *what;
        SDL_Rect got, want;
    } cases[] = {
        // The attract picture covers the output at the display aspect.
        {"attract 4:3 wide", shader_gen_attract_rect(1280, 720, 1, 224), {0, -120, 1280, 960}},
        {"attract 4:3 square", shader_gen_attract_rect(800, 800, 1, 224), {-133, 0, 1067, 800}},
        {"attract 16:9 exact", shader_gen_attract_rect(1920, 1080, 2, 224), {0, 0, 1920, 1080}},
        {"attract square pixels", shader_gen_attract_rect(1024, 768, 0, 224), {0, -64, 1024, 896}},
        {"attract 16:10 tall", shader_gen_attract_rect(1000, 1200, 3, 240), {-460, 0, 1920, 1200}},
        // The clip rectangle, and a destination that misses the scene.
        {"clip overhang", shader_gen_clip({-10, 5, 100, 50}, 80, 40), {0, 5, 80, 35}},
        {"clip inside", shader_gen_clip({3, 4, 5, 6}, 80, 40), {3, 4, 5, 6}},
        {"clip apart", shader_gen_clip({100, 100, 10, 10}, 50, 50), {100, 100, 10, 10}},
        // The scene on the output: fitted when its size is fixed.
        {"scene 720p on 1920x1200", shader_gen_scene_rect(1920, 1200, 1280, 720, true), {0, 60, 1920, 1080}},
        {"scene 5:4 on 1080p", shader_gen_scene_rect(1920, 1080, 1280, 1024, true), {285, 0, 1350, 1080}},
        {"scene at output size", shader_gen_scene_rect(1920, 1200, 1920, 1200, false), {0, 0, 1920, 1200}},
        // The picture's place on the output.
        {"place whole", shader_gen_place({0, 60, 1920, 1080}, {0, 0, 1280, 720}, 1280, 720), {0, 60, 1920, 1080}},
        {"place pillarbox", shader_gen_place({0, 60, 1920, 1080}, {160, 0, 960, 720}, 1280, 720),
         {240, 60, 1440, 1080}},
        {"place 1:1", shader_gen_place({0, 0, 700, 480}, {51, 16, 597, 448}, 700, 480), {51, 16, 597, 448}},
    };
    for (const auto &c : cases) EXPECT_EQ(show(c.got), show(c.want)) << c.what;
}

TEST(ShaderGen, CurveMeshCornersEdgesAndCentre) {
    std::vector<SDL_Vertex> v(MESH_VERTICES);
    const SDL_Rect place = {0, 0, 1024, 768};
    shader_gen_curve_mesh(place, place, 1024, 768, 1, v.data());
    auto vx = [&](int i, int j) { return v[j * MESH_COLS + i]; };
    // Corners draw in by k / (2c + 1) with c = 0.045.
    EXPECT_NEAR(vx(0, 0).position.x, 21.138, 0.002);
    EXPECT_NEAR(vx(0, 0).position.y, 15.853, 0.002);
    EXPECT_NEAR(vx(32, 24).position.x, 1024 - 21.138, 0.002);
    EXPECT_NEAR(vx(32, 24).position.y, 768 - 15.853, 0.002);
    // Edge midpoints stay on the rectangle; the centre stays put.
    const struct { int i, j; float x, y; } exact[] = {
        {32, 12, 1024, 384}, {0, 12, 0, 384}, {16, 0, 512, 0}, {16, 24, 512, 768}, {16, 12, 512, 384},
    };
    for (const auto &e : exact) {
        EXPECT_FLOAT_EQ(vx(e.i, e.j).position.x, e.x) << e.i << "," << e.j;
        EXPECT_FLOAT_EQ(vx(e.i, e.j).position.y, e.y) << e.i << "," << e.j;
    }
    // Inside, the picture swells: half-way to the right edge lies beyond
    // three quarters of the width.
    EXPECT_NEAR(vx(24, 12).position.x, 776.544, 0.01);
    for (const SDL_Vertex &p : v) {
        EXPECT_EQ(p.color.r & p.color.g & p.color.b & p.color.a, 255);
    }
    EXPECT_FLOAT_EQ(vx(0, 0).tex_coord.x, 0);
    EXPECT_FLOAT_EQ(vx(32, 24).tex_coord.y, 1);

    // The corner at the other strengths: c = 0.027 and 0.06525.
    shader_gen_curve_mesh(place, place, 1024, 768, 0, v.data());
    EXPECT_NEAR(vx(0, 0).position.x, 13.116, 0.002);
    shader_gen_curve_mesh(place, place, 1024, 768, 2, v.data());
    EXPECT_NEAR(vx(0, 0).position.x, 29.552, 0.002);

    // An offset place and a clip inside a larger scene.
    shader_gen_curve_mesh({100, 50, 200, 100}, {100, 70, 800, 560}, 1000, 700, 1, v.data());
    EXPECT_FLOAT_EQ(vx(32, 12).position.x, 300);
    EXPECT_FLOAT_EQ(vx(32, 12).position.y, 100);
    EXPECT_FLOAT_EQ(vx(0, 0).tex_coord.x, 0.1f);
    EXPECT_FLOAT_EQ(vx(0, 0).tex_coord.y, 0.1f);
    EXPECT_FLOAT_EQ(vx(32, 24).tex_coord.x, 0.9f);
    EXPECT_FLOAT_EQ(vx(32, 24).tex_coord.y, 0.9f);
    EXPECT_FLOAT_EQ(vx(16, 12).tex_coord.x, 0.5f);
}

TEST(ShaderGen, MeshIndexList) {
    std::vector<int> idx(MESH_INDICES, -1);
    shader_gen_mesh_indices(idx.data());
    ASSERT_EQ(MESH_INDICES, 4608);
    const int first[6] = {0, 1, 33, 1, 34, 33};
    for (int n = 0; n < 6; n++) EXPECT_EQ(idx[n], first[n]);
    // Cell (1, 0) follows, then the last cell (31, 23) ends the list.
    const int second[6] = {1, 2, 34, 2, 35, 34};
    for (int n = 0; n < 6; n++) EXPECT_EQ(idx[6 + n], second[n]);
    const int last[6] = {790, 791, 823, 791, 824, 823};
    for (int n = 0; n < 6; n++) EXPECT_EQ(idx[MESH_INDICES - 6 + n], last[n]);
    // Every vertex is used, none outside the mesh.
    std::vector<int> used(MESH_VERTICES, 0);
    for (int e : idx) {
        ASSERT_GE(e, 0);
        ASSERT_LT(e, MESH_VERTICES);
        used[e]++;
    }
    for (int n = 0; n < MESH_VERTICES; n++) EXPECT_GT(used[n], 0) << n;
}

} // namespace
