// The window and its display modes: its creation with the renderer, the size
// rule, the list of resolutions the menu offers, switching between windowed,
// fullscreen and exclusive fullscreen, the fullscreen toggle and the
// "--list-modes" listing. The rules are pure functions; the SDL calls sit in
// the few functions that need them.
#pragma once
#include <cstdio>

#include "frontend/ui.h"

// The window's title, at its creation and after every ROM load.
constexpr const char *DISPLAY_WINDOW_TITLE = "Sorimane (native port)";

// The smallest window: the smallest 1x picture (square pixels, overscan
// cropped), which is the smallest size the menu is laid out for.
constexpr int DISPLAY_MIN_W = UI_MIN_W;
constexpr int DISPLAY_MIN_H = UI_MIN_H;

constexpr int RES_MAX = 40;
constexpr int RES_NAME_SIZE = 28;

struct res_size {
    int w, h;
};

// The menu's resolution choices: entry 0 is always {0, 0}, "auto".
struct res_list_record {
    res_size list[RES_MAX];
    char names[RES_MAX][RES_NAME_SIZE];
    const char *name_ptrs[RES_MAX]; // the names as the menu's choice row takes them
    int n;
};

extern res_list_record display_res;

// Creates the window for the settings, with its icon, and its renderer,
// accelerated with render targets where it can be (start-up). On failure
// shows the error in a message box and returns 0.
int display_create_window();

// The launcher picture behind the menu, from the program's folder, when there
// is one.
void display_load_launcher_picture();

// The window size for the current settings.
void window_size_for_config(int *w, int *h);

// Appends one size; ignores sizes of 0 or less, sizes already listed and
// anything beyond the 40th entry.
void add_res(res_list_record *r, int w, int h);

// Builds the list from a display's modes and desktop mode (0 x 0 when unknown)
// and the stored choice; returns the index of the stored choice (0 when auto).
// The stored choice is listed first, so it keeps its place on a display with
// many modes.
int res_list_build(res_list_record *r, const res_size *modes, int n_modes, res_size desktop,
                   int stored_w, int stored_h);

// The same for SDL's display `display`; sets the `res_idx` setting.
void build_res_list(int display);

// Applies every picture and display setting and saves the settings.
void apply_graphics();
// The capture for the textures follows the `textures` setting, and the
// textures are set up when they are on but not ready (a valid ROM loaded).
void apply_textures_setting();

// Windowed <-> fullscreen (exclusive goes to windowed).
void toggle_fullscreen();

// One display as the mode listing prints it.
struct display_modes {
    const char *name;
    int desktop_known;
    int desktop_w, desktop_h, desktop_hz;
    const int (*modes)[3]; // w, h, refresh rate, in SDL's order
    int n_modes;
};

// Writes the listing of n displays to f, numbering them from first_index.
void list_modes_write(FILE *f, int first_index, const display_modes *displays, int n);

// 1 when the line has the form of a mode listing's first line.
bool list_modes_first_line(const char *line);

// "--list-modes": every display's modes into the file at path, or to standard
// output when path is null or the file cannot be written; an existing file
// only when it is an earlier mode listing (`listing_write`). Returns the exit
// code.
int list_modes(const char *path);
