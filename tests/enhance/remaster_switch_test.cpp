// The Graphics tab's Textures row switched while a game runs: the converted
// picture follows the row at once, on and off and on again, the textures are
// set up once, and a picture converted before the first captured frame shows
// the frame on screen, not the tiles of an earlier one.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/app_test_util.h"
#include "app/config.h"
#include "app/convert.h"
#include "app/menu.h"
#include "app/rom.h"
#include "app/services.h"
#include "app/shell.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "enhance/remaster.h"
#include "enhance/remaster_ramps.h"
#include "remaster_kit.h"

namespace {

int inits;  // set-ups of the textures

class RemasterSwitch : public testing::Test {
protected:
    scratch_dir dir;

    void SetUp() override {
        remaster_kit::wire_textures();
        services.enhance.remaster_init = [](const char *path) {
            inits++;
            return remaster_init(path);
        };
        remaster_forget();
        inits = 0;
        config = config_defaults();  // 4:3: the console picture is converted as it stands
        config.textures = 0;
        nes_palette_build(palette);
        snprintf(shell.base_dir, sizeof shell.base_dir, "%s/", dir.path.c_str());
        snprintf(shell.data_dir, sizeof shell.data_dir, "%s/", dir.path.c_str());
        ASSERT_EQ(config_set_data_dir(shell.data_dir), 1);  // the row saves the settings there
        ASSERT_EQ(nes_load(HALVRETH_CART_ROM), 0);
        rom.ok = 1;
        set_textures(0);
        for (int i = 0; i < 10; i++) nes_run_frame();
    }
    void TearDown() override {
        rom.ok = 0;
        config = config_defaults();
        services.enhance = enhance_services{};
        ppu_hd_capture = 0;
        remaster_init(nullptr);
        remaster_forget();
    }

    // The Textures row as the player switches it in the menu.
    static void set_textures(int on) {
        config.textures = (uint8_t)on;
        menu_action((ui_result)ID_GRAPHICS << 32 | UI_CHANGED);
    }
    static std::vector<uint32_t> convert() {
        convert_view v = convert_view_of(config, 1024, 960);
        EXPECT_EQ(convert_frame_to_rgb(v, SDL_Rect{0, 0, CONSOLE_W, CONSOLE_H}), 0);
        return std::vector<uint32_t>(convert_rgb, convert_rgb + CONSOLE_W * CONSOLE_H);
    }
    // The plain conversion of the frame on screen.
    static std::vector<uint32_t> plain() {
        std::vector<uint32_t> out(CONSOLE_W * CONSOLE_H);
        for (int i = 0; i < CONSOLE_W * CONSOLE_H; i++)
            out[i] = palette[(ppu.line_mask[i / CONSOLE_W] >> 5) * 64 + (ppu.fb[i] & 63)] | 0xFF000000u;
        return out;
    }
    static int differing(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
        return n;
    }
};

TEST_F(RemasterSwitch, PictureFollowsTheRowAtOnce) {
    EXPECT_EQ(convert(), plain());
    std::vector<uint8_t> before(nes_state_size());
    ASSERT_EQ(nes_state_save(before.data(), before.size()), 0);

    // The frame as a game with the capture on draws and textures it.
    ppu_hd_capture = 1;
    ASSERT_EQ(remaster_init(nullptr), 0u);
    nes_run_frame();
    config.textures = 1;
    std::vector<uint32_t> always_on = convert();
    config.textures = 0;
    ppu_hd_capture = 0;
    remaster_forget();

    // Switched on while the game runs: the next frame is textured like that.
    ASSERT_EQ(nes_state_load(before.data(), before.size()), NES_STATE_OK);
    set_textures(1);
    EXPECT_EQ(ppu_hd_capture, 1);
    EXPECT_EQ(remaster_ready(), 1);
    EXPECT_EQ(inits, 1);
    nes_run_frame();
    std::vector<uint32_t> on = convert();
    EXPECT_EQ(on, always_on);
    EXPECT_GT(differing(on, plain()), 10000);

    // Off: the same frame goes back to the plain picture at once.
    set_textures(0);
    EXPECT_EQ(ppu_hd_capture, 0);
    EXPECT_EQ(convert(), plain());

    // On, off and on again: the textures stay set up, once.
    for (int i = 0; i < 3; i++) {
        set_textures(1);
        nes_run_frame();
        EXPECT_GT(differing(convert(), plain()), 10000);
        set_textures(0);
        nes_run_frame();
        EXPECT_EQ(convert(), plain());
    }
    EXPECT_EQ(inits, 1);
}

// The game played on without the capture and the row is switched on in the
// menu, where the game stands still: the still frame was never captured, so
// each pixel is painted in the base shade of its own colour, and no pixel
// from the tiles of the last captured frame.
TEST_F(RemasterSwitch, FrameNotCapturedIsPaintedFromItsOwnColours) {
    set_textures(1);
    nes_run_frame();
    set_textures(0);
    for (int i = 0; i < 40; i++) nes_run_frame();
    set_textures(1);
    std::vector<uint32_t> still = convert();
    int wrong = 0;
    for (int i = 0; i < CONSOLE_W * CONSOLE_H; i++) {
        int e = ppu.line_mask[i / CONSOLE_W] >> 5;
        wrong += still[i] != remaster_ramp[RAMP_BACKGROUND][e][ppu.fb[i] & 63][RAMP_BASE];
    }
    EXPECT_EQ(wrong, 0);
    // The next frame is captured and textured as usual.
    nes_run_frame();
    EXPECT_GT(differing(convert(), plain()), 10000);
}

}  // namespace
