// The on-screen message and the overlays, drawn by a software renderer into a
// surface and read back pixel by pixel.
#include <gtest/gtest.h>

#include <SDL.h>
#include <string>

#include "app/osd.h"
#include "frontend/font.h"
#include "frontend/touchpad.h"

namespace {

struct canvas {
    SDL_Surface *surface = nullptr;
    SDL_Renderer *r = nullptr;
    canvas(int w, int h) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        r = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
        if (r) {
            font_init(r);
            SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
            SDL_RenderClear(r);
        }
    }
    ~canvas() {
        font_quit();
        if (r) SDL_DestroyRenderer(r);
        if (surface) SDL_FreeSurface(surface);
    }
    // The pixel as 0xRRGGBB.
    uint32_t at(int x, int y) const {
        const uint32_t *p = (const uint32_t *)surface->pixels;
        return p[y * (surface->pitch / 4) + x] & 0xFFFFFF;
    }
};

const uint32_t ACCENT = 0x35C4A2, GOLD = 0xF0BE3C, BLACK = 0, TEXT = 0xE8EEF2;

double toast_age = -1; // below 0: no toast
int toast_fake(char *title, size_t title_size, char *text, size_t text_size, double *age) {
    if (toast_age < 0) return 0;
    snprintf(title, title_size, "%s", "!");
    snprintf(text, text_size, "%s", "First steps (5 points)");
    *age = toast_age;
    return 1;
}

// Whether any pixel of the rectangle has the colour.
bool has_colour(const canvas &c, int x, int y, int w, int h, uint32_t colour) {
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            if (c.at(i, j) == colour) return true;
    return false;
}

bool all_black(const canvas &c) {
    for (int y = 0; y < c.surface->h; y++)
        for (int x = 0; x < c.surface->w; x++)
            if (c.at(x, y) != 0) return false;
    return true;
}

class Osd : public testing::Test {
protected:
    void SetUp() override {
        osd_overlay = osd_services{toast_fake};
        touchpad_enable(0);
        toast_age = -1;
        osd_until = 0;
    }
    void TearDown() override {
        osd_overlay = osd_services{};
        touchpad_enable(0);
    }
};

TEST_F(Osd, MessageIsCutAt199AndEchoed) {
    std::string long_text(250, 'm');
    testing::internal::CaptureStdout();
    uint64_t before = SDL_GetTicks64();
    osd("%s", long_text.c_str());
    uint64_t after = SDL_GetTicks64();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(osd_text), std::string(199, 'm'));
    EXPECT_EQ(out, std::string(199, 'm') + "\n");
    EXPECT_GE(osd_until, before + 2200);
    EXPECT_LE(osd_until, after + 2200);
    testing::internal::CaptureStdout();
    osd("Slot %d", 4);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(osd_text, "Slot 4");
}

// The message box at output 640 x 480: scale 2, margin 12, 40 high; the text
// "!" is one cell whose third column holds rows 0-4 and 6.
TEST_F(Osd, MessageBoxBottomLeft) {
    canvas c(640, 480);
    ASSERT_NE(c.r, nullptr);
    testing::internal::CaptureStdout();
    osd("%s", "!");
    testing::internal::GetCapturedStdout();
    osd_draw_overlays(c.r, 1);
    const int s = 2, m = 12, h = 40, w = 6 * s + 15 * s;
    const int x = m, y = 480 - h - m;
    // Accent bar: 2s wide, opaque.
    EXPECT_EQ(c.at(x, y), ACCENT);
    EXPECT_EQ(c.at(x + 2 * s - 1, y + h - 1), ACCENT);
    // The box: translucent dark over black, up to its width.
    uint32_t box = c.at(x + 2 * s, y);
    EXPECT_NE(box, ACCENT);
    EXPECT_NE(box, BLACK);
    EXPECT_EQ(c.at(x + w - 1, y + h - 1), box);
    EXPECT_EQ(c.at(x + w, y), BLACK);
    EXPECT_EQ(c.at(x - 1, y), BLACK);
    EXPECT_EQ(c.at(x, y - 1), BLACK);
    EXPECT_EQ(c.at(x, y + h), BLACK);
    // The text at (x + 9s, y + 6s) in the message colour.
    int tx = x + 9 * s + 2 * s, ty = y + 6 * s;
    EXPECT_EQ(c.at(tx, ty), TEXT);
    EXPECT_EQ(c.at(tx + s - 1, ty + 5 * s - 1), TEXT);
    EXPECT_EQ(c.at(tx, ty + 5 * s), box);
    EXPECT_EQ(c.at(tx, ty + 6 * s), TEXT);
    EXPECT_EQ(c.at(tx - 1, ty), box);
}

TEST_F(Osd, TouchControlsFirstAndTheMessageOnTop) {
    canvas c(640, 480);
    touchpad_enable(1);
    ASSERT_EQ(touchpad_visible(), 1);
    testing::internal::CaptureStdout();
    osd("%s", "!");
    testing::internal::GetCapturedStdout();
    // In the menu neither the controls nor the message are drawn.
    osd_draw_overlays(c.r, 0);
    EXPECT_TRUE(all_black(c));
    osd_draw_overlays(c.r, 1);
    const int s = 2, m = 12;
    EXPECT_EQ(c.at(m, m), ACCENT);
    EXPECT_EQ(c.at(m + 9 * s + 2 * s, m + 6 * s), TEXT);
    EXPECT_NE(c.at(m, 480 - 40 - m), ACCENT);
    // The controls themselves are somewhere in the lower half.
    bool drawn = false;
    for (int y = 240; y < 480 && !drawn; y++)
        for (int x = 0; x < 640 && !drawn; x++) drawn = c.at(x, y) != BLACK;
    EXPECT_TRUE(drawn);
}

TEST_F(Osd, ExpiredMessageAndMenuDrawNoBox) {
    canvas c(640, 480);
    osd_until = SDL_GetTicks64(); // the tick must be below the end
    osd_draw_overlays(c.r, 1);
    EXPECT_EQ(c.at(12, 480 - 40 - 12), BLACK);
    testing::internal::CaptureStdout();
    osd("%s", "Hello");
    testing::internal::GetCapturedStdout();
    osd_draw_overlays(c.r, 0); // the menu never shows the message
    EXPECT_TRUE(all_black(c));
}

// The message takes the menu's scale: by the height, but no larger than the
// width allows, so that a window taller than wide still reads.
TEST_F(Osd, ScaleFollowsTheOutputSize) {
    struct { int w, h, s; } cases[] = {{320, 200, 1}, {320, 239, 1}, {400, 240, 1}, {800, 479, 1},
                                       {800, 480, 2}, {2000, 1679, 6}, {2000, 1680, 6}, {4000, 2160, 6},
                                       {1536, 1440, 6}, {1280, 1200, 5}, {1000, 1440, 3}, {256, 1080, 1},
                                       {480, 854, 1}};
    for (auto cs : cases) {
        canvas c(cs.w, cs.h);
        testing::internal::CaptureStdout();
        osd("%s", "x");
        testing::internal::GetCapturedStdout();
        osd_draw_overlays(c.r, 1);
        int s = cs.s, m = 6 * s, y = cs.h - 20 * s - m;
        EXPECT_EQ(c.at(m, y), ACCENT) << cs.h;
        EXPECT_EQ(c.at(m + 2 * s - 1, y + 20 * s - 1), ACCENT) << cs.h;
        EXPECT_NE(c.at(m + 2 * s, y), ACCENT) << cs.h;
        EXPECT_EQ(c.at(m, y + 20 * s), BLACK) << cs.h;
    }
}

TEST_F(Osd, ToastSlidesInFromTheRight) {
    // 640 x 480: scale 2, margin 12; the text is the wider line (22 characters).
    const int s = 2, m = 12, w = 22 * 6 * s + 15 * s, h = 29 * s;
    struct { double age; int x; } cases[] = {
        {0.15, 640 - w - m + (int)((w + m) * 0.5)},
        {0.0, 640},        // off the right edge
        {0.3, 640 - w - m}, // in place
        {5.0, 640 - w - m},
    };
    for (auto tc : cases) {
        canvas c(640, 480);
        toast_age = tc.age;
        osd_draw_overlays(c.r, 0); // the menu shows toasts too
        if (tc.x < 640) {
            EXPECT_EQ(c.at(tc.x, m), GOLD) << tc.age;
            EXPECT_EQ(c.at(tc.x + 2 * s - 1, m + h - 1), GOLD) << tc.age;
            uint32_t box = c.at(tc.x + 2 * s, m);
            EXPECT_NE(box, GOLD) << tc.age;
            EXPECT_EQ(c.at(tc.x - 1, m), BLACK) << tc.age;
            EXPECT_EQ(c.at(tc.x, m + h), BLACK) << tc.age;
            // Title "!" in gold at (x + 9s, y + 6s), the text below in the message colour.
            int tx = tc.x + 9 * s;
            if (tx + 2 * s < 640) {
                EXPECT_EQ(c.at(tx + 2 * s, m + 6 * s), GOLD) << tc.age;
                EXPECT_EQ(c.at(tx + 2 * s, m + 11 * s), box) << tc.age;
            }
            if (tx + 5 * s <= 640) {
                EXPECT_TRUE(has_colour(c, tx, m + 15 * s, 5 * s, 7 * s, TEXT)) << tc.age;
            }
        } else {
            EXPECT_TRUE(all_black(c));
        }
    }
}

TEST_F(Osd, WithoutAchievementsNoToast) {
    osd_overlay = osd_services{};
    canvas c(640, 480);
    osd_draw_overlays(c.r, 0);
    EXPECT_TRUE(all_black(c));
    osd_draw_overlays(nullptr, 1); // no renderer: nothing happens
}

} // namespace
