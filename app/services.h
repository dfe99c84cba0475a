// The services the shell calls but does not own: live patches, achievements,
// the updater and the picture enhancements. Each entry points at the service's
// function when it is built in; a null entry is a service that is not there,
// which does nothing and returns 0 (svc_call in app/shell.h). Tests put
// counting fakes in place.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/sys.h"
#include "online/update.h"

struct patch_services {
    void (*patch_live)(int on);
    void (*poll_patch_switch)();
    int (*patch_pending)();
    void (*patch_switch)(int now);
    unsigned (*patch_generation)();
    void (*patches_and_achievements)();
    void (*refresh_patch_items)();
    void (*compare_patches)();
    void (*patch_reset)();
    void (*scan_patches)();
    void (*apply_patches)(int at_load);
    int (*patch_count)();
    int (*ends_with_ips)(const char *name);
    int (*add_patch_file)(const char *path);
    nes_state_result (*state_load_across)(const uint8_t *buf, size_t size);
    int (*state_kept_its_patches)();
    void (*patch_row_changed)(); // a patch row of the menu changed: show and apply the list
};

struct ach_services {
    void (*ach_init)(const char *data_dir);
    void (*ach_shutdown)();
    void (*ach_set_hardcore)(int on);
    int (*ach_hardcore)();
    void (*ach_pump)();
    void (*ach_frame)();
    void (*ach_reset)();
    int (*ach_take_reset_request)();
    void (*ach_load_game)(const char *path, const char *name);
    void (*ach_unload_game)();
    int (*ach_logged_in)();
    int (*ach_token_saved)();
    const char *(*ach_username)();
    const char *(*ach_status)();
    int (*ach_game_progress)(int *unlocked, int *total, int *points);
    void (*ach_login)(const char *user, const char *password);
    void (*ach_logout)();
};

// The updater's status as the menu shows it.
struct update_status {
    int state;            // UPDATE_* (online/update.h)
    int can_install;      // the newer release can be installed here
    char version[64];     // the offered version
    char page[512];       // the release's web page
    char message[400];    // the sentence under the button
};

struct update_services {
    void (*update_set_touch)(int on);
    int (*update_selftest)(const char *version, const char *const *args);
    int (*update_poll)(update_status *out); // copies the status; 0 when there is none
    void (*update_check)();
    void (*update_install)();
    void (*update_shutdown)(); // lets an install that reached the file swap finish
    int (*update_restart)(const char *const *argv);
    const char *(*update_version)();
    const char *(*update_edition)();
    int (*update_page_allowed)(const char *url); // 1 when the page may be opened
};

struct enhance_services {
    void (*enhance_forget)(); // the wide picture's map cache, on ROM load and power-on
};

struct shell_services {
    patch_services patch;
    ach_services ach;
    update_services update;
    enhance_services enhance;
};

extern shell_services services;

// Puts every service that is built into this program in place.
void services_install();
