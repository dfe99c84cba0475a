// The menu's patch list over the built-in patches, its rows and texts, the
// announcements of switches, the achievement gate and loading states across
// patch sets.
#include "patch/patch_list.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "app/config.h"
#include "app/controls.h"
#include "app/menu.h"
#include "app/osd.h"
#include "app/shell.h"
#include "core/sys.h"
#include "frontend/filedialog.h"
#include "patch/patch.h"

patch_entry patch_entries[PATCH_ENTRIES_MAX];
int n_patch_entries;
int patches_shown = 1;
int state_kept_its_patches;
ui_item patch_items[PATCH_ITEMS_MAX];
int n_patch_items;
patch_list_services patch_list_shell;

namespace {

constexpr int ERRORS_SIZE = 500;
constexpr int SEARCH_ENTRIES = 10;  // entries the state search switches; the rest stay off

const char *on_off_names[] = {"Off", "On"};

struct list_state {
    int announce;                 // the next finished switch is announced (Compare)
    char errors[ERRORS_SIZE];     // the engine's error lines
    int gate;                     // patched at the last gate call; -1 before the first
    uint32_t seen_generation;     // the engine's generation at the last poll
    int waiting;                  // frames polled since then with a switch waiting
};

list_state L = {0, "", -1, 0, 0};

int rom_ok() { return patch_list_shell.rom_ok && *patch_list_shell.rom_ok; }
int game_started() { return patch_list_shell.game_started && *patch_list_shell.game_started; }

// The `patches` setting from the entries that are on, in list order.
void rebuild_setting() {
    config.patches[0] = 0;
    size_t len = 0;
    for (int i = 0; i < n_patch_entries; i++) {
        if (!patch_entries[i].on || len + 1 >= sizeof config.patches) continue;
        snprintf(config.patches + len, sizeof config.patches - len, "%s%.175s", len ? "|" : "", patch_entries[i].key);
        len = strlen(config.patches);
    }
}

patch_src source_of(const patch_entry &e) { return {e.hack->title, e.hack->data, e.hack->size}; }

// A small hack that an active whole-game hack also writes is not applied twice.
void find_contained() {
    for (int i = 0; i < n_patch_entries; i++) {
        patch_entry &e = patch_entries[i];
        e.contained_in = -1;
        if (!e.on || e.kind < 1 || e.kind > 3) continue;
        patch_src small = source_of(e);
        for (int j = 0; j < n_patch_entries && e.contained_in < 0; j++) {
            const patch_entry &whole = patch_entries[j];
            if (!whole.on || whole.kind != 4) continue;
            patch_src big = source_of(whole);
            if (patch_overlap_src(&big, &small) > 0) e.contained_in = j;
        }
    }
}

// The patches handed to the engine: none while Compare shows the original
// game; else the entries that are on and not contained, whole-game hacks first.
int engine_list(patch_src *list) {
    int n = 0;
    if (!patches_shown) return 0;
    for (int kind : {4, 1, 2, 3})
        for (int i = 0; i < n_patch_entries; i++) {
            const patch_entry &e = patch_entries[i];
            if (e.on && e.contained_in < 0 && e.kind == kind) list[n++] = source_of(e);
        }
    return n;
}

// Rebuilds the setting and prepares the selection in the engine (with a
// valid ROM); nothing is switched.
void prepare_selection() {
    rebuild_setting();
    find_contained();
    if (!rom_ok()) return;
    patch_src list[PATCH_ENTRIES_MAX];
    int n = engine_list(list);
    patch_prepare_list(list, n, L.errors, sizeof L.errors);
}

int entries_on() {
    int n = 0;
    for (int i = 0; i < n_patch_entries; i++) n += patch_entries[i].on != 0;
    return n;
}

// The status paragraph of the Patches tab.
void status_text(char *out, size_t size) {
    int on = entries_on();
    if (n_patch_entries == 0) {
        snprintf(out, size, "No .ips files in the folder yet.");
    } else if (patch_needs_restart()) {
        snprintf(out, size,
                 "This hack runs the game on another cartridge board and sets itself up when the game starts: it "
                 "goes in when you reset the game (Play > Reset game) or start it next.");
    } else if (patch_pending()) {
        snprintf(out, size, "The switch happens as soon as the game runs and is not inside the code that changes.");
    } else if (!patches_shown && on > 0) {
        int n = on % 100;
        snprintf(out, size,
                 "Compare: showing the original game for now. %d patch%s set to On and come%s back with the row "
                 "above.",
                 n, n == 1 ? " is" : "es are", n == 1 ? "s" : "");
    } else if (patch_count() == 0) {
        snprintf(out, size, "No patch is on: this is the original game.");
    } else {
        int n = patch_count() % 100;
        snprintf(out, size,
                 "%d patch%s on: %ld bytes changed. Changed text shows the next time it is printed, graphics at "
                 "the next scene. RetroAchievements are off while a patch is on.",
                 n, n == 1 ? "" : "es", patch_bytes() % 10000000);
    }
    int contained = 0, last_whole = -1;
    for (int i = 0; i < n_patch_entries; i++)
        if (patch_entries[i].on && patch_entries[i].contained_in >= 0) {
            contained++;
            last_whole = patch_entries[i].contained_in;
        }
    size_t len = strlen(out);
    if (contained > 0 && len + 1 < size) {
        int c = contained % 100;
        snprintf(out + len, size - len, "\n%d of the small hacks %s already part of %.40s: not applied a second time.",
                 c, c == 1 ? "is" : "are", patch_entries[last_whole].hack->title);
    }
    len = strlen(out);
    if (L.errors[0] && len + 1 < size) snprintf(out + len, size - len, "\n%.150s", L.errors);
}

}  // namespace

void scan_patches() {
    file_dialog_patches = 0;
    patches_shown = 1;  // Compare ends with the game it was comparing
    n_patch_entries = 0;
    for (int i = 0; i < hacks_count() && n_patch_entries < PATCH_ENTRIES_MAX; i++) {
        const builtin_hack *h = hacks_get(i);
        patch_entry &e = patch_entries[n_patch_entries++];
        e = {};
        e.hack = h;
        e.kind = h->kind;
        e.contained_in = -1;
        snprintf(e.key, sizeof e.key, "builtin:%.160s", h->key);
        snprintf(e.label, sizeof e.label, "%.30s by %.20s", h->title, h->author);
        e.on = in_patch_list(e.key);
    }
}

int in_patch_list(const char *key) {
    size_t n = strlen(key);
    for (const char *item = config.patches; *item;) {
        const char *end = strchr(item, '|');
        size_t len = end ? (size_t)(end - item) : strlen(item);
        if (len == n && len > 0 && strncmp(item, key, n) == 0) return 1;
        if (!end) break;
        item = end + 1;
    }
    return 0;
}

void apply_patches(int now) {
    prepare_selection();
    if (rom_ok()) {
        if (now) {
            patch_switch(1);
        } else if (!game_started() && patch_pending()) {
            // The launcher shows: the game starts from power-on with the change.
            patch_switch(1);
            shell_power_on();
            patches_and_achievements();
        }
    }
    refresh_patch_items();
}

void refresh_patch_items() {
    int n = 0;
    auto row = [&]() -> ui_item & {
        patch_items[n] = {};
        return patch_items[n++];
    };
    ui_item &intro = row();
    intro.label = "";
    intro.kind = UI_INFO;
    snprintf(intro.text, sizeof intro.text,
             "ROM hacks by their authors, built into the program. Each is applied to your ROM in memory (the file "
             "stays as it is) and can be switched On and Off while you play.");
    for (int i = 0; i < n_patch_entries; i++) {
        ui_item &choice = row();
        choice.label = patch_entries[i].label;
        choice.kind = UI_CHOICE;
        choice.id = ID_PATCH_ROW;
        choice.value = &patch_entries[i].on;
        choice.names = on_off_names;
        choice.nnames = 2;
    }
    ui_item &compare = row();
    compare.label = patches_shown ? "Compare: show the original game for now  (F9)"
                                  : "Compare: back to the game with patches  (F9)";
    compare.kind = UI_ACTION;
    compare.id = ID_COMPARE_PATCHES;
    ui_item &status = row();
    status.label = "";
    status.kind = UI_INFO;
    status_text(status.text, sizeof status.text);
    n_patch_items = n;
    if (ui_tab *tab = patch_list_shell.tab) {
        tab->items = patch_items;
        tab->count = n;
        if (tab->sel >= n) tab->sel = n - 1;
    }
}

void poll_patch_switch() {
    uint32_t generation = patch_generation();
    if (generation != L.seen_generation) {
        L.seen_generation = generation;
        L.waiting = 0;
        history_reset();
        patches_and_achievements();
        if (L.announce) {
            if (patch_count() > 0)
                osd("Patches on (%d)", patch_count());
            else
                osd("Patches off: the original game");
            L.announce = 0;
        }
        refresh_patch_items();
    } else if (patch_needs_restart()) {
        if (L.waiting < INT_MAX) L.waiting++;
        if (L.waiting == 1) osd("This hack starts with the game: Reset game (menu > Play) to switch");
    } else if (patch_pending()) {
        if (L.waiting < INT_MAX) L.waiting++;
        if (L.waiting == 120) osd("The patches switch as soon as the game leaves the code they change");
    }
}

void compare_patches() {
    if (entries_on() == 0) {
        osd("No patch is on (menu > Patches)");
        return;
    }
    L.announce = 1;
    patches_shown = !patches_shown;
    apply_patches(0);
}

void patches_and_achievements() {
    int patched = patch_count() > 0;
    if (patched == L.gate) return;
    L.gate = patched;
    if (patched) {
        if (patch_list_shell.ach_unload_game) patch_list_shell.ach_unload_game();
    } else if (rom_ok() && config.rom[0] && patch_list_shell.ach_load_game) {
        patch_list_shell.ach_load_game(config.rom, "Halvreth");
    }
}

int add_patch_file(const char *) {
    osd("This program has its patches built in (menu > Patches)");
    return 0;
}

int ends_with_ips(const char *name) {
    size_t n = name ? strlen(name) : 0;
    if (n <= 4 || name[n - 4] != '.') return 0;
    return tolower((unsigned char)name[n - 3]) == 'i' && tolower((unsigned char)name[n - 2]) == 'p' &&
           tolower((unsigned char)name[n - 1]) == 's';
}

// ---- states across patch sets ---------------------------------------------------

namespace {

// After a failed search or load: the image that ran before the call goes back
// in place exactly (so the machine, which was not restored, runs the code it
// ran), and the player's selection waits for a safe point like any change.
void put_back_after_failure() {
    patch_put_back();
    prepare_selection();
    refresh_patch_items();
}

}  // namespace

nes_state_result state_load_across(const uint8_t *image, size_t size) {
    uint32_t wanted;
    if (!nes_state_image(image, size, &wanted)) return NES_STATE_BAD_IMAGE;
    int before[PATCH_ENTRIES_MAX];
    for (int i = 0; i < n_patch_entries; i++) before[i] = patch_entries[i].on;
    int shown_before = patches_shown;
    patch_keep();

    // Selections of the first entries in counting order, the unpatched game first.
    patches_shown = 1;
    int m = n_patch_entries < SEARCH_ENTRIES ? n_patch_entries : SEARCH_ENTRIES;
    int match = -1;
    for (int i = 0; i < (1 << m) && match < 0; i++) {
        for (int j = 0; j < n_patch_entries; j++) patch_entries[j].on = j < m && (i >> j & 1);
        apply_patches(1);
        if (patch_signature() == wanted) match = i;
    }
    for (int i = 0; i < n_patch_entries; i++) patch_entries[i].on = before[i];
    patches_shown = shown_before;
    state_kept_its_patches = 0;
    if (match < 0) {
        put_back_after_failure();
        return NES_STATE_OTHER_PATCHES;
    }
    nes_state_result loaded = nes_state_load(image, size);
    if (loaded != NES_STATE_OK) {
        put_back_after_failure();
        return loaded;
    }
    if (patch_list_shell.game_started) *patch_list_shell.game_started = 1;
    apply_patches(0);
    if (!patch_needs_restart()) return NES_STATE_OK;

    // The player's selection needs a power-on: the state's patches stay.
    for (int j = 0; j < n_patch_entries; j++) patch_entries[j].on = j < m && (match >> j & 1);
    patches_shown = 1;
    apply_patches(0);
    state_kept_its_patches = 1;
    return NES_STATE_OK;
}
