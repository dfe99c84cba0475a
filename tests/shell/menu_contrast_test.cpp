// The menu's texts over the brightest pictures the program can put behind
// them, measured by the WCAG contrast formula: the test cartridge's all-white
// screen (the console's brightest colour) and an all-white launcher picture,
// in the launcher and over a started game, on every tab.
#include "app/convert.h"
#include "app/draw.h"
#include "core/ppu.h"
#include "frontend/font.h"
#include "tests/kit/contrast.h"
#include "tests/shell/shell_kit.h"

namespace {

class MenuContrast : public Shell {
protected:
    SDL_Texture *white = nullptr;

    void SetUp() override {
        Shell::SetUp();
        // The battery file that makes the cartridge show its white screen.
        ASSERT_EQ(mkdir((dir / "saves").c_str(), 0755), 0);
        std::string sav(8192, '\0');
        sav.replace(0, 4, "CART");
        sav[10] = 4;
        ASSERT_TRUE(write_text(dir / "saves/cart.sav", sav));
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

    // The console shows the cartridge's white screen, and nothing else.
    void expect_white_screen() {
        for (int f = 0; f < 10; f++) nes_run_frame();
        int white_pixels = 0;
        for (uint8_t c : ppu.fb) white_pixels += (c & 0x3F) == 0x30;
        EXPECT_EQ(white_pixels, (int)sizeof ppu.fb);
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

} // namespace
