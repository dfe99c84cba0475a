// Save states across patch sets: a state saved under each selection loads
// under every other into the image it was saved with, and the chosen patches
// come back in force; the cases where the state's patches stay; and a failed
// search puts back exactly the image that ran.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mapper.h"
#include "patch_kit.h"

using namespace patch_kit;

namespace {

// What the shell's state loading does: a plain load, and across patch sets
// when the state was made under another one.
nes_state_result load_state(const bytes &image) {
    nes_state_result r = nes_state_load(image.data(), image.size());
    return r == NES_STATE_OTHER_PATCHES ? state_load_across(image.data(), image.size()) : r;
}

bytes save_state() {
    bytes image(NES_STATE_SIZE);
    nes_state_save(image.data(), image.size());
    return image;
}

// Puts a selection (bit i: entry i on) in force while the game plays.
void select(unsigned mask) {
    for (int i = 0; i < n_patch_entries; i++) patch_entries[i].on = (mask >> i) & 1;
    patches_shown = 1;
    apply_patches(0);
    play_until_switched(240);
}

// The game as "--state-patch-test" leaves it before its pairs: begun with the
// whole-game hack, so that every selection can be switched in live.
void begin_with_the_whole_game_hack() {
    load_cart("builtin:boardswap");
    shell_hooks::game_started = 1;
    play_frames(60);
    ASSERT_EQ(cart.mapper_id, BOARD_MMC3);
}

TEST(StatesAcrossPatchSets, EveryPairOfSelections) {
    begin_with_the_whole_game_hack();
    const unsigned selections = 1u << n_patch_entries;
    struct saved {
        bytes image;
        uint32_t signature;
        uint64_t frame;
    };
    std::vector<saved> states;
    for (unsigned a = 0; a < selections; a++) {
        select(a);
        play_frames(7);
        ASSERT_EQ(patch_pending(), 0) << a;
        states.push_back({save_state(), patch_signature(), ppu.frame_count});
    }
    int pairs = 0, into_other_image = 0;
    for (unsigned b = 0; b < selections; b++) {
        for (unsigned a = 0; a < selections; a++) {
            if (a == b) continue;
            SCOPED_TRACE("saved under " + std::to_string(a) + ", loaded under " + std::to_string(b));
            select(b);
            ASSERT_EQ(patch_pending(), 0);
            uint32_t wanted = patch_signature();
            ASSERT_EQ(load_state(states[a].image), NES_STATE_OK);
            EXPECT_EQ(patch_signature(), states[a].signature);
            EXPECT_EQ(ppu.frame_count, states[a].frame);
            EXPECT_EQ(state_kept_its_patches, 0);
            into_other_image += states[a].signature != wanted;
            int waited = play_until_switched(240);
            EXPECT_LT(waited, 240);
            play_frames(3);
            EXPECT_EQ(patch_signature(), wanted);
            EXPECT_EQ(patch_pending(), 0);
            EXPECT_GT(ppu.frame_count, states[a].frame);
            EXPECT_TRUE(running());
            // The selection and the setting are the player's again.
            for (int i = 0; i < n_patch_entries; i++) EXPECT_EQ(patch_entries[i].on, (int)((b >> i) & 1));
            pairs++;
        }
    }
    EXPECT_EQ(pairs, 240);
    EXPECT_GT(into_other_image, 100);
}

TEST(StatesAcrossPatchSets, AnUnpatchedStateLoadsWhileAPatchIsOn) {
    load_cart("");
    shell_hooks::game_started = 1;
    play_frames(100);
    bytes state = save_state();
    set_on("routine", 1);
    play_until_switched();
    ASSERT_EQ(patch_count(), 1);
    ASSERT_EQ(load_state(state), NES_STATE_OK);
    EXPECT_EQ(patch_signature(), 0u);
    EXPECT_EQ(patch_pending(), 1);
    EXPECT_EQ(state_kept_its_patches, 0);
    EXPECT_STREQ(config.patches, "builtin:routine");
    play_until_switched();
    EXPECT_EQ(patch_count(), 1);
    play_frames(5);
    EXPECT_EQ(nes_peek(PROBE_B), 0xB2);
    EXPECT_TRUE(running());
}

// At the launcher a change of patches powers the game on with them; a state
// loaded there starts the game, so the selection that follows it waits for a
// safe point instead of powering the loaded machine away.
TEST(StatesAcrossPatchSets, AStateLoadedAtTheLauncherIsTheGameThatRuns) {
    load_cart("");
    shell_hooks::game_started = 1;
    play_frames(100);
    bytes state = save_state();
    uint64_t frame = ppu.frame_count;
    shell_hooks::game_started = 0;
    set_on("routine", 1);
    ASSERT_EQ(patch_count(), 1);
    ASSERT_EQ(ppu.frame_count, 0u);
    ASSERT_EQ(load_state(state), NES_STATE_OK);
    EXPECT_EQ(shell_hooks::game_started, 1);
    EXPECT_EQ(ppu.frame_count, frame) << "the loaded machine was powered away";
    EXPECT_EQ(patch_signature(), 0u);
    EXPECT_EQ(patch_pending(), 1);
    EXPECT_EQ(state_kept_its_patches, 0);
    play_until_switched();
    EXPECT_EQ(patch_count(), 1);
    EXPECT_GT(ppu.frame_count, frame);
    EXPECT_TRUE(running());
}

TEST(StatesAcrossPatchSets, AWholeGameStateLoadsWithEverythingOff) {
    begin_with_the_whole_game_hack();
    bytes state = save_state();
    uint32_t hack = patch_signature();
    set_on("boardswap", 0);
    play_until_switched();
    ASSERT_EQ(cart.mapper_id, BOARD_MMC1);
    ASSERT_EQ(load_state(state), NES_STATE_OK);
    EXPECT_EQ(patch_signature(), hack);
    EXPECT_EQ(cart.mapper_id, BOARD_MMC3);
    EXPECT_EQ(state_kept_its_patches, 0);
    // Back to the dump's board needs no restart: the empty selection goes in live.
    EXPECT_EQ(patch_needs_restart(), 0);
    play_until_switched();
    EXPECT_EQ(patch_count(), 0);
    EXPECT_EQ(cart.mapper_id, BOARD_MMC1);
    EXPECT_STREQ(config.patches, "");
    play_frames(30);
    EXPECT_TRUE(running());
}

TEST(StatesAcrossPatchSets, AStateOfAGameBegunWithoutTheHackKeepsItsPatches) {
    load_cart("");
    shell_hooks::game_started = 1;
    play_frames(100);
    bytes state = save_state();
    // The hack on, and in force after a reset.
    set_on("boardswap", 1);
    patch_switch(1);
    nes_power();
    play_frames(60);
    ASSERT_EQ(patch_count(), 1);
    ASSERT_EQ(load_state(state), NES_STATE_OK);
    EXPECT_EQ(state_kept_its_patches, 1);
    EXPECT_EQ(patch_signature(), 0u);
    EXPECT_EQ(patch_pending(), 0);
    EXPECT_EQ(patch_entries[entry_index("boardswap")].on, 0);
    EXPECT_STREQ(config.patches, "");
    play_frames(60);
    EXPECT_EQ(patch_count(), 0);
    EXPECT_TRUE(running());
}

// A state of a patch set this build does not have: refused, and everything is
// as before the call.
bytes foreign_state() {
    bytes state = save_state();
    state[0x6028] ^= 0x5A;  // the patch signature it was saved under
    return state;
}

TEST(StatesAcrossPatchSets, AStateOfUnknownPatchesIsRefused) {
    load_cart("builtin:block");
    shell_hooks::game_started = 1;
    play_frames(50);
    bytes state = foreign_state();
    uint32_t signature = patch_signature();
    uint64_t frame = ppu.frame_count;
    EXPECT_EQ(load_state(state), NES_STATE_OTHER_PATCHES);
    EXPECT_EQ(patch_signature(), signature);
    EXPECT_EQ(patch_pending(), 0);
    EXPECT_STREQ(config.patches, "builtin:block");
    EXPECT_EQ(patch_entries[entry_index("block")].on, 1);
    EXPECT_EQ(ppu.frame_count, frame);

    const uint8_t junk[100] = {};
    EXPECT_EQ(state_load_across(junk, sizeof junk), NES_STATE_BAD_IMAGE);
}

// The mend: the player's selection was still waiting (a board change in a
// game begun without it). A failed search must put back the image that ran,
// not switch the waiting one in under a running machine.
TEST(StatesAcrossPatchSets, AFailedSearchPutsBackTheImageThatRan) {
    load_cart("builtin:onebyte");
    shell_hooks::game_started = 1;
    play_frames(50);
    set_on("boardswap", 1);
    ASSERT_EQ(patch_needs_restart(), 1);
    uint32_t running_image = patch_signature();
    bytes prg_before(cart.prg, cart.prg + cart.prg_size);
    nes_mapper board_before = mapper;
    uint64_t frame = ppu.frame_count;

    EXPECT_EQ(load_state(foreign_state()), NES_STATE_OTHER_PATCHES);
    EXPECT_EQ(patch_signature(), running_image);
    EXPECT_EQ(patch_count(), 1);
    EXPECT_EQ(cart.mapper_id, BOARD_MMC1);
    EXPECT_EQ(std::memcmp(cart.prg, prg_before.data(), prg_before.size()), 0);
    EXPECT_EQ(std::memcmp(&mapper, &board_before, sizeof mapper), 0);
    EXPECT_EQ(patch_pending(), 1);
    EXPECT_EQ(patch_needs_restart(), 1);
    EXPECT_STREQ(config.patches, "builtin:boardswap|builtin:onebyte");
    EXPECT_EQ(ppu.frame_count, frame);
    play_frames(120);
    EXPECT_TRUE(running());
    EXPECT_EQ(nes_peek(PROBE_C), 0xC3);
    EXPECT_EQ(cart.mapper_id, BOARD_MMC1);
}

// A version-2 state records no patch set: it loads into the unpatched game,
// with every stack tag unknown, and the patch comes back in at a safe point
// found through the candidate banks.
TEST(StatesAcrossPatchSets, AVersionTwoStateLoadsIntoTheUnpatchedGame) {
    load_cart("");
    shell_hooks::game_started = 1;
    play_frames(80);
    bytes state = save_state();
    state[4] = 2;
    state.resize(24101);
    set_on("routine", 1);
    play_until_switched();
    ASSERT_EQ(load_state(state), NES_STATE_OK);
    EXPECT_EQ(patch_signature(), 0u);
    EXPECT_EQ(stk_kind[0x80], STK_UNKNOWN);
    EXPECT_EQ(patch_pending(), 1);
    EXPECT_LT(play_until_switched(240), 240);
    EXPECT_EQ(patch_count(), 1);
    play_frames(30);
    EXPECT_TRUE(running());
}

TEST(StatesAcrossPatchSets, CompareStaysAsItWas) {
    load_cart("builtin:block");
    shell_hooks::game_started = 1;
    play_frames(40);
    bytes state = save_state();
    compare_patches();
    play_until_switched();
    ASSERT_EQ(patch_count(), 0);
    ASSERT_EQ(load_state(state), NES_STATE_OK);
    EXPECT_EQ(patch_count(), 1);
    EXPECT_EQ(patches_shown, 0);
    play_until_switched();
    EXPECT_EQ(patch_count(), 0);
    EXPECT_EQ(patches_shown, 0);
}

}  // namespace

namespace {

// The scripted checks of "--state-patch-test" on the library: the demonstration
// patches give every outcome that self-test expects.
TEST(StatesAcrossPatchSets, TheSelfTestScript) {
    load_cart("");
    shell_hooks::game_started = 1;
    nes_power();
    const int h = entry_index("boardswap");
    ASSERT_GE(h, 0);
    auto hack = [&](int on) {
        patch_entries[h].on = on;
        apply_patches(0);
    };
    auto reset = [&] {
        if (!patch_pending()) return false;
        patch_switch(1);
        nes_power();
        patches_and_achievements();
        refresh_patch_items();
        return true;
    };
    play_frames(2500);
    bytes begun_without = save_state();
    hack(1);
    play_frames(600);
    EXPECT_TRUE(patch_needs_restart() && patch_count() == 0 && running()) << "1: the hack waits for a restart";
    EXPECT_TRUE(reset() && patch_count() == 1 && !patch_pending()) << "2: a reset puts it in";
    play_frames(2500);
    EXPECT_TRUE(running()) << "3: the game runs under it";
    EXPECT_TRUE(load_state(begun_without) == NES_STATE_OK && patch_count() == 0) << "4: loads into its own image";
    EXPECT_TRUE(!patch_pending() && patch_entries[h].on == 0) << "5: keeps its own patches";
    play_frames(600);
    EXPECT_TRUE(patch_count() == 0 && running()) << "6: goes on without the hack";
    hack(1);
    EXPECT_TRUE(reset() && patch_count() == 1) << "7: started again with the hack";
    play_frames(2500);
    bytes with_hack = save_state();
    hack(0);
    play_frames(600);
    EXPECT_TRUE(patch_count() == 0 && !patch_pending()) << "8: the hack went out while the game ran";
    EXPECT_TRUE(load_state(with_hack) == NES_STATE_OK && patch_count() == 1) << "9: loads with the hack off";
    play_frames(600);
    EXPECT_TRUE(patch_count() == 0 && !patch_pending() && running()) << "10: unpatched again";
    bytes unpatched = save_state();
    hack(1);
    play_frames(600);
    EXPECT_TRUE(patch_count() == 1 && !patch_pending()) << "11: the hack came back while the game ran";
    EXPECT_TRUE(load_state(unpatched) == NES_STATE_OK && patch_count() == 0 && patch_pending())
        << "12: on its way back in";
    play_frames(600);
    EXPECT_TRUE(patch_count() == 1 && !patch_pending() && running()) << "13: the hack takes over again";
    EXPECT_TRUE(load_state(save_state()) == NES_STATE_OK && !patch_pending()) << "14: a state under its own set";
    hack(0);
    play_frames(600);
    EXPECT_TRUE(patch_count() == 0 && !patch_pending()) << "15: the hack went out again";
    nes_reset();
    play_frames(900);
    hack(1);
    play_frames(600);
    EXPECT_TRUE(patch_needs_restart() && patch_count() == 0 && running()) << "16: waits for a restart again";
    EXPECT_TRUE(reset() && patch_count() == 1 && !patch_pending()) << "17: the next reset puts it in";
    play_frames(2500);
    EXPECT_TRUE(running()) << "18: the game runs under it";
}

}  // namespace
