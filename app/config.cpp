// Settings record and the "brenn.ini" reader and writer.
//
// The file is key=value lines with ";" or "#" comment lines; values of every
// key but "rom" and "patches" may carry a trailing comment. It tolerates older
// files (legacy keys and values) and hand edits: anything it does not
// understand is skipped, and the field keeps its earlier value.
#include "app/config.h"

#include <SDL.h>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/osd.h"
#include "app/shell.h"
#include "frontend/input.h"
#include "platform/plat_file.h"

static constexpr app_config default_config = {
    {SDLK_x, SDLK_z, SDLK_RSHIFT, SDLK_RETURN, SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT,
     SDLK_BACKSPACE, SDLK_TAB},
    {0, 2, 4, 6, 11, 12, 13, 14, 10, 101}, // A, X, Back, Start, d-pad, RB, RT
    3,                                      // window_size
    0,                                      // display_mode
    0,                                      // res_idx
    0, 0,                                   // res_w, res_h
    1,                                      // scaling
    1,                                      // aspect
    1,                                      // title_sorimane
    0,                                      // textures
    2,                                      // filter
    0,                                      // shader
    1,                                      // shader_strength
    1,                                      // overscan
    0,                                      // no_sprite_limit
    100,                                    // volume
    1,                                      // low_latency
    1,                                      // runahead
    1,                                      // audio_latency
    1,                                      // rewind_enabled
    1,                                      // state_slot
    0,                                      // ra_hardcore
    "",                                     // rom
    "",                                     // patches
};
app_config config = default_config;

int32_t config_window_size_idx = 2;
char config_ini_path[CONFIG_PATH_SIZE];
char config_notice[CONFIG_NOTICE_SIZE];

// The settings file exists but could not be read: it is never written over.
static bool writes_held;
// The last write failed: the player has been told on screen.
static bool writes_failing;

const char CONFIG_SAVED_AGAIN[] = "Settings are saved again";

static const char *const action_names[CONFIG_ACTIONS] = {
    "a", "b", "select", "start", "up", "down", "left", "right", "rewind", "fast_forward"};

// The longest line the reader takes; a longer one is skipped whole.
static const int LINE_MAX_CHARS = 2399;

// Resolutions of the older one-digit form.
static const int32_t legacy_res[7][2] = {{0, 0},       {1280, 720},  {1280, 800}, {1920, 1080},
                                         {2560, 1440}, {2560, 1600}, {3840, 2160}};

const app_config &config_defaults() { return default_config; }

double config_aspect_ratio(int32_t aspect, int lines) {
    switch (aspect) {
    case ASPECT_4_3: return 4.0 / 3.0;
    case ASPECT_16_9: return 16.0 / 9.0;
    case ASPECT_16_10: return 1.6;
    default: return 256.0 / (lines > 0 ? lines : 240);
    }
}

int config_set_data_dir(const char *data_dir) {
    if (!data_dir) return 0;
    char buf[CONFIG_PATH_SIZE];
    int n = snprintf(buf, sizeof buf, "%sbrenn.ini", data_dir);
    if (n < 0 || n >= (int)sizeof buf) return 0;
    memcpy(config_ini_path, buf, (size_t)n + 1);
    return 1;
}

static bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns s without leading white space, cutting trailing white space in place.
static char *trim(char *s) {
    while (is_blank(*s)) s++;
    size_t n = strlen(s);
    while (n > 0 && is_blank(s[n - 1])) s[--n] = 0;
    return s;
}

// Reads optional white space, an optional sign and decimal digits at *p,
// saturating at the 32-bit range. Sets *digits to whether any digit was seen
// and leaves *p after the number.
static int32_t read_number(const char **p, bool *digits) {
    const char *s = *p;
    while (is_blank(*s)) s++;
    bool neg = false;
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    int64_t v = 0;
    *digits = false;
    while (*s >= '0' && *s <= '9') {
        *digits = true;
        if (v <= INT32_MAX) v = v * 10 + (*s - '0');
        s++;
    }
    *p = s;
    if (neg) v = -v;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

// An integer value: 0 when there are no digits; text after the digits is ignored.
static int32_t parse_int(const char *s) {
    bool digits;
    return read_number(&s, &digits);
}

static void set_in_range(int32_t *field, const char *value, int32_t lo, int32_t hi) {
    int32_t n = parse_int(value);
    if (n >= lo && n <= hi) *field = n;
}

static void copy_cut(char *dst, size_t size, const char *src) {
    size_t n = strlen(src);
    if (n >= size) n = size - 1;
    memcpy(dst, src, n);
    dst[n] = 0;
}

static void read_resolution(const char *value) {
    const char *p = value;
    bool dw = false, dh = false;
    int32_t w = read_number(&p, &dw);
    int32_t h = 0;
    if (dw && *p == 'x') {
        p++;
        h = read_number(&p, &dh);
    }
    if (dw && dh && w >= 256 && w <= 16384 && h >= 240 && h <= 16384) {
        config.res_w = w;
        config.res_h = h;
    } else if (value[0] >= '0' && value[0] <= '6' && value[1] == 0) {
        config.res_w = legacy_res[value[0] - '0'][0];
        config.res_h = legacy_res[value[0] - '0'][1];
    } else {
        config.res_w = config.res_h = 0;
    }
}

// The key named by a binding's value. Key names may hold ";" or "#" ("Keypad
// #", ";" itself), so the value is tried whole first, then cut at each ";" or
// "#" in turn (a trailing comment); the longest text that names a key wins.
static SDL_Keycode key_from_value(char *value) {
    size_t n = strlen(value);
    for (size_t end = n + 1; end-- > 0;) {
        if (end < n && value[end] != ';' && value[end] != '#') continue;
        char name[64];
        size_t len = end;
        while (len > 0 && is_blank(value[len - 1])) len--;
        if (len == 0 || len >= sizeof name) continue;
        memcpy(name, value, len);
        name[len] = 0;
        if (!name[1]) name[0] = (char)tolower((unsigned char)name[0]);
        SDL_Keycode k = SDL_GetKeyFromName(name);
        if (k != SDLK_UNKNOWN) return k;
    }
    return SDLK_UNKNOWN;
}

// The numeric keys in the order the file lists them: the reader takes each
// by its name (or older name) within its range, or as a flag (any non-zero
// number is on); the writer puts each with its comment. The row without a
// field stands for "resolution", which has a form of its own.
struct number_key {
    const char *name;
    int32_t app_config::*field;
    int32_t lo, hi;
    bool flag;
    const char *comment; // written after the value, with the blanks that align it
    const char *legacy_name;
};
static const number_key number_keys[] = {
    {"window_size", &app_config::window_size, 1, 6, false, "", "scale"},
    {"display_mode", &app_config::display_mode, 0, 2, false,
     "        ; 0 windowed, 1 fullscreen, 2 fullscreen exclusive", nullptr},
    {"resolution", nullptr, 0, 0, false, nullptr, nullptr},
    {"scaling", &app_config::scaling, 0, 2, false,
     "             ; 0 integer (exact pixels, may leave borders), 1 fit (fills the screen), 2 stretch (distorts)",
     nullptr},
    {"aspect", &app_config::aspect, 0, 3, false,
     "              ; 0 square pixels, 1 4:3 CRT, 2 16:9 widescreen, 3 16:10 widescreen (the map shown beside "
     "the picture, black bars on other screens)",
     nullptr},
    {"filter", &app_config::filter, 0, 2, false, "              ; 0 nearest, 1 linear, 2 sharp", nullptr},
    {"shader", &app_config::shader, 0, 4, false, "              ; 0 off, 1 scanlines, 2 CRT, 3 CRT curved, 4 glow",
     nullptr},
    {"shader_strength", &app_config::shader_strength, 0, 2, false, "     ; 0 light, 1 medium, 2 strong", nullptr},
    {"overscan", &app_config::overscan, 0, 1, true, "            ; crop 8 lines at the top and bottom", nullptr},
    {"no_sprite_limit", &app_config::no_sprite_limit, 0, 1, true,
     "     ; 1: draw every sprite on a line instead of 8 (no flicker)", nullptr},
    {"textures", &app_config::textures, 0, 1, true,
     "            ; 0 original, 1 Glazefold (recolored and shaded; remaster.pak next to the game adds "
     "hand-made tiles)",
     nullptr},
    {"title_sorimane", &app_config::title_sorimane, 0, 1, true,
     "         ; the title screen: 1 the Sorimane logo, 0 the Halvreth plaque", nullptr},
    {"low_latency", &app_config::low_latency, 0, 1, true,
     "         ; 1: frames locked to the display through vsync when its refresh rate fits the game, else a "
     "timer; 0: a plain timer, no vsync",
     nullptr},
    {"runahead", &app_config::runahead, 0, 3, false, "            ; frames of run-ahead (0-3)", nullptr},
    {"audio_latency", &app_config::audio_latency, 0, 2, false,
     "       ; 0 low (~25 ms), 1 normal (~45 ms), 2 safe (~90 ms)", nullptr},
    {"volume", &app_config::volume, 0, 100, false, "", nullptr},
    {"rewind_enabled", &app_config::rewind_enabled, 0, 1, true,
     "      ; keep a rewind history; hold the rewind key (above) to go back", nullptr},
    {"state_slot", &app_config::state_slot, 1, 9, false, "          ; save state slot 1-9 (F6 / F7 in game)",
     nullptr},
    {"ra_hardcore", &app_config::ra_hardcore, 0, 1, true,
     "         ; RetroAchievements hardcore mode: no state loads, no rewind", nullptr},
};

// Applies one line of the file. `pad_layout` collects the layout version.
static void read_line(char *line, int32_t *pad_layout) {
    if (line[0] == ';' || line[0] == '#') return;
    char *eq = strchr(line, '=');
    if (!eq) return;
    *eq = 0;
    char *key = trim(line);
    char *value = trim(eq + 1);
    // The comment exemption looks at the key as written, before lower-casing.
    bool whole_value = strcmp(key, "rom") == 0 || strcmp(key, "patches") == 0;
    for (char *k = key; *k; k++) *k = (char)tolower((unsigned char)*k);

    int action = -1;
    for (int i = 0; i < CONFIG_ACTIONS; i++)
        if (strcmp(key, action_names[i]) == 0) action = i;
    if (action >= 0) {
        SDL_Keycode k = key_from_value(value);
        if (k != SDLK_UNKNOWN) config.keys[action] = k;
        return;
    }
    if (!whole_value) {
        value[strcspn(value, ";#")] = 0;
        value = trim(value);
    }

    bool matched = false;
    for (int i = 0; i < CONFIG_ACTIONS; i++) {
        if (strncmp(key, "pad_", 4) == 0 && strcmp(key + 4, action_names[i]) == 0) {
            config.pads[i] = input_pad_from_name(value);
            matched = true;
        }
    }
    if (matched) return;

    if (strcmp(key, "rom") == 0) {
        copy_cut(config.rom, sizeof config.rom, value);
    } else if (strcmp(key, "patches") == 0) {
        copy_cut(config.patches, sizeof config.patches, value);
    } else if (strcmp(key, "resolution") == 0) {
        read_resolution(value);
    } else if (strcmp(key, "pad_layout") == 0) {
        *pad_layout = parse_int(value);
    } else {
        for (const number_key &k : number_keys) {
            if (!k.field || (strcmp(key, k.name) != 0 && !(k.legacy_name && strcmp(key, k.legacy_name) == 0)))
                continue;
            if (k.flag)
                config.*k.field = parse_int(value) != 0;
            else
                set_in_range(&(config.*k.field), value, k.lo, k.hi);
        }
    }
}

config_read config_load() {
    pad_code pads[NES_BUTTON_COUNT];
    input_default_pads(pads);
    for (int i = 0; i < NES_BUTTON_COUNT; i++) config.pads[i] = pads[i];

    FILE *f = plat_fopen(config_ini_path, "r");
    config_read result = f ? CONFIG_READ : errno == ENOENT ? CONFIG_MISSING : CONFIG_UNREADABLE;
    if (f) {
        int32_t pad_layout = 1;
        char line[LINE_MAX_CHARS + 1];
        int len = 0;
        bool too_long = false, more = true;
        while (more) {
            int c = getc(f);
            more = c != EOF;
            if (c == '\n' || c == EOF) {
                line[len] = 0;
                if (!too_long && (len > 0 || more)) read_line(line, &pad_layout);
                len = 0;
                too_long = false;
            } else if (len < LINE_MAX_CHARS) {
                line[len++] = (char)c;
            } else {
                too_long = true; // the rest of this line is dropped with it
            }
        }
        if (ferror(f)) result = CONFIG_UNREADABLE;
        fclose(f);
        // Files from before the change of pad defaults had A on B and B on A.
        if (pad_layout <= 1 && config.pads[0] == 1 && config.pads[1] == 0) {
            config.pads[0] = 0;
            config.pads[1] = 2;
        }
    }
    config_window_size_idx = config.window_size - 1;
    writes_held = result == CONFIG_UNREADABLE;
    writes_failing = false;
    return result;
}

namespace {
// Text of the file, built in memory before it is written.
struct text_buf {
    char data[16384];
    size_t len = 0;
    bool overflow = false;
};
} // namespace

__attribute__((format(printf, 2, 3))) static void put(text_buf &t, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(t.data + t.len, sizeof t.data - t.len, format, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= sizeof t.data - t.len - 1) {
        t.overflow = true;
        return;
    }
    t.len += (size_t)n;
    t.data[t.len++] = '\n';
    t.data[t.len] = 0;
}

// Every failed write has its line on standard error, with the reason; on
// screen and in the menu's status line the player hears once that the
// settings are not being saved, and once that they are again.
static void tell_write(int ok, int err) {
    if (ok) {
        if (!writes_failing) return;
        writes_failing = false;
        config_notice[0] = 0;
        fprintf(stderr, "%s: %s\n", CONFIG_SAVED_AGAIN, config_ini_path);
        osd("%s", CONFIG_SAVED_AGAIN);
        return;
    }
    shell_write_failed(config_ini_path, err);
    if (writes_failing) return;
    writes_failing = true;
    snprintf(config_notice, sizeof config_notice, "Settings could not be saved (%.40s): %.125s", strerror(err),
             config_ini_path);
    osd("%s", config_notice);
}

int config_write() {
    if (writes_held) return 0;
    static text_buf t; // 16 KB: kept off the stack
    t.len = 0;
    t.overflow = false;
    t.data[0] = 0;
    put(t, "; Halvreth native port - settings (also editable from the in-game menu, Esc)");
    put(t, "rom=%s", config.rom);
    put(t, "patches=%s", config.patches);
    put(t, "; keyboard: SDL key names (single letters/digits, or return, space, right shift, "
           "left ctrl, up, keypad 5 ...)");
    for (int i = 0; i < CONFIG_ACTIONS; i++)
        put(t, "%s=%s", action_names[i], SDL_GetKeyName(config.keys[i]));
    put(t, "; gamepad buttons: A B X Y Back Start LB RB LS RS D-pad Up/Down/Left/Right, or none "
           "(left stick is always the d-pad)");
    for (int i = 0; i < CONFIG_ACTIONS; i++)
        put(t, "pad_%s=%s", action_names[i], input_pad_name(config.pads[i]));
    put(t, "pad_layout=2           ; pad defaults NES A on A, NES B on X (older files had A on B, "
           "B on A)");
    for (const number_key &k : number_keys) {
        if (k.field)
            put(t, "%s=%d%s", k.name, config.*k.field, k.comment);
        else if (config.res_w > 0)
            put(t, "resolution=%dx%d  ; auto (window size), or WxH: the window size, the display mode in "
                   "exclusive fullscreen, or the render size in fullscreen",
                config.res_w, config.res_h);
        else
            put(t, "resolution=auto       ; auto (window size), or WxH: the window size, the display mode "
                   "in exclusive fullscreen, or the render size in fullscreen");
    }
    put(t, ";");
    put(t, "; Fixed keys: Esc or Start + Select together = menu (also LT + RT on Android and the Steam "
           "Deck),");
    put(t, ";             P = pause, F5 = save state,");
    put(t, ";             F8 = load state, F6 / F7 = slot,");
    put(t, ";             F11 or Alt+Enter = fullscreen, F12 = screenshot, Ctrl+R = reset");
    errno = EOVERFLOW;
    int ok = !t.overflow && plat_write_file_atomic(config_ini_path, t.data, t.len);
    tell_write(ok, errno);
    return ok;
}

int config_writes_failing() { return writes_failing; }

int config_window_size_for_desktop(int desktop_h) {
    if (desktop_h <= 0) return 0;
    int n = (int)(desktop_h * 0.8 / 224);
    return n < 2 ? 2 : n > 6 ? 6 : n;
}

int config_first_run() {
    config_load();
    SDL_DisplayMode mode;
    int n = 0;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0)
        n = config_window_size_for_desktop(mode.h);
    if (n > 0) {
        config.window_size = n;
        config_window_size_idx = n - 1;
    }
    return config_write();
}

int config_start_up() {
    config_notice[0] = 0;
    switch (config_load()) {
    case CONFIG_MISSING: return config_first_run();
    case CONFIG_UNREADABLE:
        // Standard error gets the whole path; the on-screen line is bounded by its buffer.
        fprintf(stderr, "Settings are not saved in this run: cannot read %s\n", config_ini_path);
        snprintf(config_notice, sizeof config_notice, "Settings are not saved in this run: cannot read %.150s",
                 config_ini_path);
        osd("%s", config_notice);
        return 0;
    default: return 1;
    }
}

int config_rom_cfg_path(const char *line, const char *prog_dir, char *out, int out_size) {
    if (!line || !prog_dir || !out || out_size <= 0) return 0;
    out[0] = 0;
    while (*line == '\t' || *line == ' ' || *line == '"') line++;
    size_t n = strlen(line);
    while (n > 0 && strchr("\t\n\r \"", line[n - 1])) n--;
    if (n == 0) return 0;
    bool absolute = line[0] == '/' || line[0] == '\\' || (n >= 2 && line[1] == ':');
    int len = absolute ? snprintf(out, (size_t)out_size, "%.*s", (int)n, line)
                       : snprintf(out, (size_t)out_size, "%s%.*s", prog_dir, (int)n, line);
    if (len < 0 || len >= out_size) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

int config_read_rom_cfg(const char *prog_dir, char *out, int out_size) {
    if (!prog_dir || !out || out_size <= 0) return 0;
    out[0] = 0;
    char path[CONFIG_PATH_SIZE];
    int n = snprintf(path, sizeof path, "%srom.cfg", prog_dir);
    if (n < 0 || n >= (int)sizeof path) return 0;
    FILE *f = plat_fopen(path, "r");
    if (!f) return 0;
    char line[CONFIG_ROM_SIZE];
    bool got = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    if (!got) return 0;
    line[strcspn(line, "\n")] = 0; // only the first line counts
    return config_rom_cfg_path(line, prog_dir, out, out_size);
}
