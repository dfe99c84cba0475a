// The window with its renderer, its size, resolutions and display modes.
#include "app/display.h"

#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/config.h"
#include "app/icon_data.h"
#include "app/listing.h"
#include "app/pacing.h"
#include "app/rom.h"
#include "app/services.h"
#include "app/shell.h"
#include "core/ppu.h"
#include "frontend/gpu_sync.h"
#include "app/convert.h"
#include "platform/plat_file.h"

// Creates the SDL window and renderer, keeps the resolutions the menu offers, and turns the
// settings in config into window state. build_res_list fills display_res and sets config.res_idx;
// apply_graphics maps that index back to config.res_w and config.res_h, so the list has to be
// built before settings are applied. window_size_for_config serves both the window's creation and
// later changes. The rest loads the launcher picture and writes or recognises the mode listing.
res_list_record display_res;

// A chosen resolution wins outright; otherwise the height is a multiple of the shown lines and the
// width follows from the aspect ratio, rounded to the nearest pixel. With window_size 3 and
// overscan on, the height is 3 * 224 = 672.
void window_size_for_config(int *w, int *h) {
    if (config.res_w > 0) {
        *w = config.res_w;
        *h = config.res_h;
        return;
    }
    int lines = config.overscan ? 224 : 240;
    *h = config.window_size * lines;
    *w = (int)(*h * config_aspect_ratio(config.aspect, lines) + 0.5);
}

void add_res(res_list_record *r, int w, int h) {
    if (w <= 0 || h <= 0 || r->n >= RES_MAX) return;
    for (int i = 0; i < r->n; i++)
        if (r->list[i].w == w && r->list[i].h == h) return;
    r->list[r->n++] = res_size{w, h};
}

int res_list_build(res_list_record *r, const res_size *modes, int n_modes, res_size desktop,
                   int stored_w, int stored_h) {
    r->n = 0;
    r->list[r->n++] = res_size{0, 0};
    add_res(r, stored_w, stored_h);
    for (int i = 0; i < n_modes; i++)
        if (modes[i].w >= 1024 && modes[i].h >= 600) add_res(r, modes[i].w, modes[i].h);
    add_res(r, 1920, 1080);
    add_res(r, 3840, 2160);
    // Sorting starts at entry 1 so that auto keeps index 0. Width decides first, then height:
    // 1280x720, 1280x800, 1920x1080.
    std::sort(r->list + 1, r->list + r->n, [](const res_size &a, const res_size &b) {
        return a.w != b.w ? a.w < b.w : a.h < b.h;
    });
    // Looked up only after the sort, which may have moved the stored size; a stored 0 x 0 leaves
    // auto chosen.
    int chosen = 0;
    for (int i = 0; i < r->n; i++) {
        if (i == 0) {
            snprintf(r->names[0], RES_NAME_SIZE, "Auto (window size)");
        } else {
            bool screen = r->list[i].w == desktop.w && r->list[i].h == desktop.h;
            snprintf(r->names[i], RES_NAME_SIZE, "%dx%d%s", r->list[i].w, r->list[i].h,
                     screen ? " (screen)" : "");
        }
        // The pointers refer to this record's own names, so a plain copy of the record would still
        // point into the original.
        r->name_ptrs[i] = r->names[i];
        if (i > 0 && r->list[i].w == stored_w && r->list[i].h == stored_h) chosen = i;
    }
    return chosen;
}

void build_res_list(int display) {
    SDL_DisplayMode dm{};
    res_size desktop{0, 0};
    if (SDL_GetDesktopDisplayMode(display, &dm) == 0) desktop = res_size{dm.w, dm.h};
    res_size modes[256];
    int n = 0;
    int count = SDL_GetNumDisplayModes(display);
    // A failed count is negative and skips the loop. Sizes repeated at other refresh rates take
    // slots here and are merged by add_res.
    for (int i = 0; i < count && n < 256; i++) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(display, i, &m) == 0) modes[n++] = res_size{m.w, m.h};
    }
    config.res_idx = res_list_build(&display_res, modes, n, desktop, config.res_w, config.res_h);
}

void apply_textures_setting() {
    uint8_t capture = config.textures != 0;
    if (capture && !ppu_hd_capture) {
        // The planes still hold the last frame captured before the capture
        // stopped: the frame on screen was never captured.
        memset(ppu.hd_bg, 0, sizeof ppu.hd_bg);
        memset(ppu.hd_spr, 0, sizeof ppu.hd_spr);
    }
    ppu_hd_capture = capture;
    if (capture && rom.ok && !svc_call(services.enhance.remaster_ready))
        convert_setup_textures(shell.base_dir, shell.data_dir);
}

void apply_graphics() {
    config.window_size = config_window_size_idx + 1;
    // An index outside the list falls back to auto and clears the stored size, which config_write
    // then saves. With an unbuilt list (n of 0) every index ends up there.
    if (config.res_idx > 0 && config.res_idx < display_res.n) {
        config.res_w = display_res.list[config.res_idx].w;
        config.res_h = display_res.list[config.res_idx].h;
    } else {
        config.res_idx = 0;
        config.res_w = config.res_h = 0;
    }
    ppu_no_sprite_limit = config.no_sprite_limit != 0;
    apply_textures_setting();

    SDL_Window *win = shell.window;
    if (win) {
        Uint32 flags = SDL_GetWindowFlags(win);
        // SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit, so the whole mask
        // is compared; testing for any bit would mistake exclusive fullscreen for the desktop
        // kind.
        bool desktop_fs = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
        bool exclusive = (flags & SDL_WINDOW_FULLSCREEN) && !desktop_fs;
        if (config.display_mode == DISPLAY_WINDOWED) {
            if (desktop_fs || exclusive) SDL_SetWindowFullscreen(win, 0);
            int w, h, cw, ch;
            window_size_for_config(&w, &h);
            SDL_GetWindowSize(win, &cw, &ch);
            if (w != cw || h != ch) SDL_SetWindowSize(win, w, h);
        } else if (config.display_mode == DISPLAY_FULLSCREEN) {
            // The display keeps its desktop mode here; a chosen resolution only changes the size
            // draw_game_ex renders at.
            if (!desktop_fs) SDL_SetWindowFullscreen(win, SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else {
            SDL_DisplayMode mode{};
            int display = SDL_GetWindowDisplayIndex(win);
            if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) != 0) mode = SDL_DisplayMode{};
            if (config.res_w > 0) {
                // The desktop mode supplies the format and refresh rate to look for. When SDL
                // finds no mode large enough it returns null and the desktop mode stays selected.
                SDL_DisplayMode want = mode, closest{};
                want.w = config.res_w;
                want.h = config.res_h;
                if (SDL_GetClosestDisplayMode(display < 0 ? 0 : display, &want, &closest)) mode = closest;
            }
            // Set before the switch so that entering fullscreen uses this mode. A width of 0 means
            // no mode was found.
            if (mode.w != 0) SDL_SetWindowDisplayMode(win, &mode);
            if (!exclusive) SDL_SetWindowFullscreen(win, SDL_WINDOW_FULLSCREEN);
        }
    }
    setup_sync();
    config_write();
}

void toggle_fullscreen() {
    config.display_mode = config.display_mode == DISPLAY_WINDOWED ? DISPLAY_FULLSCREEN : DISPLAY_WINDOWED;
    apply_graphics();
}

// The minimum size is a hint that a window manager may ignore (or there may
// be none): a window that ends up smaller is set back to it at once.
static int keep_minimum_size(void *, SDL_Event *e) {
    if (e->type != SDL_WINDOWEVENT || e->window.event != SDL_WINDOWEVENT_RESIZED || !shell.window ||
        e->window.windowID != SDL_GetWindowID(shell.window))
        return 0;
    if (SDL_GetWindowFlags(shell.window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED)) return 0;
    const int w = e->window.data1, h = e->window.data2;
    // Each side is raised on its own. A size already at the minimum causes no further call, so the
    // correction does not feed itself.
    if (w < DISPLAY_MIN_W || h < DISPLAY_MIN_H)
        SDL_SetWindowSize(shell.window, std::max(w, DISPLAY_MIN_W), std::max(h, DISPLAY_MIN_H));
    return 0;
}

int display_create_window() {
    int w, h;
    window_size_for_config(&w, &h);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // Only desktop fullscreen is requested at creation; with the exclusive setting the window
    // opens normally and apply_graphics makes the switch.
    if (config.display_mode == DISPLAY_FULLSCREEN) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    shell.window = SDL_CreateWindow(DISPLAY_WINDOW_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (shell.window) {
        // The surface borrows the icon's pixels, 4 bytes each; SDL keeps its own copy for the
        // window, so the surface can be freed at once.
        SDL_Surface *icon = SDL_CreateRGBSurfaceWithFormatFrom((void *)icon_rgba(), icon_width, icon_height, 32,
                                                               icon_width * 4, SDL_PIXELFORMAT_RGBA32);
        if (icon) {
            SDL_SetWindowIcon(shell.window, icon);
            SDL_FreeSurface(icon);
        }
        shell.renderer = SDL_CreateRenderer(shell.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
        if (!shell.renderer) shell.renderer = SDL_CreateRenderer(shell.window, -1, 0);
        // After the renderer: making one may make the system window anew.
        SDL_SetWindowMinimumSize(shell.window, DISPLAY_MIN_W, DISPLAY_MIN_H);
        // Removing the watch first keeps a single registration if the window is created again.
        SDL_DelEventWatch(keep_minimum_size, nullptr);
        SDL_AddEventWatch(keep_minimum_size, nullptr);
    }
    if (!shell.window || !shell.renderer) {
        const char *err = SDL_GetError();
        fprintf(stderr, "%s\n", err);
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Sorimane", err, nullptr);
        return 0;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(shell.renderer, &info) == 0) {
        int limited = gpu_sync_init(shell.renderer);
        printf("renderer: %s%s\n", info.name, limited ? " (frame latency 1)" : "");
    }
    return 1;
}

void display_load_launcher_picture() {
    char path[SHELL_PATH_SIZE + 32];
    snprintf(path, sizeof path, "%slauncher-background.bmp", shell.base_dir);
    FILE *f = nes_fopen(path, "rb"); // never a pipe that would hold the start
    // SDL_TRUE hands f to the SDL stream and the final 1 closes that stream, so the file is closed
    // whether or not the bitmap loads.
    SDL_Surface *s = f ? SDL_LoadBMP_RW(SDL_RWFromFP(f, SDL_TRUE), 1) : nullptr;
    if (!s) return;
    // SDL reads this hint when a texture is created, so it has to be set before the next call.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    shell.bg_tex = SDL_CreateTextureFromSurface(shell.renderer, s);
    shell.bg_w = s->w;
    shell.bg_h = s->h;
    SDL_FreeSurface(s);
    if (shell.bg_tex) printf("launcher background: %s\n", path);
}

void list_modes_write(FILE *f, int first_index, const display_modes *displays, int n) {
    for (int i = 0; i < n; i++) {
        const display_modes &d = displays[i];
        if (d.desktop_known)
            fprintf(f, "display %d (%s): desktop %dx%d @ %d Hz\n", first_index + i, d.name ? d.name : "", d.desktop_w,
                    d.desktop_h, d.desktop_hz);
        for (int k = 0; k < d.n_modes; k++) {
            const int *m = d.modes[k];
            // Neighbouring modes of one size share a line: 1920x1080 at 60 and 50, then 1280x720
            // at 60, give "  1920x1080 @ 60 50" and "  1280x720 @ 60". Equal sizes that are not
            // adjacent stay separate.
            if (k > 0 && m[0] == d.modes[k - 1][0] && m[1] == d.modes[k - 1][1])
                fprintf(f, " %d", m[2]);
            else
                fprintf(f, "%s  %dx%d @ %d", k == 0 ? "" : "\n", m[0], m[1], m[2]);
        }
        fputc('\n', f);
    }
}

bool list_modes_first_line(const char *line) {
    int index, w, h, hz, end = -1;
    if (strncmp(line, "display ", 8) == 0) {
        // "display %d (%s): desktop %dx%d @ %d Hz", where the name may hold anything.
        const char *desk = nullptr;
        for (const char *p = strstr(line, "): desktop "); p; p = strstr(p + 1, "): desktop ")) desk = p;
        // %n is not counted in the result of sscanf, so an end still at -1 is what shows that the
        // text after the number did not match.
        if (!desk || sscanf(line, "display %d (%n", &index, &end) != 1 || end < 0) return false;
        end = -1;
        return sscanf(desk, "): desktop %dx%d @ %d Hz%n", &w, &h, &hz, &end) == 3 && end > 0 && desk[end] == 0;
    }
    // A display whose desktop mode was not known begins with its first mode;
    // further refresh rates of the same size follow, one blank before each.
    if (strncmp(line, "  ", 2) != 0 || sscanf(line, "  %dx%d @ %d%n", &w, &h, &hz, &end) != 3 || end < 0)
        return false;
    for (const char *p = line + end; *p; p++)
        if (*p != ' ' && *p != '-' && (*p < '0' || *p > '9')) return false;
    return true;
}

int list_modes(const char *path) {
    char *text = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&text, &len);
    if (!out) return 1;
    int n = SDL_GetNumVideoDisplays();
    if (n < 0) n = 0;
    for (int i = 0; i < n; i++) {
        // One table serves all displays, which works because each display is written before the
        // next one fills it.
        static int modes[1024][3];
        display_modes d{};
        d.name = SDL_GetDisplayName(i);
        SDL_DisplayMode dm{};
        if (SDL_GetDesktopDisplayMode(i, &dm) == 0) {
            d.desktop_known = 1;
            d.desktop_w = dm.w;
            d.desktop_h = dm.h;
            d.desktop_hz = dm.refresh_rate;
        }
        int count = SDL_GetNumDisplayModes(i);
        for (int k = 0; k < count && d.n_modes < 1024; k++) {
            SDL_DisplayMode m{};
            if (SDL_GetDisplayMode(i, k, &m) != 0) continue;
            modes[d.n_modes][0] = m.w;
            modes[d.n_modes][1] = m.h;
            modes[d.n_modes][2] = m.refresh_rate;
            d.n_modes++;
        }
        d.modes = modes;
        list_modes_write(out, i, &d, 1);
    }
    // text and len are settled only once the stream is closed, so this has to come before
    // listing_write.
    fclose(out);
    // A display without modes makes an empty listing.
    int code = listing_write("--list-modes", path, text, len, list_modes_first_line, true);
    free(text);
    return code;
}
