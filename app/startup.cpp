// The program and data folders, the state buffers and the input device listing.
#include "app/startup.h"

#include <SDL.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/config.h"
#include "app/controls.h"
#include "app/listing.h"
#include "app/osd.h"
#include "app/shell.h"
#include "core/cart.h"
#include "frontend/rewind.h"
#include "platform/plat_file.h"
#include "platform/plat_lock.h"

// Works out which folder the program writes to, guards it against a second copy, allocates the
// state buffers and prints the device listing. startup_data_folder fills shell.data_dir through
// startup_choose_data_dir and must run before startup_lock_data_folder, which builds the lock
// file's path from it. data_lock carries the held lock from there to startup_unlock_data_folder.
// The display check, the folder choice and the listing's first-line test work on their arguments
// alone.
int startup_choose_data_dir(const char *base_dir, int base_writable, const char *pref, char *out, size_t out_size) {
    if (base_writable) {
        snprintf(out, out_size, "%s", base_dir);
        return 1;
    }
    snprintf(out, out_size, "%s", pref && *pref ? pref : base_dir);
    return 0;
}

static bool named(const char *s) { return s && *s; }

int startup_no_display(const char *driver, const char *asked, const char *x_display, const char *wayland, char *out,
                       size_t out_size) {
    // Emptied first, so that every return of 0 leaves an empty line; out_size must be at least 1.
    out[0] = 0;
    if (named(asked) || !driver) return 0;
    if (strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0 && strcmp(driver, "evdev") != 0) return 0;
    // Each display name is cut to 100 bytes, so even the reason that names both stays under 300
    // bytes and fits.
    char why[400];
    if (named(x_display) && named(wayland))
        snprintf(why, sizeof why, "neither the X display %.100s (DISPLAY) nor the Wayland display %.100s "
                 "(WAYLAND_DISPLAY) could be reached", x_display, wayland);
    else if (named(x_display))
        snprintf(why, sizeof why, "the X display %.100s (DISPLAY) could not be reached", x_display);
    else if (named(wayland))
        snprintf(why, sizeof why, "the Wayland display %.100s (WAYLAND_DISPLAY) could not be reached", wayland);
    else
        snprintf(why, sizeof why, "there is no display (DISPLAY and WAYLAND_DISPLAY are not set)");
    snprintf(out, out_size, "no window could be opened: %s, and SDL's video driver \"%s\" would draw nowhere", why,
             driver);
    return 1;
}

void startup_data_folder() {
    char *base = SDL_GetBasePath();
    snprintf(shell.base_dir, sizeof shell.base_dir, "%s", base ? base : "./");
    SDL_free(base);
    int writable = plat_dir_writable(shell.base_dir);
    // SDL_GetPrefPath creates the folder it names, so it is asked only when the program's own
    // folder cannot be written.
    char *pref = writable ? nullptr : SDL_GetPrefPath("HalvrethPort", "Halvreth");
    startup_choose_data_dir(shell.base_dir, writable, pref, shell.data_dir, sizeof shell.data_dir);
    SDL_free(pref);
    config_set_data_dir(shell.data_dir);
}

// Negative while no lock is held, else the handle from plat_lock_file.
static int data_lock = -1;
char data_lock_notice[OSD_TEXT_SIZE];

// Why the lock file cannot be locked, in the player's words.
static const char *lock_refusal(int err) {
    switch (err) {
    case ELOOP: return "it is a symbolic link";
    case EISDIR: return "it is a folder";
    case EINVAL: return "it is not a regular file";
    default: return strerror(err);
    }
}

data_lock_result startup_lock_data_folder(int wait_ms, char *message, size_t size) {
    message[0] = 0;
    // A repeated call returns here, before the notice is touched and without locking a second
    // time.
    if (data_lock >= 0) return DATA_LOCK_HELD;
    data_lock_notice[0] = 0;
    // The size of DATA_LOCK_NAME counts its terminator, so the longest data_dir and the name fit
    // uncut.
    char path[SHELL_PATH_SIZE + sizeof DATA_LOCK_NAME];
    snprintf(path, sizeof path, "%s%s", shell.data_dir, DATA_LOCK_NAME);
    // The first try does not wait, so the waiting line is printed only when another copy really
    // holds the lock. An error such as EISDIR skips the wait, since time would not cure it. The
    // tests of errno further down see the value of whichever try came last.
    data_lock = plat_lock_file(path, 0);
    if (data_lock < 0 && errno == EWOULDBLOCK && wait_ms > 0) {
        printf("The data folder is in use by another copy of the program: waiting for it to end\n");
        // Flushed because the next call can block for up to wait_ms, and the player should see the
        // reason meanwhile.
        fflush(stdout);
        data_lock = plat_lock_file(path, wait_ms);
    }
    if (data_lock >= 0) return DATA_LOCK_HELD;
    if (errno == EWOULDBLOCK) {
        snprintf(message, size,
                 "Another copy of the program is running with this data folder (%s). This copy ends, so that "
                 "neither writes over the other's settings and saves.",
                 shell.data_dir);
        fprintf(stderr, "%s\n", message);
        return DATA_LOCK_IN_USE;
    }
    // The reason is taken before any printing, which may change errno.
    const char *why = lock_refusal(errno);
    fprintf(stderr, "could not lock %s (%s): another copy started on this data folder would not be noticed\n", path,
            why);
    snprintf(data_lock_notice, sizeof data_lock_notice,
             "A second copy on this data folder would not be noticed: %s cannot be locked (%.60s)", DATA_LOCK_NAME,
             why);
    osd("%s", data_lock_notice);
    return DATA_LOCK_NONE;
}

void startup_unlock_data_folder() {
    plat_unlock_dir(data_lock);
    // Without this reset the next startup_lock_data_folder would report a lock that is no longer
    // held.
    data_lock = -1;
}

void startup_state_buffers(size_t state_size, size_t min_ring, void *(*alloc)(size_t), FILE *log) {
    shell.rw_size = state_size;
    controls.chord_size = state_size;
    shell.runahead_state = (uint8_t *)alloc(state_size);
    if (!shell.runahead_state) fprintf(log, "run-ahead: out of memory, disabled\n");
    // The chord undo loads from its own ring; the rewind buffer only carries
    // the history's records, so without it the history is not started.
    controls.chord_states = (uint8_t *)alloc(state_size * CHORD_FRAMES);
    if (!controls.chord_states) fprintf(log, "chord undo: out of memory, disabled\n");
    shell.rw_state = (uint8_t *)alloc(state_size);
    // rewind_init is not called when rw_state is null. When it is rewind_init that fails, rw_state
    // stays allocated, so rewind_ok and not the pointer tells whether there is a history.
    shell.rewind_ok = shell.rw_state && rewind_init(state_size, min_ring);
    if (!shell.rewind_ok) fprintf(log, "rewind: out of memory, disabled\n");
}

// sscanf returns 1 as soon as the number is read, whatever follows, so end shows whether the rest
// matched: "2 input device(s)" sets it to 17, the line's length, while "2 input devices" leaves it
// at -1. The digit test refuses the leading blanks and signs that %d would accept. The line must
// come without its newline.
bool list_controllers_first_line(const char *line) {
    int n, end = -1;
    return line[0] >= '0' && line[0] <= '9' && sscanf(line, "%d input device(s)%n", &n, &end) == 1 && end > 0 &&
           line[end] == 0;
}

int list_controllers(const char *path) {
    char *text = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&text, &len);
    if (!out) return 1;
    int n = SDL_NumJoysticks();
    // SDL reports an error as a negative count; it is listed as no devices.
    if (n < 0) n = 0;
    fprintf(out, "%d input device(s)\n", n);
    for (int k = 0; k < n; k++) {
        const char *name = SDL_JoystickNameForIndex(k);
        bool mapped = SDL_IsGameController(k);
        fprintf(out, "  %d: %s  [%s]\n", k, name ? name : "",
                mapped ? "game controller mapping available" : "no mapping, generic joystick fallback");
        char *mapping = SDL_GameControllerMappingForDeviceIndex(k);
        if (mapping) {
            fprintf(out, "     %s\n", mapping);
            SDL_free(mapping);
        }
    }
    // Closing the stream brings text and len up to date, so it comes before they are read; text
    // stays the caller's to free.
    fclose(out);
    int code = listing_write("--list-controllers", path, text, len, list_controllers_first_line, false);
    free(text);
    return code;
}
