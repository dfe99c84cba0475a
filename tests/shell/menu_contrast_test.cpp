// The menu's texts over the brightest pictures the program can put behind
// them, measured by the WCAG contrast formula: the test cartridge's all-white
// screen (the console's brightest colour) and an all-white launcher picture,
// in the launcher and over a started game, on every tab. The touch controls'
// labels over that white screen and over a black one.
#include <algorithm>
#include <cstring>

#include "app/convert.h"
#include "app/draw.h"
#include "app/osd.h"
#include "core/ppu.h"
#include "frontend/font.h"
#include "frontend/touchpad.h"
#include "tests/kit/contrast.h"
#include "tests/shell/shell_kit.h"

namespace {

// The battery file that makes the cartridge show its white screen.
bool white_screen_battery(const scratch_dir &dir) {
    if (mkdir((dir / "saves").c_str(), 0755) != 0) return false;
    std::string sav(8192, '\0');
    sav.replace(0, 4, "CART");
    sav[10] = 4;
    return write_text(dir / "saves/cart.sav", sav);
}

// The console shows the cartridge's white screen, and nothing else.
void expect_white_screen() {
    for (int f = 0; f < 10; f++) nes_run_frame();
    int white_pixels = 0;
    for (uint8_t c : ppu.fb) white_pixels += (c & 0x3F) == 0x30;
    EXPECT_EQ(white_pixels, (int)sizeof ppu.fb);
}

class MenuContrast : public Shell {
protected:
    SDL_Texture *white = nullptr;

    void SetUp() override {
        Shell::SetUp();
        // The battery file that makes the cartridge show its white screen.
        ASSERT_TRUE(white_screen_battery(dir));
        nes_palette_build(palette); // as start-up builds it
        font_init(shell.renderer);
        SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(s, nullptr);
        SDL_FillRect(s, nullptr, 0xFFFFFFFF);
        white = SDL_CreateTextureFromSurface(shell.renderer, s);
        SDL_FreeSurface(s);
        ASSERT_NE(white, nullptr);
    }
    void TearDown() override {
        shell.bg_tex = nullptr;
        if (white) SDL_DestroyTexture(white);
        draw_shutdown(); // the game's textures go before their renderer
        font_quit();
        Shell::TearDown();
    }

    void launcher_picture(bool on) {
        shell.bg_tex = on ? white : nullptr;
        shell.bg_w = on ? 64 : 0;
        shell.bg_h = on ? 48 : 0;
    }

    // Draws the menu on every tab and measures each picture.
    void every_tab(const std::string &what) {
        for (int tab = 0; tab < UI_MAX_TABS; tab++) {
            menu_show_tab(tab);
            draw_menu();
            std::vector<uint32_t> px((size_t)surface->w * surface->h);
            ASSERT_EQ(SDL_RenderReadPixels(shell.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(),
                                           surface->w * 4),
                      0);
            const int w = surface->w;
            expect_readable_text([&](int x, int y) { return px[(size_t)y * w + x] & 0xFFFFFFu; }, w, surface->h,
                                 what + ", tab " + std::to_string(tab), menu.ui.tabs[tab].count > 0);
        }
    }

};

TEST_F(MenuContrast, EveryTextReadsOverTheBrightestPictures) {
    // No ROM: the launcher picture alone (without one the launcher is opaque).
    launcher_picture(true);
    refresh_rom_items();
    every_tab("no ROM, launcher picture");

    ASSERT_EQ(load_rom_file(cart_path().c_str()), 1) << rom.status;
    expect_white_screen();
    for (bool picture : {false, true}) {
        launcher_picture(picture);
        every_tab(std::string("launcher, ") + (picture ? "launcher picture" : "attract picture"));
    }

    start_game();
    expect_white_screen();
    open_menu();
    for (bool picture : {false, true}) {
        launcher_picture(picture);
        every_tab(std::string("game started, ") + (picture ? "launcher picture" : "game picture"));
    }
}

// The labels the touch controls draw, as the font reports them.
struct drawn_label {
    int x, y, scale;
    std::string text;
};
std::vector<drawn_label> labels;

void watch_labels(SDL_Renderer *, int x, int y, int scale, int, const char *text) {
    labels.push_back({x, y, scale, text});
}

class TouchContrast : public Shell {
protected:
    void SetUp() override {
        Shell::SetUp();
        ASSERT_TRUE(white_screen_battery(dir));
        nes_palette_build(palette);
        touchpad_enable(1);
    }
    void TearDown() override {
        font_set_observer(nullptr);
        touchpad_enable(0);
        draw_shutdown();
        font_quit();
        Shell::TearDown();
    }

    std::vector<uint32_t> read() {
        std::vector<uint32_t> px((size_t)surface->w * surface->h);
        EXPECT_EQ(SDL_RenderReadPixels(shell.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), surface->w * 4),
                  0);
        for (uint32_t &p : px) p &= 0xFFFFFF;
        return px;
    }

    // A finger down on the control at (x, y), in output pixels.
    void press(int id, float x, float y) {
        SDL_Event e{};
        e.type = SDL_FINGERDOWN;
        e.tfinger.touchId = 77;
        e.tfinger.fingerId = id;
        e.tfinger.x = x / surface->w;
        e.tfinger.y = y / surface->h;
        touchpad_handle_event(&e, surface->w, surface->h, 1);
    }

    // The game's picture with the touch controls over it; every letter pixel
    // of every label against the pixels right beside it that are no letter.
    void expect_readable_labels(const std::string &what) {
        const int w = surface->w, h = surface->h;
        labels.clear();
        font_set_observer(watch_labels);
        draw_game_ex(shell.renderer, 0);
        osd_draw_overlays(shell.renderer, 1);
        font_set_observer(nullptr);
        std::vector<uint32_t> picture = read();
        std::vector<std::string> names;
        for (const drawn_label &l : labels) names.push_back(l.text);
        ASSERT_EQ(names, (std::vector<std::string>{"B", "A", "SELECT", "START", "MENU"})) << what;
        // The letters alone, white on black, where they were drawn.
        SDL_SetRenderDrawColor(shell.renderer, 0, 0, 0, 255);
        SDL_RenderClear(shell.renderer);
        for (const drawn_label &l : labels) font_draw(shell.renderer, l.x, l.y, l.scale, 0xFFFFFFFF, 0, l.text.c_str());
        std::vector<uint32_t> letters = read();
        for (const drawn_label &l : labels) {
            int x1 = l.x + font_width(l.text.c_str(), l.scale), y1 = l.y + 8 * l.scale;
            text_contrast c = measure_contrast([&](int x, int y) { return picture[(size_t)y * w + x]; },
                                               [&](int x, int y) { return letters[(size_t)y * w + x] ? TEXT_BRIGHT : -1; },
                                               w, h, l.x, l.y, x1, y1);
            EXPECT_GT(c.pixels[TEXT_BRIGHT], 0) << what << ", " << l.text;
            EXPECT_GE(c.worst, 4.5) << what << ", " << l.text << ": " << c.describe();
        }
    }
};

// The labels over the cartridge's all-white screen and over a black one, with
// every button up and with every button held, in a 640 x 480 window and in the
// 1x window (299 x 224), whose labels are drawn at the smallest scale.
TEST_F(TouchContrast, LabelsReadOverTheBrightestAndTheDarkestScene) {
    ASSERT_EQ(load_rom_file(cart_path().c_str()), 1) << rom.status;
    start_game();
    expect_white_screen();
    const std::vector<uint8_t> white(ppu.fb, ppu.fb + sizeof ppu.fb);
    for (auto [w, h] : {std::pair{640, 480}, {299, 224}}) {
        use_output(w, h);
        const float u = std::min(w, h) / 100.0f;
        for (bool dark : {false, true}) {
            if (dark) memset(ppu.fb, 0x0F, sizeof ppu.fb); // the console's black
            else memcpy(ppu.fb, white.data(), sizeof ppu.fb);
            std::string what = std::to_string(w) + "x" + std::to_string(h) + (dark ? ", black" : ", white");
            touchpad_release_all();
            expect_readable_labels(what + ", buttons up");
            press(1, w - 13 * u, h - 32 * u); // A
            press(2, w - 31 * u, h - 22 * u); // B
            press(3, w / 2.0f - 11 * u, h - 7 * u); // SELECT
            press(4, w / 2.0f + 11 * u, h - 7 * u); // START
            press(5, w / 2.0f, 7 * u); // MENU
            ASSERT_EQ(touchpad_buttons(), NES_A | NES_B | NES_SELECT | NES_START) << what;
            expect_readable_labels(what + ", buttons held");
        }
    }
}

} // namespace
