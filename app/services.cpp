// The services this module puts in place: the updater and the achievements
// (the program's entry adds the live patches and the picture enhancements).
#include "app/services.h"

#include <cstdio>

#include "app/osd.h"
#include "online/achievements.h"
#include "online/update.h"

shell_services services;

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

    if (services_test_setup) services_test_setup();
}
