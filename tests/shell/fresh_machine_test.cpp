// What a fresh or restored machine leaves behind: every power-on the shell
// makes tells the picture enhancements to forget the machine before it, and
// every machine the shell puts back starts without the control-flow event of
// the one it replaced.
#include "tests/shell/shell_kit.h"

#include <functional>

#include "app/convert.h"
#include "app/services.h"
#include "core/ppu.h"
#include "frontend/input.h"
#include "patch/patch.h"

namespace {

std::vector<uint64_t> forgets;  // frame counts at which the map was forgotten
int pending_patch, patched;

void install_fakes() {
    forgets.clear();
    pending_patch = patched = 0;
    services.enhance.enhance_forget = [] { forgets.push_back(ppu.frame_count); };
    services.patch.patch_pending = [] { return pending_patch; };
    services.patch.patch_count = [] { return patched; };
}

ui_result act(int id) { return (ui_result)id << 32 | UI_ACTIVATED; }

void ctrl_r() {
    SDL_KeyboardEvent key{};
    key.keysym.sym = SDLK_r;
    key.keysym.mod = KMOD_LCTRL;
    loop_game_key(key);
}

TEST_F(Shell, EveryPowerOnForgetsTheWideMap) {
    struct row {
        const char *what;
        bool started;   // the game was started before the action
        int pending;    // a patch switch waits
        std::function<void(const std::string &cart)> action;
    };
    const row rows[] = {
        {"ROM load", false, 0, [](const std::string &cart) { load_rom_file(cart.c_str()); }},
        {"ROM load with patches", false, 0,
         [](const std::string &cart) {
             patched = 1;
             load_rom_file(cart.c_str());
         }},
        {"start from the launcher", false, 0, [](const std::string &) { start_game(); }},
        {"start with a patch waiting", false, 1, [](const std::string &) { start_game(); }},
        {"End game", true, 0, [](const std::string &) { menu_action(act(ID_END_GAME)); }},
        {"End game with a patch waiting", true, 1, [](const std::string &) { menu_action(act(ID_END_GAME)); }},
        {"Reset with a patch waiting", true, 1, [](const std::string &) { menu_action(act(ID_RESET)); }},
        {"Ctrl+R with a patch waiting", true, 1, [](const std::string &) { ctrl_r(); }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        install_fakes();
        ASSERT_EQ(load_rom_file(cart_path().c_str()), 1) << rom.status;
        if (r.started) start_game();
        for (int i = 0; i < 20; i++) nes_run_frame();
        ASSERT_GT(ppu.frame_count, 0u);
        forgets.clear();
        pending_patch = r.pending;
        r.action(cart_path());
        EXPECT_EQ(ppu.frame_count, 0u) << "powered on";
        // Told after the power-on, so nothing of the machine before survives.
        ASSERT_FALSE(forgets.empty());
        EXPECT_EQ(forgets.back(), 0u);
    }
}

// The event of a JSR, RTS or RTI lets a waiting patch switch in right after
// it: one left over from the machine before a restore would offer a switch at
// a point the restored game never reached that way.
TEST_F(Shell, RestoredMachinesStartWithoutAFlowEvent) {
    allocate_buffers();
    install_fakes();
    play();
    config.rewind_enabled = 1;
    controls.pad_override = 0;
    for (int i = 0; i < 12; i++) ASSERT_EQ(loop_play_frame(), 1);
    ASSERT_GT(rewind_count(), 0);

    // A chord undo: Start+Select rolls back to before the chord was pressed.
    controls.pad_override = NES_START | NES_SELECT;
    for (int i = 0; i < 3; i++) chord_record((nes_buttons)controls.pad_override);
    sys.flow_event = FLOW_RTS;
    std::vector<uint8_t> buf(nes_state_size());
    ASSERT_GT(chord_rollback(buf.data()), 0);
    EXPECT_EQ(sys.flow_event, FLOW_NONE) << "chord undo";

    // Run-ahead: the frames it runs ahead end on an event (the drawing stands in
    // for the last instruction), and the machine put back has none.
    controls.pad_override = 0;
    shell.state = SHELL_PLAYING;
    static int draws;
    draws = 0;
    services.enhance.title_available = [] {
        draws++;
        sys.flow_event = FLOW_JSR;
        return 0;
    };
    services.enhance.title_scene = [] { return 0; };
    services.enhance.title_draw = [](int) {};
    services.enhance.title_undo = [] {};
    config.runahead = 0;
    loop_branch();
    ASSERT_EQ(draws, 1);
    EXPECT_EQ(sys.flow_event, FLOW_JSR) << "without run-ahead the drawn machine is the one kept";
    config.runahead = 2;
    loop_branch();
    ASSERT_EQ(draws, 2);
    EXPECT_EQ(sys.flow_event, FLOW_NONE) << "run-ahead";
    config.runahead = 0;

    // A rewind step: a waiting board change refuses every event it is offered
    // and counts the refusal, so the frame after the restore shows whether it
    // began with an event. The same frame played from the restored image gives
    // the count to expect.
    static const uint8_t board_change[] = {'P', 'A', 'T', 'C', 'H', 0, 0, 6, 0, 1, 0x40, 'E', 'O', 'F'};
    patch_reset();
    patch_src src = {"board.ips", board_change, (int32_t)sizeof board_change};
    char err[200] = "";
    ASSERT_EQ(patch_prepare_list(&src, 1, err, sizeof err), 1) << err;
    ASSERT_EQ(patch_needs_restart(), 1);
    patch_live_wait = 1;
    static bool rewind_key;
    rewind_key = true;
    input_set_key_hook([](int scancode) {
        return rewind_key && scancode == SDL_GetScancodeFromKey((SDL_Keycode)config.keys[BIND_REWIND]) ? 1 : 0;
    });
    ASSERT_EQ(hotkey_held(BIND_REWIND), 1);
    sys.flow_event = FLOW_RTI;
    uint32_t before = patch_refused[3];
    loop_branch();
    uint32_t in_step = patch_refused[3] - before;
    input_set_key_hook(nullptr);
    std::vector<uint8_t> after = machine();

    ASSERT_EQ(nes_state_load(shell.rw_state, shell.rw_size), NES_STATE_OK);
    patch_live_wait = 1;
    nes_set_pad(0, 0);
    before = patch_refused[3];
    nes_run_frame();
    EXPECT_EQ(in_step, patch_refused[3] - before) << "rewind";
    EXPECT_GT(in_step, 0u);
    EXPECT_TRUE(machine() == after);

    services.enhance = enhance_services{};
    patch_reset();
    patch_live_wait = 0;
}

}  // namespace
