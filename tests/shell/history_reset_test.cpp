// Every event that breaks the game's timeline empties the rewind history and
// the chord ring, so that neither steps back across it; the shell wired as the
// program wires it, so that a finished patch switch runs the real patch list.
#include "tests/shell/shell_kit.h"

#include <cstring>
#include <functional>

#include "app/osd.h"
#include "patch/patch.h"
#include "patch/patch_list.h"

namespace {

ui_result act(int id) { return (ui_result)id << 32 | UI_ACTIVATED; }
ui_result changed(int id) { return (ui_result)id << 32 | UI_CHANGED; }

void key(SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
    SDL_KeyboardEvent k{};
    k.keysym.sym = sym;
    k.keysym.mod = mod;
    loop_game_key(k);
}

// The program's wiring, without the achievements and the updater (the rows
// that need them put stand-ins in place).
void install_program_services() {
    services_install();
    services.ach = ach_services{};
    services.update = update_services{};
    osd_overlay = osd_services{};
}

void switch_on_a_patch() {
    for (int i = 0; i < n_patch_entries; i++)
        if (strcmp(patch_entries[i].key, "builtin:onebyte") == 0) patch_entries[i].on = 1;
    menu_action(changed(ID_PATCH_ROW));
    ASSERT_EQ(patch_pending(), 1);
    for (int i = 0; i < 600 && patch_pending(); i++) loop_play_frame();
    ASSERT_EQ(patch_pending(), 0) << "the switch never found a safe point";
}

TEST_F(Shell, EveryBreakOfTheTimelineEmptiesTheHistory) {
    allocate_buffers();
    install_program_services();
    struct row {
        const char *what;
        bool empties;
        std::function<void()> before;  // after play starts, before the frames that fill the history
        std::function<void()> action;
    };
    const row rows[] = {
        {"state load (F8)", true, [] { state_save(); }, [] { key(SDLK_F8); }},
        {"Reset game", true, nullptr, [] { menu_action(act(ID_RESET)); }},
        {"Ctrl+R", true, nullptr, [] { key(SDLK_r, KMOD_LCTRL); }},
        {"power-on by the launcher's Start", true, nullptr,
         [] {
             shell.game_started = 0;  // as after a ROM load
             open_menu();
             menu_action(act(ID_START));
         }},
        {"ROM load", true, nullptr, [this] { ASSERT_EQ(load_rom_file(cart_path().c_str()), 1); }},
        {"End game", true, nullptr, [] { menu_action(act(ID_END_GAME)); }},
        {"hardcore mode switched on", true, nullptr,
         [] {
             config.ra_hardcore = 1;
             menu_action(changed(ID_HARDCORE));
         }},
        {"hardcore reset request", true, nullptr,
         [] {
             services.ach.ach_take_reset_request = [] { return 1; };
             loop_hardcore_reset_request();
         }},
        {"patch switch", true, nullptr, [] { switch_on_a_patch(); }},
        // What leaves the timeline whole keeps both.
        {"state save (F5)", false, nullptr, [] { key(SDLK_F5); }},
        {"menu and resume", false, nullptr,
         [] {
             open_menu();
             menu_action(UI_CLOSE);
         }},
        {"hardcore mode switched off", false, nullptr,
         [] {
             config.ra_hardcore = 0;
             menu_action(changed(ID_HARDCORE));
         }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        services.ach.ach_take_reset_request = nullptr;
        config.ra_hardcore = 0;
        play();
        if (r.before) r.before();
        controls.pad_override = 0;
        for (int i = 0; i < 30; i++) ASSERT_EQ(loop_play_frame(), 1);
        ASSERT_GT(rewind_count(), 0);
        ASSERT_EQ(controls.chord_count, CHORD_FRAMES);
        int records = rewind_count();
        r.action();
        if (r.empties) {
            EXPECT_EQ(rewind_count(), 0);
            EXPECT_EQ(rewind_pop(shell.rw_state), 0);
            EXPECT_EQ(controls.chord_count, 0);
        } else {
            EXPECT_EQ(rewind_count(), records);
            EXPECT_EQ(controls.chord_count, CHORD_FRAMES);
        }
    }
}

}  // namespace
