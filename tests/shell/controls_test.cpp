// In-game controls through the main loop's pieces: the pad byte with held
// buttons hidden, the Start+Select chord that opens the menu as if it was
// never pressed, the rewind history's records and the handheld triggers.
#include "tests/shell/shell_kit.h"

#include "app/selftest.h"

namespace {

TEST_F(Shell, SuppressedButtonsTable) {
    struct row { uint8_t mask, pad, seen, mask_after; };
    const row rows[] = {
        {NES_A, NES_A | NES_RIGHT, NES_RIGHT, NES_A},          // A waits, the d-pad passes
        {NES_A, NES_RIGHT, NES_RIGHT, 0},                      // released: gone for good
        {NES_START, NES_START | NES_SELECT, 0, NES_START | NES_SELECT}, // a joining Select hides too
        {NES_START, NES_SELECT, NES_SELECT, 0},
        {NES_B, NES_START, NES_START, 0},
        {0, 0xFF, 0xFF, 0},
    };
    for (const row &r : rows) {
        controls.suppress_mask = r.mask;
        controls.pad_override = r.pad;
        EXPECT_EQ(game_pad(), r.seen) << (int)r.mask << " " << (int)r.pad;
        EXPECT_EQ(controls.suppress_mask, r.mask_after);
    }
}

TEST_F(Shell, StartGamePowersOnceAndHidesHeldButtons) {
    ASSERT_EQ(load_rom_file(cart_path().c_str()), 1);
    for (int i = 0; i < 40; i++) loop_branch(); // attract frames behind the launcher
    controls.pad_override = NES_A | NES_START | NES_UP;
    start_game();
    EXPECT_EQ(shell.state, SHELL_PLAYING);
    EXPECT_EQ(controls.suppress_mask, NES_A | NES_START); // the low four bits only
    // The attract frames were thrown away: the game starts from power-on.
    std::vector<uint8_t> started = machine();
    ASSERT_EQ(load_rom_file(cart_path().c_str()), 1);
    start_game();
    EXPECT_TRUE(machine() == started);
    // Resuming does not power on again.
    for (int i = 0; i < 10; i++) nes_run_frame();
    std::vector<uint8_t> later = machine();
    open_menu();
    start_game();
    EXPECT_TRUE(machine() == later);
}

TEST_F(Shell, ChordOpensTheMenuAsIfNeverPressed) {
    allocate_buffers();
    play();
    controls.pad_override = 0;
    for (int i = 0; i < 300; i++) ASSERT_EQ(loop_play_frame(), 1);
    std::vector<uint8_t> before = machine();
    controls.pad_override = NES_SELECT;
    for (int i = 0; i < 3; i++) ASSERT_EQ(loop_play_frame(), 1);
    controls.pad_override = NES_SELECT | NES_START;
    EXPECT_EQ(loop_play_frame(), 0);
    EXPECT_EQ(shell.state, SHELL_MENU);
    EXPECT_TRUE(machine() == before); // the three Select frames are undone
    EXPECT_EQ(controls.chord_count, 0);

    // Pressed together: the menu opens and nothing is undone.
    start_game();
    controls.suppress_mask = 0;
    controls.pad_override = 0;
    for (int i = 0; i < 5; i++) loop_play_frame();
    controls.prev_game_pad = 0;
    std::vector<uint8_t> now = machine();
    controls.pad_override = NES_SELECT | NES_START;
    EXPECT_EQ(loop_play_frame(), 0);
    EXPECT_TRUE(machine() == now);

    // Held longer than the ring reaches: nothing undone, the menu opens all the same.
    start_game();
    controls.suppress_mask = 0;
    controls.pad_override = NES_SELECT;
    for (int i = 0; i < 12; i++) loop_play_frame();
    now = machine();
    controls.pad_override = NES_SELECT | NES_START;
    EXPECT_EQ(loop_play_frame(), 0);
    EXPECT_TRUE(machine() == now);

    // In hardcore mode the chord undoes nothing.
    start_game();
    controls.suppress_mask = 0;
    controls.pad_override = 0;
    loop_play_frame();
    services.ach.ach_hardcore = [] { return 1; };
    controls.pad_override = NES_SELECT;
    loop_play_frame();
    now = machine();
    controls.pad_override = NES_SELECT | NES_START;
    EXPECT_EQ(loop_play_frame(), 0);
    EXPECT_TRUE(machine() == now);
}

TEST_F(Shell, HistoryRecordsOnEvenFramesAndHoldsAfterARewind) {
    allocate_buffers();
    play();
    std::vector<uint8_t> buf(nes_state_size());
    struct row { int frame, hold, redo, made, hold_after; };
    // redo: whether redo steps remain (made by two pops first).
    const row rows[] = {
        {1, 0, 0, 0, 0}, {2, 0, 0, 1, 0}, {4, 90, 1, 0, 89}, {5, 90, 1, 0, 89},
        {6, 1, 1, 1, 0}, {8, 2, 1, 0, 1}, {8, 50, 0, 1, 49}, {9, 50, 0, 0, 49},
    };
    for (const row &r : rows) {
        rewind_clear();
        for (int i = 0; i < 4; i++) {
            nes_run_frame();
            nes_state_save(buf.data(), buf.size());
            rewind_push(buf.data());
        }
        if (r.redo) {
            rewind_pop(buf.data());
            rewind_pop(buf.data());
        }
        int count = rewind_count();
        controls.redo_hold = r.hold;
        EXPECT_EQ(history_step(r.frame, buf.data(), buf.size()), r.made) << r.frame << " " << r.hold;
        EXPECT_EQ(controls.redo_hold, r.hold_after);
        EXPECT_EQ(rewind_count(), count + r.made);
        if (r.made) {
            // The record pops back to the machine it was made from.
            std::vector<uint8_t> now(nes_state_size());
            nes_state_save(now.data(), now.size());
            ASSERT_EQ(rewind_pop(buf.data()), 1);
            rewind_redo(buf.data());
            EXPECT_TRUE(buf == now);
        }
    }
}

TEST_F(Shell, HandheldTriggerThresholds) {
    controls.handheld = 1;
    config.pads[BIND_FAST_FORWARD] = PAD_RT;
    config.keys[BIND_FAST_FORWARD] = 0;
    struct row { int state, frames; int held_from; };
    // RT alone: fast-forward from the sixth frame it is held alone.
    controls.trig_override = 2;
    int first = 0;
    for (int f = 1; f <= 10; f++) {
        trig_update();
        if (!first && hotkey_held(BIND_FAST_FORWARD)) first = f;
    }
    EXPECT_EQ(first, 6);
    // Both: one menu opening, then nothing until both are released.
    controls.trig_override = 3;
    EXPECT_EQ(trig_update(), 1);
    EXPECT_EQ(trig_update(), 0);
    EXPECT_EQ(hotkey_held(BIND_FAST_FORWARD), 0);
    controls.trig_override = 2;
    for (int f = 0; f < 10; f++) trig_update();
    EXPECT_EQ(hotkey_held(BIND_FAST_FORWARD), 0); // still latched
    controls.trig_override = 0;
    trig_update();
    controls.trig_override = 3;
    EXPECT_EQ(trig_update(), 1);
    // Off the handheld layout the triggers are plain buttons.
    controls.handheld = 0;
    controls.trig_override = -1;
    EXPECT_EQ(hotkey_held(BIND_FAST_FORWARD), 0);
}

} // namespace
