// The menu's patch list: the remembered selection, small hacks inside the
// whole-game hack, the order of application, the launcher rule, the rows and
// status texts, Compare, announcements, the achievement gate and dropped
// ".ips" files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/controls.h"
#include "app/osd.h"
#include "app/rom.h"
#include "app/services.h"
#include "app/shell.h"
#include "frontend/filedialog.h"
#include "frontend/rewind.h"
#include "patch_kit.h"

using namespace patch_kit;

namespace {

const char *const ALL = "builtin:boardswap|builtin:block|builtin:routine|builtin:onebyte";

std::string status_row() { return patch_items[n_patch_items - 1].text; }

// Polls once and returns the message it showed ("" for none).
std::string poll_message() {
    osd_text[0] = 0;
    poll_patch_switch();
    return osd_text;
}

TEST(PatchList, RemembersTheSelectionInTheSettings) {
    file_dialog_patches = 1;
    load_cart("builtin:boardswap|builtin:nosuch|builtin:onebyte");
    EXPECT_EQ(file_dialog_patches, 0);
    ASSERT_EQ(n_patch_entries, 4);
    EXPECT_STREQ(patch_entries[0].key, "builtin:boardswap");
    EXPECT_STREQ(patch_entries[0].label, "Board Swap by Halvreth tests");
    EXPECT_EQ(patch_entries[0].kind, 4);
    int on[4];
    for (int i = 0; i < 4; i++) on[i] = patch_entries[i].on;
    EXPECT_EQ(on[0], 1);
    EXPECT_EQ(on[1], 0);
    EXPECT_EQ(on[2], 0);
    EXPECT_EQ(on[3], 1);
    // Rebuilt in list order; the unknown key is dropped.
    EXPECT_STREQ(config.patches, "builtin:boardswap|builtin:onebyte");

    snprintf(config.patches, sizeof config.patches, "builtin:board|xbuiltin:block|builtin:routine|");
    EXPECT_EQ(in_patch_list("builtin:boardswap"), 0);
    EXPECT_EQ(in_patch_list("builtin:block"), 0);
    EXPECT_EQ(in_patch_list("builtin:routine"), 1);
    EXPECT_EQ(in_patch_list(""), 0);
    config.patches[0] = 0;
    EXPECT_EQ(in_patch_list("builtin:routine"), 0);
}

TEST(PatchList, SmallHacksInsideTheWholeGameHackAreNotAppliedTwice) {
    load_cart("builtin:boardswap|builtin:onebyte");
    EXPECT_EQ(patch_entries[3].contained_in, 0);
    EXPECT_EQ(patch_entries[1].contained_in, -1);
    EXPECT_EQ(patch_count(), 1);
    EXPECT_EQ(cart.mapper_id, BOARD_MMC3);
    std::string tail = "\n1 of the small hacks is already part of Board Swap: not applied a second time.";
    std::string text = status_row();
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    load_cart(ALL);
    EXPECT_EQ(patch_count(), 1);
    text = status_row();
    EXPECT_NE(text.find("\n3 of the small hacks are already part of Board Swap"), std::string::npos) << text;

    // Without the whole-game hack the small ones apply, each once.
    load_cart("builtin:block|builtin:onebyte");
    EXPECT_EQ(patch_count(), 2);
    EXPECT_EQ(patch_entries[3].contained_in, -1);
}

// Whole-game hacks first, then kinds 1, 2 and 3, whatever the list order:
// the error lines of failing patches come in the order they were applied.
TEST(PatchList, AppliesWholeGameHacksFirstThenByKind) {
    load_cart("");
    static const uint8_t bad[8] = {'P', 'A', 'T', 'C', 'X', 'E', 'O', 'F'};
    static const builtin_hack hacks[4] = {
        {"two", "Kind Two", "1", "a", "2025", "", 2, bad, 8}, {"four", "Kind Four", "1", "a", "2025", "", 4, bad, 8},
        {"one", "Kind One", "1", "a", "2025", "", 1, bad, 8}, {"three", "Kind Three", "1", "a", "2025", "", 3, bad, 8}};
    n_patch_entries = 4;
    for (int i = 0; i < 4; i++) {
        patch_entries[i] = {};
        patch_entries[i].hack = &hacks[i];
        patch_entries[i].kind = hacks[i].kind;
        patch_entries[i].on = 1;
        snprintf(patch_entries[i].key, sizeof patch_entries[i].key, "builtin:%s", hacks[i].key);
    }
    apply_patches(1);
    EXPECT_STREQ(config.patches, "builtin:two|builtin:four|builtin:one|builtin:three");
    std::string errors = "\nKind Four: not an IPS patch\nKind One: not an IPS patch\nKind Two: not an IPS patch\n"
                         "Kind Three: not an IPS patch";
    std::string text = status_row();
    ASSERT_GE(text.size(), errors.size());
    EXPECT_EQ(text.substr(text.size() - errors.size()), errors);

    // Compare hands the engine nothing: no error lines.
    patches_shown = 0;
    apply_patches(1);
    EXPECT_EQ(status_row().find("not an IPS patch"), std::string::npos);
    patches_shown = 1;
}

// The frame counts at which the picture enhancements were told to forget
// what they knew of the machine.
std::vector<uint64_t> forgets;

TEST(PatchList, TheLauncherPowersOnWithAChangeAndAGameInPlayWaits) {
    load_cart("");
    play_frames(30);
    forgets.clear();
    services.enhance.enhance_forget = [] { forgets.push_back(ppu.frame_count); };
    set_on("onebyte", 1);
    EXPECT_EQ(patch_pending(), 0);
    EXPECT_EQ(patch_count(), 1);
    EXPECT_EQ(ppu.frame_count, 0u);  // powered on again
    // A fresh machine: the wide picture's map of the unpatched game is gone.
    EXPECT_EQ(forgets, std::vector<uint64_t>{0});

    shell_hooks::game_started = 1;
    play_frames(30);
    forgets.clear();
    set_on("block", 1);
    EXPECT_EQ(patch_pending(), 1);
    EXPECT_EQ(patch_count(), 1);
    EXPECT_GT(ppu.frame_count, 0u);
    EXPECT_TRUE(forgets.empty());  // the running game keeps its machine
    services.enhance.enhance_forget = nullptr;
    EXPECT_EQ(status_row(), "The switch happens as soon as the game runs and is not inside the code that changes.");
    play_until_switched();
    EXPECT_EQ(patch_count(), 2);
}

TEST(PatchList, RowsOfThePatchesTab) {
    load_cart("builtin:routine");
    shell_hooks::tab.sel = 40;
    refresh_patch_items();
    ASSERT_EQ(n_patch_items, 7);
    EXPECT_EQ(shell_hooks::tab.items, patch_items);
    EXPECT_EQ(shell_hooks::tab.count, 7);
    EXPECT_EQ(shell_hooks::tab.sel, 6);
    EXPECT_EQ(patch_items[0].kind, UI_INFO);
    EXPECT_STREQ(patch_items[0].label, "");
    EXPECT_STREQ(patch_items[0].text,
                 "ROM hacks by their authors, built into the program. Each is applied to your ROM in memory (the file "
                 "stays as it is) and can be switched On and Off while you play.");
    for (int i = 0; i < 4; i++) {
        const ui_item &row = patch_items[1 + i];
        EXPECT_EQ(row.kind, UI_CHOICE);
        EXPECT_EQ(row.id, 25);
        EXPECT_EQ(row.value, &patch_entries[i].on);
        EXPECT_EQ(row.label, patch_entries[i].label);
        ASSERT_EQ(row.nnames, 2);
        EXPECT_STREQ(row.names[0], "Off");
        EXPECT_STREQ(row.names[1], "On");
    }
    EXPECT_EQ(patch_items[5].kind, UI_ACTION);
    EXPECT_EQ(patch_items[5].id, 22);
    EXPECT_STREQ(patch_items[5].label, "Compare: show the original game for now  (F9)");
    EXPECT_EQ(patch_items[6].kind, UI_INFO);

    shell_hooks::game_started = 1;
    compare_patches();
    EXPECT_STREQ(patch_items[5].label, "Compare: back to the game with patches  (F9)");
}

TEST(PatchList, StatusTexts) {
    load_cart("");
    EXPECT_EQ(status_row(), "No patch is on: this is the original game.");

    load_cart("builtin:block");
    char patched[400];
    snprintf(patched, sizeof patched,
             "1 patch on: %ld bytes changed. Changed text shows the next time it is printed, graphics at the next "
             "scene. RetroAchievements are off while a patch is on.",
             patch_bytes());
    EXPECT_GT(patch_bytes(), 0);
    EXPECT_EQ(status_row(), patched);

    load_cart("builtin:block|builtin:routine");
    EXPECT_EQ(status_row().substr(0, 14), "2 patches on: ");

    shell_hooks::game_started = 1;
    compare_patches();
    play_until_switched();
    EXPECT_EQ(status_row(), "Compare: showing the original game for now. 2 patches are set to On and come back with "
                            "the row above.");
    set_on("routine", 0);  // a row change shows the patches again
    EXPECT_EQ(patches_shown, 1);
    compare_patches();
    play_until_switched();
    EXPECT_EQ(status_row(),
              "Compare: showing the original game for now. 1 patch is set to On and comes back with the row above.");

    set_on("boardswap", 1);
    EXPECT_EQ(status_row(),
              "This hack runs the game on another cartridge board and sets itself up when the game starts: it goes "
              "in when you reset the game (Play > Reset game) or start it next.\n1 of the small hacks is already "
              "part of Board Swap: not applied a second time.");

    n_patch_entries = 0;
    refresh_patch_items();
    EXPECT_EQ(status_row(), "No .ips files in the folder yet.");
}

TEST(PatchList, CompareShowsTheOriginalAndBackAnnouncingEachSwitch) {
    load_cart("builtin:onebyte");
    shell_hooks::game_started = 1;
    poll_message();
    play_frames(20);
    uint32_t generation = patch_generation();
    compare_patches();
    EXPECT_EQ(patches_shown, 0);
    EXPECT_STREQ(config.patches, "builtin:onebyte");  // the selection stays
    EXPECT_EQ(patch_entries[3].on, 1);
    std::vector<std::string> shown;
    for (int i = 0; i < 10; i++) {
        play_frames(1);
        if (osd_text[0]) shown.push_back(osd_text);
        osd_text[0] = 0;
    }
    EXPECT_EQ(shown, std::vector<std::string>{"Patches off: the original game"});
    EXPECT_GT(patch_generation(), generation);
    EXPECT_EQ(patch_count(), 0);

    compare_patches();
    play_until_switched();
    EXPECT_EQ(std::string(osd_text), "Patches on (1)");

    // A switch made by a row is not announced.
    set_on("block", 1);
    play_until_switched();
    EXPECT_EQ(patch_count(), 2);
    EXPECT_EQ(poll_message(), "");
}

// A ROM loaded while Compare shows the original game (a ROM dropped on the
// window) comes up with the chosen patches in place and is powered on with
// them, like any load with patches on.
TEST(PatchList, ARomLoadEndsCompare) {
    test_dir dir;
    snprintf(shell.data_dir, sizeof shell.data_dir, "%s/", dir.path.c_str());
    ASSERT_EQ(config_set_data_dir(shell.data_dir), 1);
    config.textures = 0;
    services.patch.patch_reset = patch_reset;
    services.patch.scan_patches = scan_patches;
    services.patch.apply_patches = apply_patches;
    services.patch.patch_count = patch_count;
    load_cart("builtin:onebyte");
    // The shell's own records behind the list, as the program wires them.
    patch_list_shell.rom_ok = &rom.ok;
    patch_list_shell.game_started = &shell.game_started;
    ASSERT_EQ(load_rom_file(cart_rom()), 1) << rom.status;
    shell.game_started = 1;
    play_frames(20);
    compare_patches();
    play_until_switched();
    ASSERT_EQ(patches_shown, 0);
    ASSERT_EQ(patch_count(), 0);
    play_frames(20);

    ASSERT_EQ(load_rom_file(cart_rom()), 1) << rom.status;
    EXPECT_EQ(patches_shown, 1);
    EXPECT_EQ(patch_count(), 1);
    EXPECT_EQ(patch_pending(), 0);
    EXPECT_EQ(ppu.frame_count, 0u);
    EXPECT_EQ(patch_boot_image(), patch_signature()) << "powered on with the patch in place";
    EXPECT_STREQ(patch_items[n_patch_items - 2].label, "Compare: show the original game for now  (F9)");

    services = shell_services{};
    shell = shell_record{};
    rom = rom_record{};
}

TEST(PatchList, CompareWithNothingOnChangesNothing) {
    load_cart("");
    shell_hooks::game_started = 1;
    uint32_t generation = patch_generation();
    compare_patches();
    EXPECT_STREQ(osd_text, "No patch is on (menu > Patches)");
    EXPECT_EQ(patches_shown, 1);
    EXPECT_EQ(patch_pending(), 0);
    EXPECT_EQ(patch_generation(), generation);
}

TEST(PatchList, WaitingSwitchesAreExplainedOnce) {
    // A board change in a game begun without it: at once, and only once.
    load_cart("");
    shell_hooks::game_started = 1;
    play_frames(5);
    set_on("boardswap", 1);
    EXPECT_EQ(poll_message(), "This hack starts with the game: Reset game (menu > Play) to switch");
    for (int i = 0; i < 300; i++) ASSERT_EQ(poll_message(), "") << i;

    // A pending switch: on the 120th frame spent waiting.
    load_cart("");
    shell_hooks::game_started = 1;
    poll_message();
    set_on("block", 1);
    for (int frame = 1; frame <= 200; frame++) {
        std::string said = poll_message();  // no frame runs, so the switch keeps waiting
        EXPECT_EQ(said, frame == 120 ? "The patches switch as soon as the game leaves the code they change" : "")
            << frame;
    }
}

TEST(PatchList, AFinishedSwitchClearsTheRewindHistoryAndTheChordRing) {
    load_cart("");
    shell_hooks::game_started = 1;
    ASSERT_EQ(rewind_init(NES_STATE_SIZE, 1 << 20), 1);
    poll_message();
    bytes image(NES_STATE_SIZE);
    for (int i = 0; i < 4; i++) {
        play();
        nes_state_save(image.data(), image.size());
        rewind_push(image.data());
    }
    ASSERT_GT(rewind_count(), 0);
    controls.chord_count = 4;
    set_on("onebyte", 1);
    play_until_switched();
    EXPECT_EQ(rewind_count(), 0);
    EXPECT_EQ(controls.chord_count, 0);
    rewind_shutdown();
}

TEST(PatchList, AchievementsOnlyForTheUnpatchedGame) {
    load_cart("");
    shell_hooks::game_started = 1;
    patches_and_achievements();  // whatever the gate saw before, it now knows the game is unpatched
    int loads = shell_hooks::ach_loads, unloads = shell_hooks::ach_unloads;
    patches_and_achievements();
    EXPECT_EQ(shell_hooks::ach_loads, loads);

    set_on("onebyte", 1);
    play_until_switched();
    EXPECT_EQ(shell_hooks::ach_unloads, unloads + 1);
    patches_and_achievements();
    EXPECT_EQ(shell_hooks::ach_unloads, unloads + 1);

    set_on("onebyte", 0);
    play_until_switched();
    EXPECT_EQ(shell_hooks::ach_loads, loads + 1);
    EXPECT_EQ(shell_hooks::ach_path, cart_rom());
    EXPECT_EQ(shell_hooks::ach_title, "Halvreth");

    // Without a valid ROM nothing is loaded, but the gate still takes note.
    set_on("onebyte", 1);
    play_until_switched();
    shell_hooks::rom_ok = 0;
    set_on("onebyte", 0);  // no valid ROM: nothing is prepared
    EXPECT_EQ(patch_pending(), 0);
    patch_prepare_list(nullptr, 0, nullptr, 0);
    play_until_switched();
    EXPECT_EQ(shell_hooks::ach_loads, loads + 1);
}

TEST(PatchList, IpsFilesAreAnsweredNotLoaded) {
    struct name_case {
        const char *name;
        int ips;
    };
    const name_case names[] = {{"hack.ips", 1}, {"HACK.IPS", 1}, {"dir/Hack.IpS", 1}, {"a.ips", 1},
                               {".ips", 0},     {"ips", 0},      {"hack.ipsx", 0},    {"hack_ips", 0},
                               {"hack.nes", 0}, {"", 0},         {nullptr, 0}};
    for (const name_case &c : names) EXPECT_EQ(ends_with_ips(c.name), c.ips) << (c.name ? c.name : "null");

    load_cart("builtin:block");
    std::string setting = config.patches;
    uint32_t generation = patch_generation();
    EXPECT_EQ(add_patch_file("/tmp/some.ips"), 0);
    EXPECT_STREQ(osd_text, "This program has its patches built in (menu > Patches)");
    EXPECT_EQ(config.patches, setting);
    EXPECT_EQ(patch_generation(), generation);
    EXPECT_EQ(patch_pending(), 0);
}

}  // namespace
