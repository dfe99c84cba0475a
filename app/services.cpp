// The program's wiring: every service and hook that the shell, the patch list
// and the overlays call is put in place here, and only here. Linked into the
// programs (brenn and its fixture build) and their wiring tests, not into the
// shell's library, whose tests put fakes in the same tables.
#include "app/services.h"

#include <cstdio>

#include "app/convert.h"
#include "app/menu.h"
#include "app/osd.h"
#include "app/rom.h"
#include "app/shell.h"
#include "enhance/remaster.h"
#include "enhance/title.h"
#include "enhance/widescreen.h"
#include "online/achievements.h"
#include "online/update.h"
#include "patch/patch.h"
#include "patch/patch_list.h"
#include "patch/state_patch_selftest.h"

static int poll_update(update_status *out) {
    update_info info{};
    update_poll(&info);
    out->state = info.state;
    out->can_install = info.can_install;
    snprintf(out->version, sizeof out->version, "%s", info.version);
    snprintf(out->page, sizeof out->page, "%s", info.page_url);
    snprintf(out->message, sizeof out->message, "%s", info.message);
    return 1;
}

static void start_achievements(const char *data_dir) {
    if (ach_init(data_dir) != 0) printf("[ra] the achievements client could not start\n");
}

static int achievement_progress(int *unlocked, int *total, int *points) {
    uint32_t u = 0, t = 0, p = 0;
    int ok = ach_game_progress(&u, &t, &p);
    *unlocked = (int)u;
    *total = (int)t;
    *points = (int)p;
    return ok;
}

// The live patches and the menu's patch list.
static void install_patches() {
    patch_services &p = services.patch;
    p.patch_live = patch_live;
    p.poll_patch_switch = poll_patch_switch;
    p.patch_pending = patch_pending;
    p.patch_switch = [](int now) { patch_switch(now); };
    p.patch_generation = patch_generation;
    p.patches_and_achievements = patches_and_achievements;
    p.refresh_patch_items = refresh_patch_items;
    p.compare_patches = compare_patches;
    p.patch_reset = patch_reset;
    p.scan_patches = scan_patches;
    p.apply_patches = apply_patches;
    p.patch_count = patch_count;
    p.ends_with_ips = ends_with_ips;
    p.add_patch_file = add_patch_file;
    p.state_load_across = state_load_across;
    p.state_kept_its_patches = [] { return state_kept_its_patches; };
    p.patch_row_changed = [] {
        patches_shown = 1;
        apply_patches(0);
    };
    p.patch_board_changed = patch_board_changed;
    p.state_patch_selftest = state_patch_selftest;
    patch_list_shell.rom_ok = &rom.ok;
    patch_list_shell.game_started = &shell.game_started;
    patch_list_shell.tab = &menu.tabs[TAB_PATCHES];
    patch_list_shell.ach_load_game = services.ach.ach_load_game;
    patch_list_shell.ach_unload_game = services.ach.ach_unload_game;
}

// The picture enhancements, as the colour conversion, the ROM load and the
// power-on call them. The conversion's wide buffers hold the whole wide
// picture.
static_assert(WIDESCREEN_W == WIDE_W && WIDESCREEN_H == WIDE_H);
static void install_enhancements() {
    enhance_services &e = services.enhance;
    e.widescreen_render_hd = widescreen_render_hd;
    e.widescreen_visible_width = widescreen_visible_width;
    e.remaster_ready = remaster_ready;
    e.remaster_forget = remaster_forget;
    e.remaster_init = remaster_init;
    e.remaster_frame = remaster_frame;
    e.title_available = title_available;
    e.title_scene = title_scene;
    e.title_draw = title_draw;
    e.title_undo = title_undo;
    e.enhance_forget = widescreen_forget;
#ifdef HALVRETH_FIXTURE_TITLE_PRINTS
    // The fixture build plays the test cartridge, whose title screens carry
    // fingerprints of their own.
    title_set_prints(HALVRETH_FIXTURE_TITLE_PRINTS);
#endif
}

// Test variants of the program link a definition of this hook that points
// the services at loopback test servers; the program itself has none.
void services_test_setup() __attribute__((weak));

void services_install() {
    services = shell_services{};
    update_services &u = services.update;
    u.update_set_touch = update_set_touch;
    u.update_selftest = update_selftest;
    u.update_poll = poll_update;
    u.update_check = update_check;
    u.update_install = update_install;
    u.update_shutdown = update_shutdown;
    u.update_restart = update_restart;
    u.update_version = update_version;
    u.update_edition = update_edition;
    u.update_page_allowed = update_page_ok;

    ach_services &a = services.ach;
    a.ach_init = start_achievements;
    a.ach_shutdown = ach_shutdown;
    a.ach_set_hardcore = ach_set_hardcore;
    a.ach_hardcore = ach_hardcore;
    a.ach_pump = ach_pump;
    a.ach_frame = ach_frame;
    a.ach_reset = ach_reset;
    a.ach_take_reset_request = ach_take_reset_request;
    a.ach_load_game = ach_load_game;
    a.ach_unload_game = ach_unload_game;
    a.ach_logged_in = ach_logged_in;
    a.ach_token_saved = ach_token_saved;
    a.ach_username = ach_username;
    a.ach_status = ach_status;
    a.ach_game_progress = achievement_progress;
    a.ach_login = ach_login;
    a.ach_logout = ach_logout;
    osd_overlay.ach_toast = ach_toast;

    install_patches();
    install_enhancements();
    if (services_test_setup) services_test_setup();
}
