// The player's settings: the process-wide record `config` and the settings file
// "brenn.ini" in the data folder that stores it.
#pragma once
#include <cstdint>

#include "core/buttons.h"

constexpr int CONFIG_ACTIONS = 10; // a b select start up down left right rewind fast_forward
constexpr int CONFIG_ROM_SIZE = 2048;
constexpr int CONFIG_PATCHES_SIZE = 1024;
constexpr int CONFIG_PATH_SIZE = 4096;

// The values of the picture and display choices.
enum display_mode_id : int32_t { DISPLAY_WINDOWED = 0, DISPLAY_FULLSCREEN = 1, DISPLAY_EXCLUSIVE = 2 };
enum scaling_id : int32_t { SCALING_INTEGER = 0, SCALING_FIT = 1, SCALING_STRETCH = 2 };
enum aspect_id : int32_t { ASPECT_SQUARE = 0, ASPECT_4_3 = 1, ASPECT_16_9 = 2, ASPECT_16_10 = 3 };
enum filter_id : int32_t { FILTER_NEAREST = 0, FILTER_LINEAR = 1, FILTER_SHARP = 2 };
enum shader_id : int32_t { SHADER_OFF = 0, SHADER_SCANLINES = 1, SHADER_CRT = 2, SHADER_CRT_CURVED = 3, SHADER_GLOW = 4 };

// The shape (width / height) the picture is shown at for an aspect choice;
// square pixels keep the console's 256 columns over `lines` lines.
double config_aspect_ratio(int32_t aspect, int lines);

struct app_config {
    key_code keys[CONFIG_ACTIONS]; // SDL keycode per action
    pad_code pads[CONFIG_ACTIONS]; // controller input per action, -1 none
    int32_t window_size;          // windowed size factor 1-6
    int32_t display_mode;         // 0 windowed, 1 fullscreen, 2 fullscreen exclusive
    int32_t res_idx;              // index into the resolution list; not stored in the file
    int32_t res_w, res_h;         // chosen resolution; 0 x 0 = auto
    int32_t scaling;              // 0 integer, 1 fit, 2 stretch
    int32_t aspect;               // 0 square pixels, 1 4:3, 2 16:9, 3 16:10
    int32_t title_sorimane;       // title logo: 1 the Sorimane logo, 0 the Halvreth plaque
    int32_t textures;             // 0 original, 1 Glazefold
    int32_t filter;               // 0 nearest, 1 linear, 2 sharp
    int32_t shader;               // 0 off, 1 scanlines, 2 CRT, 3 CRT curved, 4 glow
    int32_t shader_strength;      // 0 light, 1 medium, 2 strong
    int32_t overscan;             // crop 8 lines at top and bottom
    int32_t no_sprite_limit;      // draw every sprite of a line
    int32_t volume;               // percent 0-100
    int32_t low_latency;          // frame delay locked to the display
    int32_t runahead;             // frames of run-ahead 0-3
    int32_t audio_latency;        // 0 low, 1 normal, 2 safe
    int32_t rewind_enabled;       // keep a rewind history
    int32_t state_slot;           // save-state slot 1-9
    int32_t ra_hardcore;          // achievements hardcore mode
    char rom[CONFIG_ROM_SIZE];         // full path of the last ROM
    char patches[CONFIG_PATCHES_SIZE]; // keys of the patches that are on, separated by "|"
};

extern app_config config;
extern int32_t config_window_size_idx;         // the menu's index of the size choice: window_size - 1
extern char config_ini_path[CONFIG_PATH_SIZE]; // full path of "brenn.ini"

// The action names, which are also the keys of the bindings in the file.
extern const char *const config_action_names[CONFIG_ACTIONS];

// The record as it is before any file is read.
const app_config &config_defaults();

// Sets `config_ini_path` to the data folder (ending in a separator) followed by
// "brenn.ini". Returns 1, or 0 when the path does not fit (nothing changes).
int config_set_data_dir(const char *data_dir);

enum config_read : int {
    CONFIG_READ,       // the file was read
    CONFIG_MISSING,    // there is no file: a first run
    CONFIG_UNREADABLE, // something is there that cannot be read (no permission, an I/O error, not a file)
};

// Resets the eight pad bindings of the console buttons to their defaults, then
// reads `config_ini_path` when it opens. Unknown keys, bad lines and values out of
// range are skipped without a message. SDL's video subsystem must be up (key
// names are looked up through SDL). After CONFIG_UNREADABLE `config_write`
// writes nothing until a later read succeeds or finds no file: the player's
// file is never replaced by one made without it.
config_read config_load();

// Rewrites the whole file through a temporary file and a rename. Returns 1 on
// success; 0 when it cannot be written (or must not be), leaving the old file
// as it was. A write that fails is never silent: each prints a line with the
// file and the reason on standard error; the first of a row is also shown on
// screen and stands in `config_notice` until a write succeeds again, which is
// said once (CONFIG_SAVED_AGAIN). Writes held after an unreadable file say
// nothing: that was said at start-up.
int config_write();

// 1 while the settings writes fail.
int config_writes_failing();
extern const char CONFIG_SAVED_AGAIN[];

constexpr int CONFIG_NOTICE_SIZE = 200;
// Why the settings are not being saved, for the menu's status line; empty
// when they are.
extern char config_notice[CONFIG_NOTICE_SIZE];

// Start-up's read of the settings. Only a missing file is a first run
// (`config_first_run`). A file that cannot be read stays as it is for the
// whole run, with the defaults in force: `config_notice` says so, and so does
// one line on standard error. Returns 1 when the settings were read or the
// first run's file was written, else 0.
int config_start_up();

// First run, when the file does not open: `config_load`, then the window size
// from the height of display 0's desktop mode when SDL reports one, then
// `config_write`. Returns its result.
int config_first_run();

// The window size factor for a desktop of that height: trunc(h x 0.8 / 224)
// limited to 2-6; 0 when the height is unknown (0 or less).
int config_window_size_for_desktop(int desktop_h);

// Reads "rom.cfg" in the program folder (ending in a separator) and writes the
// ROM path it names into `out`. Returns 1 when it names one, else 0.
int config_read_rom_cfg(const char *prog_dir, char *out, int out_size);

// The rule behind `config_read_rom_cfg` for one first line: blanks and double
// quotes around it removed; an absolute path ("/", "\" or "X:" at the start) is
// used as it is, any other is taken relative to the program folder. Returns 1
// when a path results, 0 for an empty line or one that does not fit.
int config_rom_cfg_path(const char *line, const char *prog_dir, char *out, int out_size);
