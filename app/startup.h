// Pieces of start-up that stand on their own: the check for a display, the
// choice of the data folder and its lock, the main loop's state buffers and
// the listing of the input devices.
#pragma once
#include <cstddef>
#include <cstdio>

#include "app/osd.h"

// The data folder: base_dir when a file can be created there (base_writable),
// else the preference folder (pref, which may be null), else base_dir.
// Writes it to out; returns 1 when it is base_dir.
int startup_choose_data_dir(const char *base_dir, int base_writable, const char *pref, char *out, size_t out_size);

// Whether a window would be seen: SDL falls back to its "offscreen" video
// driver, which draws nowhere, when no display can be reached ("dummy" and
// "evdev" draw nowhere either). 1 when SDL's chosen driver `driver` is such a
// one and the player asked for no driver (`asked`, SDL_VIDEODRIVER, null or
// empty): `out` gets the line for standard error, which says why from the
// displays that were named (DISPLAY and WAYLAND_DISPLAY, null or empty when
// unset). Else 0.
int startup_no_display(const char *driver, const char *asked, const char *x_display, const char *wayland, char *out,
                       size_t out_size);

// Start-up's folders: the program's folder (shell.base_dir, "./" when SDL
// knows none) and the data folder by the rule above (shell.data_dir), with
// SDL's preference folder as the other choice; the settings file goes there.
void startup_data_folder();

// The data folder's lock file, and how long start-up waits for another copy
// to let it go: the program started again after an update comes up while the
// one before it is still ending.
constexpr char DATA_LOCK_NAME[] = "brenn.lock";
constexpr int DATA_LOCK_WAIT_MS = 5000;

// What start-up's lock of the data folder came to.
enum data_lock_result : int {
    DATA_LOCK_IN_USE = 0, // another copy kept it for wait_ms: this copy ends
    DATA_LOCK_HELD = 1,   // this copy holds it
    DATA_LOCK_NONE = 2,   // it cannot be had at all: this copy runs on without it
};

// Takes the data folder's lock (shell.data_dir), held for the rest of the
// program's life, so that no two copies write over each other's settings,
// battery and save files; the lock file may be another user's (one that this
// user may only read). DATA_LOCK_IN_USE: the player's message goes to
// standard error and into message, for the screen. DATA_LOCK_NONE when the
// lock cannot be had at all (a link or a folder at the lock file's name, a
// file this user may not read, a file system without locks): a line on
// standard error says so and why, and so does the screen (the on-screen
// message, and data_lock_notice in the menu's status line for the whole run).
data_lock_result startup_lock_data_folder(int wait_ms, char *message, size_t size);
// Why this copy runs without the data folder's lock; empty while it holds it.
extern char data_lock_notice[OSD_TEXT_SIZE];
// Gives the lock back (for tests; the program keeps it to its end).
void startup_unlock_data_folder();

// The main loop's state buffers for state images of state_size bytes: the
// run-ahead buffer, the rewind buffer with a history ring of at least min_ring
// bytes, and the chord undo's ring. A buffer that cannot be had turns off the
// one feature it serves for this run, with one line on log naming it; the
// program runs on. alloc stands in for malloc (tests make it fail).
void startup_state_buffers(size_t state_size, size_t min_ring, void *(*alloc)(size_t), FILE *log);

// 1 when the line has the form of a device listing's first line.
bool list_controllers_first_line(const char *line);

// "--list-controllers": the input devices into the file at path, or standard
// output when there is none or it cannot be written; an existing file only
// when it is an earlier device listing (`listing_write`). Returns the exit code.
int list_controllers(const char *path);
