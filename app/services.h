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
    int (*patch_board_changed)(); // the running board differs from the dump's (null: unchanged)
    int (*state_patch_selftest)(const char *state_path, int pairs); // "--state-patch-test"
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

// The picture enhancements: the wide picture, the Glazefold textures and the
// title logo swap, as the colour conversion, the ROM load and the power-on
// call them. A null entry stands for an enhancement that is not built in: no
// Glazefold textures, no title swap, and a wide picture that shows only the
// console picture with black around it (as when no map is decoded).
struct enhance_services {
    // Composes a w x h rectangle of the wide picture at buffer position (x0, y0);
    // the planes may be null. Returns 1 when the map around the screen is known.
    int (*widescreen_render_hd)(uint8_t *fb_out, uint8_t *mask_out, uint32_t *hbg_out,
                                uint32_t *hspr_out, int x0, int y0, int w, int h);
    // Width of the wide picture to show for a display aspect.
    int (*widescreen_visible_width)(int lines, double pixel_aspect, double display_aspect);
    int (*remaster_ready)();
    // Makes the textures not ready (a ROM load), so they are set up again.
    void (*remaster_forget)();
    // Starts the textures with a tile pack path, or null for none.
    unsigned (*remaster_init)(const char *pack_path);
    void (*remaster_frame)(uint32_t *out, int out_stride, const uint8_t *idx, const uint32_t *hbg,
                           const uint32_t *hspr, int in_stride, const uint8_t *line_mask, int w, int h);
    int (*title_available)();
    int (*title_scene)();
    void (*title_draw)(int mode);
    void (*title_undo)();
    void (*enhance_forget)(); // the wide picture's map cache, on ROM load and power-on
};

struct shell_services {
    patch_services patch;
    ach_services ach;
    update_services update;
    enhance_services enhance;
};

// Defined with the shell's record (app/shell.cpp); filled by services_install.
extern shell_services services;

// Puts every service and hook that is built into this program in place: the
// tables above, the patch list's view of the shell and the overlay's toast.
// Defined in app/services.cpp, the one file that wires the program.
void services_install();
