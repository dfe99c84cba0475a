// The menu's patch list: the built-in patches as rows the player switches On
// and Off, the selection remembered in the settings (`config.patches`), the order
// in which the engine applies them, Compare (F9), announcements of finished
// switches, the achievement gate, and loading a save state made under another
// patch set.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/sys.h"
#include "frontend/ui.h"
#include "patch/hacks.h"

constexpr int PATCH_ENTRIES_MAX = 32;
constexpr int PATCH_ITEMS_MAX = 41;
static_assert(PATCH_ITEMS_MAX <= UI_MAX_ROWS, "the menu draws every row of the Patches tab");

struct patch_entry {
    char label[200];           // "title by author"
    char key[176];             // "builtin:" + the table key, as the settings remember it
    const builtin_hack *hack;
    int on;                    // the menu row changes it directly
    int kind;                  // 4 whole-game hack, 1-3 small hacks
    int contained_in;          // the whole-game entry that already holds this small hack, -1 none
};

extern patch_entry patch_entries[PATCH_ENTRIES_MAX];
extern int n_patch_entries;
// 1 while the chosen patches are shown, 0 while Compare shows the original game.
extern int patches_shown;
// Set by state_load_across: 1 when the loaded state's patches stay in force.
extern int state_kept_its_patches;
// The rows of the Patches tab, rebuilt by refresh_patch_items.
extern ui_item patch_items[PATCH_ITEMS_MAX];
extern int n_patch_items;

// What the list needs from the shell, set by it at start-up. Null fields are
// taken as "no valid ROM", "not started" and "nothing to call".
struct patch_list_services {
    const int *rom_ok;        // 1 while a ROM that passed the checks is loaded
    int *game_started;        // the game was started since the ROM was loaded
    ui_tab *tab;              // the Patches tab: gets the rows at every refresh
    void (*ach_load_game)(const char *path, const char *title);
    void (*ach_unload_game)();
};
extern patch_list_services patch_list_shell;

// Lists the built-in patches, each on when the settings name it, and shows
// them (Compare is over). After every ROM load that passed the checks.
void scan_patches();
// Whether key is one of the "|"-separated items of the `patches` setting.
int in_patch_list(const char *key);
// Remembers the selection in the setting and hands it to the engine: now = 1
// puts it in place at once (ROM load, state loading); 0 leaves it to the live
// switch, or powers the game on with it while the launcher shows.
void apply_patches(int now);
void refresh_patch_items();
// Once per played frame: announcements of finished and waiting switches.
void poll_patch_switch();
// F9: the original game for now, and back.
void compare_patches();
// Keeps achievements away from a patched game.
void patches_and_achievements();
// The answer to a dropped or chosen ".ips" file: the patches are built in.
int add_patch_file(const char *path);
int ends_with_ips(const char *name);

// Loads a state saved under another patch set: puts the image it was saved
// with in place, loads it, and then lets the player's selection switch in at
// the next safe point or, when that needs a power-on, keeps the state's
// patches as the selection. NES_STATE_OTHER_PATCHES when no selection
// reproduces the state's patch set; else the load's result. On failure the
// image that ran before is in place again and the player's selection waits
// for a safe point.
nes_state_result state_load_across(const uint8_t *image, size_t size);
