// The demonstration patches on the running test cartridge, through the calls
// the main loop makes: each small patch switched in and out while the game
// plays, the whole-game patch waiting for a reset and then changing the board
// both ways, and the cartridge's jam traps catching a switch at a point that
// is not safe.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/mapper.h"
#include "patch_kit.h"

using namespace patch_kit;

namespace {

// The pad input of a game in play: a button now and then.
uint8_t pad_for(int frame) {
    static const uint8_t seq[] = {0x00, 0x80, 0x00, 0x10, 0x01, 0x40, 0x20, 0x02, 0x00, 0x08};
    return frame % 16 < 4 ? seq[(frame / 16) % sizeof seq] : 0;
}

void play_game(int frames) {
    for (int f = 0; f < frames; f++) play(pad_for(f));
}

TEST(DemoPatches, RebuildTheirVariantsOfTheCartridge) {
    ASSERT_EQ(hacks_count(), 4);
    for (int i = 0; i < hacks_count(); i++) {
        const builtin_hack *h = hacks_get(i);
        SCOPED_TRACE(h->key);
        load_cart("");
        patch_src s = {h->title, h->data, h->size};
        char err[200];
        ASSERT_EQ(patch_prepare_list(&s, 1, err, sizeof err), 1) << err;
        patch_switch(1);
        int board = 0;
        bytes variant = read_prg(std::string(HALVRETH_CART_DIR) + "/testcart_" + h->key + ".nes", &board);
        ASSERT_EQ(variant.size(), cart.prg_size);
        EXPECT_EQ(std::memcmp(cart.prg, variant.data(), variant.size()), 0);
        EXPECT_EQ(cart.mapper_id, board);
        EXPECT_EQ(board, h->kind == 4 ? BOARD_MMC3 : BOARD_MMC1);
    }
    // Each small patch writes bytes the whole-game patch writes too.
    const builtin_hack *whole = hacks_get(0);
    patch_src w = {whole->title, whole->data, whole->size};
    for (int i = 1; i < hacks_count(); i++) {
        patch_src s = {hacks_get(i)->title, hacks_get(i)->data, hacks_get(i)->size};
        EXPECT_GT(patch_overlap_src(&w, &s), 0) << hacks_get(i)->key;
    }
}

struct probe_case {
    const char *key;
    uint16_t probe;
    uint8_t dump, patched;
    bool waits;  // the frame ends inside code the patch changes
};

TEST(LivePatches, SmallPatchesSwitchInAndOutWhileTheGamePlays) {
    const probe_case cases[] = {{"block", PROBE_A, 0x88, 0xA1, false},
                                {"routine", PROBE_B, 0xB0, 0xB2, true},
                                {"onebyte", PROBE_C, 0xC0, 0xC3, false}};
    for (const probe_case &c : cases) {
        SCOPED_TRACE(c.key);
        load_cart("");
        shell_hooks::game_started = 1;
        play_game(100);
        ASSERT_EQ(nes_peek(c.probe), c.dump);
        memset(patch_refused, 0, sizeof patch_refused);
        for (int round = 0; round < 6; round++) {
            int on = round % 2 == 0;
            set_on(c.key, on);
            ASSERT_EQ(patch_pending(), 1);
            int frames = play_until_switched(10);
            EXPECT_EQ(patch_pending(), 0);
            EXPECT_LE(frames, 2);
            EXPECT_EQ(patch_count(), on);
            play_game(3);
            EXPECT_EQ(nes_peek(c.probe), on ? c.patched : c.dump) << "round " << round;
            ASSERT_TRUE(running()) << "round " << round;
        }
        uint32_t waited = patch_refused[1] + patch_refused[2];
        if (c.waits) {
            EXPECT_GT(waited, 0u);
        }
        EXPECT_EQ(patch_refused[0] + patch_refused[3], 0u);
    }
}

TEST(LivePatches, WholeGameHackWaitsForAResetThenChangesTheBoardBothWays) {
    load_cart("");
    shell_hooks::game_started = 1;
    play_game(200);
    memset(patch_refused, 0, sizeof patch_refused);
    set_on("boardswap", 1);
    play_game(120);
    EXPECT_EQ(patch_needs_restart(), 1);
    EXPECT_EQ(patch_count(), 0);
    EXPECT_GT(patch_refused[3], 0u);
    EXPECT_EQ(cart.mapper_id, BOARD_MMC1);
    ASSERT_TRUE(running());

    // Reset game: the pending image goes in with a power-on.
    patch_switch(1);
    nes_power();
    patches_and_achievements();
    EXPECT_EQ(patch_count(), 1);
    EXPECT_EQ(patch_pending(), 0);
    EXPECT_EQ(cart.mapper_id, BOARD_MMC3);
    play_game(200);
    EXPECT_EQ(nes_peek(PROBE_A), 0xA4);
    EXPECT_EQ(nes_peek(PROBE_B), 0xB4);
    EXPECT_EQ(nes_peek(PROBE_C), 0xC4);
    ASSERT_TRUE(running());

    // Out and in again while the game plays: MMC3 to MMC1 and back, live.
    for (int round = 0; round < 8; round++) {
        int on = round % 2;
        set_on("boardswap", on);
        EXPECT_EQ(patch_needs_restart(), 0);
        EXPECT_LE(play_until_switched(120), 120) << "round " << round;
        EXPECT_EQ(cart.mapper_id, on ? BOARD_MMC3 : BOARD_MMC1);
        play_game(40);
        EXPECT_EQ(nes_peek(PROBE_B), on ? 0xB4 : 0xB0);
        ASSERT_TRUE(running()) << "round " << round;
    }
}

// The first address of a byte pattern in 8 KB bank `bank`, or 0.
uint16_t find_code(int bank, uint16_t window_base, const bytes &pattern) {
    const uint8_t *b = cart.prg + bank * 8192;
    for (int i = 0; i + (int)pattern.size() <= 8192; i++)
        if (std::memcmp(b + i, pattern.data(), pattern.size()) == 0) return (uint16_t)(window_base + i);
    return 0;
}

// One pass of the frame loop without the patch window.
void step() {
    if (cpu.int_pending) cpu_take_interrupt();
    cpu_step();
}

// In the idle pass's loop the old code is about to be replaced by jam
// opcodes: the engine refuses to switch there, and a switch forced there
// anyway jams the CPU.
TEST(LivePatches, JamTrapCatchesASwitchAtAnUnsafePoint) {
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "engine");
        load_cart("");
        shell_hooks::game_started = 1;
        play_game(50);
        set_on("routine", 1);
        ASSERT_EQ(patch_pending(), 1);
        // The idle pass's loop (LDX #0, DEX, BNE, RTS) in the fixed bank.
        const bytes idle_loop = {0xA2, 0x00, 0xCA, 0xD0, 0xFD, 0x60};
        uint16_t loop = find_code(mapper.prg_bank[2] % 64, 0xC000, idle_loop);
        if (!loop) loop = find_code(mapper.prg_bank[3] % 64, 0xE000, idle_loop);
        ASSERT_NE(loop, 0);
        for (int i = 0; i < 100000 && !(cpu.pc == loop + 2 && cpu.x > 100); i++) step();
        ASSERT_EQ(cpu.pc, loop + 2);
        if (forced) {
            patch_switch(1);
            nes_run_frame();
            EXPECT_EQ(cpu.jammed, 1);
        } else {
            EXPECT_EQ(patch_try(FLOW_RTS), 0);
            play();
            play_until_switched(10);
            EXPECT_EQ(patch_count(), 1);
            EXPECT_TRUE(running());
        }
    }
}

}  // namespace
