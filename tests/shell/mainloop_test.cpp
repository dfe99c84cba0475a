// The main loop's passes and in-game events: the paused picture, fast-forward
// against a clock of the test's own, held keys, and the keys that open the
// menu.
#include "tests/shell/shell_kit.h"

#include <cstdio>

#include "frontend/audio_out.h"
#include "frontend/input.h"

namespace {

SDL_Event key_down(SDL_Keycode sym, int repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = (Uint8)repeat;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    return e;
}

SDL_Event button_down(SDL_GameControllerButton button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.state = SDL_PRESSED;
    e.cbutton.button = (Uint8)button;
    return e;
}

// Holds the fast-forward binding while set.
bool fast_forward_held;
void hold_fast_forward(bool held) {
    fast_forward_held = held;
    input_set_key_hook([](int scancode) {
        return fast_forward_held && scancode == SDL_GetScancodeFromKey((SDL_Keycode)config.keys[BIND_FAST_FORWARD])
                   ? 1
                   : 0;
    });
}

TEST_F(Shell, PausedGameRunsNothingAndItsChordUndoesNothing) {
    allocate_buffers();
    play();
    controls.pad_override = 0;
    for (int i = 0; i < 30; i++) loop_branch();
    // Select held over the last frames: an undoing chord would take them back.
    controls.pad_override = NES_SELECT;
    for (int i = 0; i < 3; i++) loop_branch();
    ASSERT_GT(controls.chord_count, 0);
    ASSERT_EQ(loop_handle_event(key_down(SDLK_p)), 1);
    ASSERT_EQ(shell.paused, 1);
    std::vector<uint8_t> paused = machine();
    int frames = mainloop.frame_count;
    hold_fast_forward(true);
    for (int pad : {0, (int)NES_A, (int)NES_START, (int)NES_SELECT}) {
        controls.pad_override = pad;
        EXPECT_EQ(loop_decide_fast_forward(), 0);
        loop_branch();
    }
    hold_fast_forward(false);
    EXPECT_TRUE(machine() == paused) << "a paused pass ran the game";
    EXPECT_EQ(mainloop.frame_count, frames);
    EXPECT_EQ(shell.state, SHELL_PLAYING);

    // Escape and back: the menu keeps the pause.
    ASSERT_EQ(loop_handle_event(key_down(SDLK_ESCAPE)), 1);
    ASSERT_EQ(shell.state, SHELL_MENU);
    start_game();
    EXPECT_EQ(shell.paused, 1);
    controls.suppress_mask = 0;

    // Start joining Select on the paused picture: the menu, the pause over,
    // nothing undone.
    controls.pad_override = NES_SELECT;
    loop_branch();
    controls.pad_override = NES_SELECT | NES_START;
    loop_branch();
    EXPECT_EQ(shell.state, SHELL_MENU);
    EXPECT_EQ(shell.paused, 0);
    EXPECT_TRUE(machine() == paused) << "the chord from the paused picture undid frames";
}

// A clock that moves on by 10 microseconds at every reading and by a
// millisecond at every sleep, counting the sleeps.
struct test_clock {
    static inline double now;
    static inline int sleeps;
    static double counter() { return now += 10; }
    static void sleep_1ms() {
        sleeps++;
        now += 1000;
    }
};
const pacing_clock clock_of_the_test = {test_clock::counter, 1e6, test_clock::sleep_1ms};

// What reaches the audio device.
uint32_t queued_bytes;
const audio_sink counting_sink = {
    [](int, int) -> uint32_t { return 1; },
    [](uint32_t) {},
    [](uint32_t, int) {},
    [](uint32_t) {},
    [](uint32_t, const void *, uint32_t bytes) { queued_bytes += bytes; },
    [](uint32_t) -> uint32_t { return 0; },
};

// Fast-forward: eight frames per present with their sound dropped, no
// run-ahead and no wait; the same loop without it waits, plays its sound and
// runs ahead.
TEST_F(Shell, FastForwardRunsEightFramesAPassWithoutSoundRunAheadOrWait) {
    allocate_buffers();
    audio_out_set_sink(&counting_sink);
    ASSERT_EQ(audio_out_init(48000, 1), 1);
    play();
    controls.pad_override = 0;
    controls.suppress_mask = 0;
    config.runahead = 2;
    memset(shell.runahead_state, 0xA5, shell.rw_size);
    auto runahead_untouched = [] {
        for (size_t i = 0; i < shell.rw_size; i++)
            if (shell.runahead_state[i] != 0xA5) return false;
        return true;
    };

    struct row {
        bool held;
        int quit_after;  // frames played before the program would end
        int frames;      // played when it ended: the last pass completes
    };
    const row rows[] = {{true, 100, 104}, {false, 107, 107}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.held ? "fast-forward" : "normal");
        hold_fast_forward(r.held);
        test_clock::sleeps = 0;
        queued_bytes = 0;
        shell.running = 1;
        shell.quit_after = r.quit_after;
        main_loop(clock_of_the_test);
        EXPECT_EQ(mainloop.frame_count, r.frames);
        EXPECT_EQ(test_clock::sleeps > 0, !r.held) << "paced";
        EXPECT_EQ(queued_bytes > 0, !r.held) << "sound";
        EXPECT_EQ(runahead_untouched(), r.held) << "run-ahead";
    }
    hold_fast_forward(false);
    audio_out_shutdown();
    audio_out_set_sink(nullptr);
}

// A key held down acts once: its repeats are ignored in the game.
TEST_F(Shell, HeldKeysActOnceInTheGame) {
    play();
    char slot1[2048];
    ASSERT_GT(slot_path(1, slot1, sizeof slot1), 0);
    config.state_slot = 1;
    ASSERT_EQ(loop_handle_event(key_down(SDLK_F5)), 1);
    ASSERT_TRUE(file_exists(slot1));
    std::remove(slot1);
    for (int i = 0; i < 5; i++) loop_handle_event(key_down(SDLK_F5, 1));
    EXPECT_FALSE(file_exists(slot1)) << "F5 held saved again";

    for (int i = 0; i < 5; i++) loop_handle_event(key_down(SDLK_F7, i > 0));
    EXPECT_EQ(config.state_slot, 2);
    for (int i = 0; i < 4; i++) loop_handle_event(key_down(SDLK_p, i > 0));
    EXPECT_EQ(shell.paused, 1);
}

TEST_F(Shell, KeysThatOpenTheMenuInTheGame) {
    struct row {
        const char *what;
        SDL_Event event;
        bool opens;
    };
    const row rows[] = {
        {"Escape", key_down(SDLK_ESCAPE), true},
        {"Back", key_down(SDLK_AC_BACK), true},
        {"Guide button", button_down(SDL_CONTROLLER_BUTTON_GUIDE), true},
        {"left shoulder", button_down(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), true},
        {"right shoulder", button_down(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), false},
        {"Start button", button_down(SDL_CONTROLLER_BUTTON_START), false},
        {"F10", key_down(SDLK_F10), false},
        {"Escape repeated", key_down(SDLK_ESCAPE, 1), false},
    };
    play();
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        start_game();
        ASSERT_EQ(shell.state, SHELL_PLAYING);
        EXPECT_EQ(loop_handle_event(r.event), 1);
        EXPECT_EQ(shell.state, r.opens ? SHELL_MENU : SHELL_PLAYING);
    }
}

} // namespace
