// Scaling rectangles, colour conversion, the overscan blanking of the wide
// fill, the title swap protocol, the Glazefold hand-over and the tile pack search.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/config.h"
#include "app/convert.h"
#include "app/services.h"
#include "app_test_util.h"
#include "view_test_util.h"
#include "core/ppu.h"

namespace {

class Convert : public testing::Test {
protected:
    void SetUp() override {
        config = config_defaults();
        services = shell_services{};
        nes_palette_build(palette);
        out_w = out_h = 0;
        ppu_hd_capture = 0;
    }
    void TearDown() override {
        config = config_defaults();
        services = shell_services{};
        ppu_hd_capture = 0;
    }
};

struct rect_case {
    const char *what;
    display_case display;
    int fill;
    SDL_Rect src, dst;
};

bool same(const SDL_Rect &a, const SDL_Rect &b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

std::string show(const SDL_Rect &r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
           std::to_string(r.h);
}

TEST_F(Convert, RectanglesOverWindowSizesAspectsAndScaling) {
    const rect_case cases[] = {
        // Fullscreen integer 16:9 at 1920 x 1080 with the crop: n 4, 23 rows, 64 columns.
        {"fill 1080p 16:9", {1, 0, 2, 1, 1920, 1080}, 4, {0, 1, 384, 270}, {0, 0, 1920, 1080}},
        // Windowed never fills: the visible width 318 with borders.
        {"windowed 16:9", {0, 0, 2, 1, 1920, 1080}, 0, {33, 24, 318, 224}, {163, 92, 1593, 896}},
        {"windowed 16:10 no crop", {0, 0, 3, 0, 1920, 1200}, 0, {39, 16, 306, 240}, {0, 0, 1920, 1200}},
        {"windowed 16:10 1080p", {0, 0, 3, 0, 1920, 1080}, 0, {39, 16, 306, 240}, {192, 60, 1536, 960}},
        // Fit at exactly the aspect, and wider or taller outputs.
        {"fit 4:3 exact", {0, 1, 1, 1, 1024, 768}, 0, {0, 8, 256, 224}, {0, 0, 1024, 768}},
        {"fit 4:3 wide screen", {1, 1, 1, 1, 1920, 1080}, 0, {0, 8, 256, 224}, {240, 0, 1440, 1080}},
        {"fit 4:3 tall window", {0, 1, 1, 1, 800, 1000}, 0, {0, 8, 256, 224}, {0, 200, 800, 600}},
        {"fit 16:10", {1, 1, 3, 1, 1920, 1080}, 0, {49, 24, 286, 224}, {96, 0, 1728, 1080}},
        {"fit square pixels", {0, 1, 0, 0, 1000, 1000}, 0, {0, 0, 256, 240}, {0, 31, 1000, 938}},
        // Stretch always fills the output.
        {"stretch 4:3", {0, 2, 1, 1, 1234, 567}, 0, {0, 8, 256, 224}, {0, 0, 1234, 567}},
        {"stretch 16:9 fullscreen", {1, 2, 2, 1, 1920, 1080}, 0, {33, 24, 318, 224}, {0, 0, 1920, 1080}},
        // Integer at 4:3 in 700 x 480 with 224 lines: k 2.
        {"integer 700x480", {0, 0, 1, 1, 700, 480}, 0, {0, 8, 256, 224}, {51, 16, 597, 448}},
        // Too wide at k 3, so k 2 is taken.
        {"integer width-limited", {0, 0, 1, 1, 800, 720}, 0, {0, 8, 256, 224}, {101, 136, 597, 448}},
        // Square pixels: the width follows 256 / lines.
        {"integer square 720p", {0, 0, 0, 0, 1280, 720}, 0, {0, 0, 256, 240}, {256, 0, 768, 720}},
        // Even k 1 does not fit: larger than the output and centred.
        {"integer overhang", {0, 0, 1, 1, 200, 150}, 0, {0, 8, 256, 224}, {-49, -37, 299, 224}},
        {"integer width overhang", {0, 0, 1, 1, 250, 600}, 0, {0, 8, 256, 224}, {-24, 188, 299, 224}},
        // The fill without the crop: 2560 x 1440 exclusive 16:10, n 6, no extra rows.
        {"fill 1440p 16:10", {2, 0, 3, 0, 2560, 1440}, 6, {21, 16, 342, 240}, {-2, 0, 2565, 1440}},
        // Width-limited fill: n falls from 4 to 3, rows capped at 24.
        {"fill narrow", {1, 0, 2, 1, 1000, 1080}, 3, {58, 0, 268, 272}, {-2, 132, 1005, 816}},
        // Exactly 4 x 320 columns wide: no side columns, 16 extra rows.
        {"fill 1280x1024", {1, 0, 2, 1, 1280, 1024}, 4, {64, 8, 256, 256}, {0, 0, 1280, 1024}},
        // Shorter than one picture: the factor is at least 1.
        {"fill tiny", {1, 0, 2, 1, 400, 200}, 1, {32, 24, 320, 224}, {0, -12, 400, 224}},
        // Launcher attract picture (picture width 0, drawn into 1920 x 1080): no fill.
        {"launcher", {1, 0, 2, 1, 0, 1080}, 0, {33, 24, 318, 224}, {}},
        // Fit is never filled.
        {"fit 16:9 fullscreen", {1, 1, 2, 1, 1920, 1080}, 0, {33, 24, 318, 224}, {0, 0, 1920, 1080}},
    };
    for (const rect_case &c : cases) {
        use_display(c.display);
        EXPECT_EQ(convert_integer_fill(view()), c.fill) << c.what;
        SDL_Rect src = convert_source_rect(view());
        EXPECT_TRUE(same(src, c.src)) << c.what << ": source " << show(src);
        // The launcher's picture (area width 0) is placed by the drawing, not here.
        if (c.display.out_w == 0) continue;
        SDL_Rect dst = convert_dest_rect(view(), src.w, src.h);
        EXPECT_TRUE(same(dst, c.dst)) << c.what << ": destination " << show(dst);
    }
}

TEST_F(Convert, FillExtentOfThePartsExample) {
    config.display_mode = 1;
    config.scaling = 0;
    config.aspect = 2;
    out_w = 1920;
    out_h = 1080;
    int rows = -1, cols = -1;
    convert_fill_extent(view(), 4, &rows, &cols);
    EXPECT_EQ(rows, 23);
    EXPECT_EQ(cols, 64);
    // Taller outputs: the rows are capped at 24 with the crop, 16 without.
    out_h = 1200;
    convert_fill_extent(view(), 4, &rows, &cols);
    EXPECT_EQ(rows, 24);
    config.overscan = 0;
    convert_fill_extent(view(), 4, &rows, &cols);
    EXPECT_EQ(rows, 16);
    out_h = 1080;
    convert_fill_extent(view(), 4, &rows, &cols);
    EXPECT_EQ(rows, 15);
    convert_fill_extent(view(), 0, &rows, &cols);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(cols, 0);
    EXPECT_TRUE(same(convert_dest_rect(convert_view_of(config, 100, 100), 0, 224), SDL_Rect{0, 0, 0, 0}));
}

// A console picture whose pixels and line masks are known.
void fill_console_picture() {
    for (int y = 0; y < CONSOLE_H; y++) {
        for (int x = 0; x < CONSOLE_W; x++) {
            ppu.fb[y * CONSOLE_W + x] = (uint8_t)((x + y) & 0xFF);
            ppu.hd_bg[y * CONSOLE_W + x] = 0x1000000u + y * 256 + x;
            ppu.hd_spr[y * CONSOLE_W + x] = 0x2000000u + y * 256 + x;
        }
        ppu.line_mask[y] = 0x1E;
    }
}

TEST_F(Convert, ConsolePictureThroughThePalette) {
    fill_console_picture();
    config.aspect = 1;
    config.overscan = 1;
    // Line 8 is the first shown; line 9 has red emphasis; line 10 all three and
    // the greyscale bit; line 11 only the greyscale bit (not applied).
    ppu.line_mask[9] = 0x3E;
    ppu.line_mask[10] = 0xFF;
    ppu.line_mask[11] = 0x1F;
    ppu.fb[8 * 256 + 0] = 0x16;
    ppu.fb[9 * 256 + 5] = 0x20;
    ppu.fb[10 * 256 + 7] = 0x20;
    ppu.fb[11 * 256 + 255] = 0x21;
    ppu.fb[231 * 256 + 3] = 0xEA; // index bits above 63 are dropped: $2A
    SDL_Rect src = convert_source_rect(view());
    ASSERT_EQ(convert_frame_to_rgb(view(), src), 0);
    EXPECT_EQ(convert_w, 256);
    EXPECT_EQ(convert_h, 224);
    EXPECT_EQ(convert_rgb[0], 0xFF8C372Cu);
    EXPECT_EQ(convert_rgb[1 * 256 + 5], 0xFFF1C2BCu);
    EXPECT_EQ(convert_rgb[2 * 256 + 7], 0xFFA0A0A0u);
    EXPECT_EQ(convert_rgb[3 * 256 + 255], 0xFF73A6FDu);
    EXPECT_EQ(convert_rgb[223 * 256 + 3], 0xFF6ECA50u);
    // The whole frame is opaque.
    for (int i = 0; i < convert_w * convert_h; i++) ASSERT_EQ(convert_rgb[i] >> 24, 0xFFu);
}

TEST_F(Convert, WidePictureWithoutTheMapIsBlackAroundTheConsole) {
    fill_console_picture();
    config.aspect = 2;
    config.overscan = 1;
    ppu.line_mask[8] = 0x9E; // blue emphasis on the first shown line
    ppu.fb[8 * 256 + 0] = 0x30;
    SDL_Rect src = convert_source_rect(view());
    ASSERT_EQ(src.x, 33);
    ASSERT_EQ(convert_frame_to_rgb(view(), src), 0);
    ASSERT_EQ(convert_w, 318);
    // The console's column 0 in the frame: column 64 of the 384-wide picture,
    // less the 33 left of the rectangle.
    const int left = 31;
    // The row's emphasis applies across it: black ($0F) under blue emphasis alone
    // is the faint 0x000002.
    EXPECT_EQ(convert_rgb[0], 0xFF000002u);
    EXPECT_EQ(convert_rgb[left - 1], 0xFF000002u);
    // $30 under blue emphasis alone: red and green dimmed.
    EXPECT_EQ(convert_rgb[left], 0xFFC8C7FFu);
    EXPECT_EQ(convert_rgb[left + 256], 0xFF000002u);
    EXPECT_EQ(convert_rgb[318 + left - 1], 0xFF000000u);
    EXPECT_EQ(convert_rgb[318 + left + 256], 0xFF000000u);
    // Row 5 is console line 13; pixel 10 there holds index 23.
    EXPECT_EQ(convert_rgb[5 * 318 + left + 10], 0xFF794901u);
}

// A wide picture stand-in: every pixel index $30, mask 0, planes marked.
int fake_decoded;
int fake_render(uint8_t *fb, uint8_t *mask, uint32_t *hbg, uint32_t *hspr, int, int, int w, int h) {
    for (int k = 0; k < h; k++) {
        mask[k] = 0;
        for (int j = 0; j < w; j++) {
            fb[k * w + j] = 0x30;
            if (hbg) hbg[k * w + j] = 7;
            if (hspr) hspr[k * w + j] = 9;
        }
    }
    return fake_decoded;
}

int ready_yes() { return 1; }
int ready_no() { return 0; }

struct remaster_call {
    int calls = 0;
    uint32_t *out;
    int out_stride, in_stride, w, h;
    const uint8_t *idx, *mask;
    const uint32_t *hbg, *hspr;
    std::vector<uint8_t> idx_rows; // first column of every row
    std::vector<uint32_t> hbg_rows;
} remaster_seen;

void fake_remaster(uint32_t *out, int out_stride, const uint8_t *idx, const uint32_t *hbg,
                   const uint32_t *hspr, int in_stride, const uint8_t *mask, int w, int h) {
    remaster_seen.calls++;
    remaster_seen.out = out;
    remaster_seen.out_stride = out_stride;
    remaster_seen.idx = idx;
    remaster_seen.hbg = hbg;
    remaster_seen.hspr = hspr;
    remaster_seen.in_stride = in_stride;
    remaster_seen.mask = mask;
    remaster_seen.w = w;
    remaster_seen.h = h;
    remaster_seen.idx_rows.clear();
    remaster_seen.hbg_rows.clear();
    for (int r = 0; r < h; r++) {
        remaster_seen.idx_rows.push_back(idx[r * in_stride]);
        remaster_seen.hbg_rows.push_back(hbg[r * in_stride]);
    }
}

TEST_F(Convert, OverscanRowsOfTheFillAreBlackWhenNoMapIsDecoded) {
    services.enhance.widescreen_render_hd = fake_render;
    config.display_mode = 1;
    config.scaling = 0;
    config.aspect = 2;
    config.overscan = 1;
    out_w = 1920;
    out_h = 1080;
    SDL_Rect src = convert_source_rect(view()); // rows 1-270 of the wide picture
    ASSERT_EQ(src.y, 1);
    const uint32_t white = 0xFFFFFFFFu, black = 0xFF000000u;
    for (int decoded : {0, 1}) {
        fake_decoded = decoded;
        ASSERT_EQ(convert_frame_to_rgb(view(), src), 0);
        for (int i = 0; i < src.h; i++) {
            int row = src.y + i;
            bool hidden = (row >= 16 && row <= 23) || (row >= 248 && row <= 255);
            uint32_t want = hidden && !decoded ? black : white;
            EXPECT_EQ(convert_rgb[i * convert_w], want) << "row " << row << " decoded " << decoded;
            EXPECT_EQ(convert_rgb[i * convert_w + convert_w - 1], want) << "row " << row;
        }
    }
    // Not filled (windowed): nothing is blanked.
    config.display_mode = 0;
    fake_decoded = 0;
    src = convert_source_rect(view());
    ASSERT_EQ(convert_frame_to_rgb(view(), src), 0);
    for (int i = 0; i < src.h; i++) EXPECT_EQ(convert_rgb[i * convert_w], white);

    // Glazefold path: the planes of the hidden rows are cleared as well.
    config.display_mode = 1;
    config.textures = 1;
    ppu_hd_capture = 1;
    services.enhance.remaster_ready = ready_yes;
    services.enhance.remaster_frame = fake_remaster;
    remaster_seen = remaster_call{};
    src = convert_source_rect(view());
    ASSERT_EQ(convert_frame_to_rgb(view(), src), 0);
    ASSERT_EQ(remaster_seen.calls, 1);
    EXPECT_EQ(remaster_seen.idx, wide_fb);
    EXPECT_EQ(remaster_seen.in_stride, src.w);
    EXPECT_EQ(remaster_seen.mask, wide_emph);
    for (int i = 0; i < src.h; i++) {
        int row = src.y + i;
        bool hidden = (row >= 16 && row <= 23) || (row >= 248 && row <= 255);
        EXPECT_EQ(remaster_seen.idx_rows[i], hidden ? 0x0F : 0x30) << row;
        EXPECT_EQ(remaster_seen.hbg_rows[i], hidden ? 0u : 7u) << row;
    }
}

TEST_F(Convert, GlazefoldOnlyWhenTexturesCaptureAndReadyAllHold) {
    fill_console_picture();
    config.aspect = 1;
    config.overscan = 1;
    services.enhance.remaster_frame = fake_remaster;
    struct { int textures, capture; int (*ready)(); bool used; } cases[] = {
        {1, 1, ready_yes, true}, {1, 1, ready_no, false}, {0, 1, ready_yes, false},
        {1, 0, ready_yes, false}, {1, 1, nullptr, false},
    };
    for (auto &c : cases) {
        config.textures = c.textures;
        ppu_hd_capture = (uint8_t)c.capture;
        services.enhance.remaster_ready = c.ready;
        remaster_seen = remaster_call{};
        memset(convert_rgb, 0, sizeof convert_rgb);
        ASSERT_EQ(convert_frame_to_rgb(view(), convert_source_rect(view())), 0);
        EXPECT_EQ(remaster_seen.calls, c.used ? 1 : 0);
        // The palette path wrote the frame otherwise.
        EXPECT_EQ(convert_rgb[0] >> 24, c.used ? 0u : 0xFFu);
    }
    // The console's own buffers from the rectangle's corner, row length 256.
    config.textures = 1;
    ppu_hd_capture = 1;
    services.enhance.remaster_ready = ready_yes;
    remaster_seen = remaster_call{};
    ASSERT_EQ(convert_frame_to_rgb(view(), SDL_Rect{3, 8, 250, 224}), 0);
    EXPECT_EQ(remaster_seen.out, convert_rgb);
    EXPECT_EQ(remaster_seen.out_stride, 250);
    EXPECT_EQ(remaster_seen.idx, ppu.fb + 8 * 256 + 3);
    EXPECT_EQ(remaster_seen.hbg, ppu.hd_bg + 8 * 256 + 3);
    EXPECT_EQ(remaster_seen.hspr, ppu.hd_spr + 8 * 256 + 3);
    EXPECT_EQ(remaster_seen.in_stride, 256);
    EXPECT_EQ(remaster_seen.mask, ppu.line_mask + 8);
    EXPECT_EQ(remaster_seen.w, 250);
    EXPECT_EQ(remaster_seen.h, 224);
}

TEST_F(Convert, RectanglesOutsideTheirPictureAreRefused) {
    fill_console_picture();
    convert_w = 11;
    convert_h = 22;
    struct { int aspect; SDL_Rect r; int rc; } cases[] = {
        {1, {0, 0, 256, 240}, 0}, {1, {0, 16, 256, 225}, -1}, {1, {1, 0, 256, 240}, -1},
        {1, {-1, 8, 10, 10}, -1}, {1, {0, 0, 0, 10}, -1}, {1, {0, 0, 10, -3}, -1},
        {0, {0, 0, 384, 240}, -1}, {2, {0, 0, 384, 272}, 0}, {2, {0, 1, 384, 272}, -1},
        {3, {10, 0, 375, 20}, -1}, {3, {0, -16, 384, 20}, -1}, {2, {INT32_MAX, 0, 10, 10}, -1},
        {2, {10, 10, INT32_MAX, 10}, -1},
    };
    for (auto &c : cases) {
        config.aspect = c.aspect;
        int before_w = convert_w;
        EXPECT_EQ(convert_frame_to_rgb(view(), c.r), c.rc) << show(c.r);
        EXPECT_EQ(convert_w, c.rc != 0 ? before_w : c.r.w);
    }
}

// Title swap stand-ins: the drawing paints the console's first pixel of the
// shown picture, the undo puts it back.
int scene_now, board_changed, draws, drawn_mode, undos;
uint8_t saved_pixel;
int title_yes() { return 1; }
int title_scene_fake() { return scene_now; }
int board_fake() { return board_changed; }
void title_draw_fake(int mode) {
    draws++;
    drawn_mode = mode;
    saved_pixel = ppu.fb[8 * 256];
    ppu.fb[8 * 256] = 0x30;
}
void title_undo_fake() {
    undos++;
    ppu.fb[8 * 256] = saved_pixel;
}

TEST_F(Convert, TitleSwapProtocol) {
    fill_console_picture();
    ppu.fb[8 * 256] = 0x0F;
    config.aspect = 1;
    services.enhance.title_available = title_yes;
    services.enhance.title_scene = title_scene_fake;
    services.enhance.title_draw = title_draw_fake;
    services.enhance.title_undo = title_undo_fake;
    services.patch.patch_board_changed = board_fake;
    struct { int sorimane, scene, board, drawn; } cases[] = {
        {1, 0, 0, 0}, {1, 2, 0, 0}, {1, 1, 0, 2}, {1, 1, 1, 2}, {1, 2, 1, 0},
        {0, 1, 0, 0}, {0, 1, 1, 1}, {0, 2, 0, 1}, {0, 0, 1, 0},
    };
    for (auto &c : cases) {
        config.title_sorimane = c.sorimane;
        scene_now = c.scene;
        board_changed = c.board;
        draws = undos = drawn_mode = 0;
        ASSERT_EQ(convert_frame_to_rgb(view(), convert_source_rect(view())), 0);
        EXPECT_EQ(draws, c.drawn ? 1 : 0) << c.sorimane << c.scene << c.board;
        EXPECT_EQ(undos, draws);
        EXPECT_EQ(drawn_mode, c.drawn);
        // The conversion saw the logo; the console's buffer is restored after.
        EXPECT_EQ(convert_rgb[0], c.drawn ? 0xFFFFFFFFu : 0xFF000000u);
        EXPECT_EQ(ppu.fb[8 * 256], 0x0F);
    }
}

unsigned init_calls;
std::string init_path;
bool init_null;
unsigned fake_init(const char *path) {
    init_calls++;
    init_null = path == nullptr;
    init_path = path ? path : "";
    return 0;
}

TEST_F(Convert, TilePackSearch) {
    scratch_dir prog, data;
    services.enhance.remaster_init = fake_init;
    auto run = [&](const std::string &p, const std::string &d) {
        init_calls = 0;
        convert_setup_textures(p.c_str(), d.c_str());
        EXPECT_EQ(init_calls, 1u);
    };
    run(prog.path, data.path + "/");
    EXPECT_TRUE(init_null);
    // A folder of that name is not a pack.
    ASSERT_EQ(mkdir((prog / "remaster.pak").c_str(), 0755), 0);
    ASSERT_TRUE(write_text(data / "remaster.pak", "pack"));
    run(prog.path, data.path + "/");
    EXPECT_FALSE(init_null);
    EXPECT_EQ(init_path, data.path + "/remaster.pak");
    // The program folder comes first; a missing separator is added.
    ASSERT_EQ(rmdir((prog / "remaster.pak").c_str()), 0);
    ASSERT_TRUE(write_text(prog / "remaster.pak", "pack"));
    run(prog.path, data.path);
    EXPECT_EQ(init_path, prog.path + "/remaster.pak");
    run(prog.path + "/", data.path);
    EXPECT_EQ(init_path, prog.path + "/remaster.pak");
}

} // namespace
