// The shell's modules in one process with the fixture digest (the test
// cartridge counts as the supported dump): a scratch data folder, SDL's dummy
// video driver with a software renderer for the drawing, and the shell's
// records put back to their start-up values for every test.
#pragma once
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/config.h"
#include "app/controls.h"
#include "app/display.h"
#include "app/draw.h"
#include "app/mainloop.h"
#include "app/menu.h"
#include "app/osd.h"
#include "app/rom.h"
#include "app/saves.h"
#include "app/services.h"
#include "app/shell.h"
#include "core/apu.h"
#include "core/cart.h"
#include "core/sys.h"
#include "frontend/font.h"
#include "frontend/rewind.h"
#include "patch/patch.h"
#include "tests/app/app_test_util.h"

// The machine's state image, without the sample ring's indices (how much
// sound has been drained is no part of the game's state).
inline std::vector<uint8_t> machine_image() {
    std::vector<uint8_t> img(nes_state_size());
    uint32_t w = apu.ring_write, r = apu.ring_read;
    apu.ring_write = apu.ring_read = 0;
    nes_state_save(img.data(), img.size());
    apu.ring_write = w;
    apu.ring_read = r;
    return img;
}

class Shell : public testing::Test {
protected:
    scratch_dir dir;
    SDL_Surface *surface = nullptr;

    std::string data() const { return dir.path + "/"; }
    std::string cart_path() const { return dir / "cart.nes"; }

    void SetUp() override {
        shell = shell_record{};
        shell.running = 1;
        snprintf(shell.base_dir, sizeof shell.base_dir, "%s", data().c_str());
        snprintf(shell.data_dir, sizeof shell.data_dir, "%s", data().c_str());
        ASSERT_TRUE(config_fresh(shell.data_dir));
        rom = rom_record{};
        controls = controls_record{};
        controls.pad_override = -1;
        controls.trig_override = -1;
        mainloop = loop_record{};
        services = shell_services{};
        osd_overlay = osd_services{};
        patch_reset();  // no patch: states carry the unpatched signature
        osd_text[0] = 0;
        surface = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_ARGB8888);
        shell.renderer = SDL_CreateSoftwareRenderer(surface);
        build_menu();
        ASSERT_EQ(run_command("cp '" HALVRETH_CART_ROM "' '" + cart_path() + "'"), 0);
    }

    void TearDown() override {
        rewind_shutdown();
        free(controls.chord_states);
        free(shell.rw_state);
        free(shell.runahead_state);
        controls.chord_states = shell.rw_state = shell.runahead_state = nullptr;
        if (shell.renderer) SDL_DestroyRenderer(shell.renderer);
        shell.renderer = nullptr;
        SDL_FreeSurface(surface);
    }

    // A software output of w x h pixels in place of the first one, with the
    // font on it (the game's textures and the font go with the old one).
    void use_output(int w, int h) {
        draw_shutdown();
        font_quit();
        SDL_DestroyRenderer(shell.renderer);
        SDL_FreeSurface(surface);
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(surface, nullptr);
        shell.renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(shell.renderer, nullptr);
        font_init(shell.renderer);
    }

    // The main loop's buffers, as start-up makes them.
    void allocate_buffers(size_t ring = 4 << 20) {
        size_t size = nes_state_size();
        shell.rw_size = controls.chord_size = size;
        shell.rw_state = (uint8_t *)malloc(size);
        shell.runahead_state = (uint8_t *)malloc(size);
        controls.chord_states = (uint8_t *)malloc(size * CHORD_FRAMES);
        ASSERT_EQ(rewind_init(size, ring), 1);
    }

    // Loads the cartridge and starts the game, as "--play" does.
    void play() {
        ASSERT_EQ(load_rom_file(cart_path().c_str()), 1) << rom.status;
        start_game();
    }

    std::vector<uint8_t> machine() { return machine_image(); }
};

inline bool file_exists(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}
