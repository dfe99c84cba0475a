// The on-screen message and the overlays, drawn by a software renderer into a
// surface and read back pixel by pixel.
#include <gtest/gtest.h>

#include <SDL.h>
#include <string>

#include "app/osd.h"
#include "frontend/font.h"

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

const uint32_t ACCENT = 0x35C4A2, GOLD = 0xF0BE3C, BLACK = 0;

int touch_visible, touch_draws, touch_w, touch_h;
int touch_visible_fake() { return touch_visible; }
void touch_draw_fake(SDL_Renderer *, int w, int h) {
    touch_draws++;
    touch_w = w;
    touch_h = h;
}

double toast_age = -1; // below 0: no toast
int toast_fake(char *title, size_t title_size, char *text, size_t text_size, double *age) {
    if (toast_age < 0) return 0;
    snprintf(title, title_size, "%s", "Unlocked");
    snprintf(text, text_size, "%s", "First steps (5 points)");
    *age = toast_age;
    return 1;
}

class Osd : public testing::Test {
protected:
    void SetUp() override {
        osd_overlay = osd_services{touch_draw_fake, touch_visible_fake, toast_fake};
        touch_visible = touch_draws = 0;
        toast_age = -1;
        osd_until = 0;
    }
    void TearDown() override { osd_overlay = osd_services{}; }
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

// The message box at output 640 x 480: scale 2, margin 12, 40 high.
TEST_F(Osd, MessageBoxBottomLeftOrTopWithTouchControls) {
    for (int top : {0, 1}) {
        canvas c(640, 480);
        ASSERT_NE(c.r, nullptr);
        touch_visible = top;
        touch_draws = 0;
        testing::internal::CaptureStdout();
        osd("%s", "Saved");
        testing::internal::GetCapturedStdout();
        osd_draw_overlays(c.r, 1);
        int s = 2, m = 12, h = 40, w = 5 * 6 * s + 15 * s;
        int y = top ? m : 480 - h - m;
        EXPECT_EQ(touch_draws, 1);
        EXPECT_EQ(touch_w, 640);
        EXPECT_EQ(touch_h, 480);
        // Accent bar: 2s wide, opaque.
        EXPECT_EQ(c.at(m, y), ACCENT);
        EXPECT_EQ(c.at(m + 2 * s - 1, y + h - 1), ACCENT);
        // The box: translucent dark over black, up to its width.
        EXPECT_NE(c.at(m + 2 * s, y), ACCENT);
        EXPECT_NE(c.at(m + w - 1, y + h - 1), BLACK);
        EXPECT_EQ(c.at(m + w, y), BLACK);
        EXPECT_EQ(c.at(m - 1, y), BLACK);
        EXPECT_EQ(c.at(m, y - 1), BLACK);
        EXPECT_EQ(c.at(m, y + h), BLACK);
    }
}

TEST_F(Osd, ExpiredMessageAndMenuDrawNoBox) {
    canvas c(640, 480);
    osd_until = SDL_GetTicks64(); // the tick must be below the end
    osd_draw_overlays(c.r, 1);
    EXPECT_EQ(c.at(12, 480 - 40 - 12), BLACK);
    testing::internal::CaptureStdout();
    osd("%s", "Hello");
    testing::internal::GetCapturedStdout();
    osd_draw_overlays(c.r, 0);
    EXPECT_EQ(c.at(12, 480 - 40 - 12), BLACK);
    EXPECT_EQ(touch_draws, 1); // only the in-game pass draws the touch controls
}

TEST_F(Osd, ScaleFollowsTheOutputHeight) {
    struct { int w, h, s; } cases[] = {{320, 200, 1}, {320, 239, 1}, {400, 240, 1}, {800, 479, 1},
                                       {800, 480, 2}, {2000, 1679, 6}, {2000, 1680, 6}, {4000, 2160, 6},
                                       {1000, 1440, 6}, {1000, 1200, 5}};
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
            EXPECT_NE(c.at(tc.x + 2 * s, m), GOLD) << tc.age;
            EXPECT_EQ(c.at(tc.x - 1, m), BLACK) << tc.age;
            EXPECT_EQ(c.at(tc.x, m + h), BLACK) << tc.age;
        } else {
            for (int x = 0; x < 640; x++) ASSERT_EQ(c.at(x, m), BLACK) << x;
        }
    }
}

TEST_F(Osd, WithoutServicesOnlyTheMessage) {
    osd_overlay = osd_services{};
    canvas c(640, 480);
    testing::internal::CaptureStdout();
    osd("%s", "Saved");
    testing::internal::GetCapturedStdout();
    osd_draw_overlays(c.r, 1);
    EXPECT_EQ(c.at(12, 480 - 52), ACCENT);
    osd_draw_overlays(nullptr, 1); // no renderer: nothing happens
}

} // namespace
