// Colour conversion, the wide fill and the scaling rectangles.
#include "app/convert.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/config.h"
#include "app/services.h"
#include "app/shell.h"
#include "core/ppu.h"
#include "platform/plat_file.h"

// Turns the finished console frame into 32-bit colour in `convert_rgb` and works out which part of
// it is shown and where on the output. A convert_view carries the settings and output size;
// convert_source_rect picks the source area, convert_frame_to_rgb converts it, and
// convert_dest_rect places it. Both rectangles must come from the same view, since the integer
// fill changes them together. Wide aspects go through the shared `wide_*` buffers, whose rows are
// packed at the source width, and other aspects read the ppu buffers directly.
uint8_t wide_fb[WIDE_H * WIDE_W];
uint8_t wide_emph[WIDE_H];
uint32_t wide_hbg[WIDE_H * WIDE_W];
uint32_t wide_hspr[WIDE_H * WIDE_W];
uint32_t convert_rgb[WIDE_H * WIDE_W];
int32_t convert_w, convert_h;
nes_palette palette;

// Width of a console pixel relative to its height on a 4:3 television.
static const double PIXEL_ASPECT = 1.25;
static const uint8_t BLACK = 0x0F;

// Lines of the console picture shown: 224 with the overscan crop, else 240.
static int lines(const convert_view &v) { return v.overscan ? 224 : 240; }

static bool wide_aspect(const convert_view &v) { return v.aspect == ASPECT_16_9 || v.aspect == ASPECT_16_10; }

convert_view convert_view_of(const app_config &c, int out_w, int out_h) {
    return convert_view{c.aspect, c.overscan, c.scaling, c.display_mode, c.textures, c.title_sorimane, out_w, out_h};
}

// The whole-number scale of the wide picture outside a window, or 0 when this mode does not apply.
// The height sets the scale, then it drops until 320 x n output pixels fit the width: 1920x1080
// with the crop gives 1080 / 224 = 4, and 1280 pixels fit. It never goes below 1, even when the
// picture is larger than the output.
int convert_integer_fill(const convert_view &v) {
    if (v.scaling != SCALING_INTEGER || !wide_aspect(v) || v.display_mode == DISPLAY_WINDOWED || v.out_w <= 0) return 0;
    int n = v.out_h / lines(v);
    while (n > 1 && n * 256 * PIXEL_ASPECT > v.out_w + 0.5) n--;
    return n < 1 ? 1 : n;
}

// Counts the extra map rows and columns needed on each side to reach the output's edges. For
// 1920x1080 with the crop and n = 4, 92 spare pixels above need 23 rows, and 320 at the side need
// 64 columns of 5 pixels.
void convert_fill_extent(const convert_view &v, int n, int *rows, int *cols) {
    *rows = *cols = 0;
    if (n <= 0) return;
    int extra = v.out_h - lines(v) * n;
    // The larger half of an odd remainder, so that the side with one more pixel is covered too.
    int half = extra - extra / 2;
    if (half > 0) {
        int r = (half + n - 1) / n;
        // The wide picture has 16 rows beyond the console's; the crop frees 8 more at each end. A
        // larger cap would make the source rectangle start above row 0.
        int cap = v.overscan ? 24 : 16;
        *rows = r < cap ? r : cap;
    }
    double px = v.aspect != ASPECT_SQUARE ? n * PIXEL_ASPECT : n;
    double side = (v.out_w - 256 * px) * 0.5;
    if (side > 0) {
        // The small subtraction keeps a rounding error in an exact fit, such as 320 / 5, from
        // adding a column.
        int c = (int)std::ceil(side / px - 0.000001);
        *cols = c < 64 ? c : 64;
    }
}

// The wide picture's visible width when no enhancement supplies it: the
// height's share of the display aspect in console pixels, even, 256-384.
static int visible_width(int n_lines, double display_aspect) {
    if (services.enhance.widescreen_visible_width)
        return services.enhance.widescreen_visible_width(n_lines, PIXEL_ASPECT, display_aspect);
    // Clearing the low bit makes the width even, so it centres exactly: 224 lines at 16:9 give
    // 319, then 318.
    int w = (int)(n_lines * display_aspect / PIXEL_ASPECT + 0.5) & ~1;
    return w < 256 ? 256 : w > 384 ? 384 : w;
}

// The result is in console coordinates for square and 4:3 pictures, but in wide coordinates for
// the wide aspects, where the console picture starts at column 64, row 16. convert_frame_to_rgb
// checks it against the matching limits, so the aspect must not change between the two calls.
SDL_Rect convert_source_rect(const convert_view &v) {
    int y0 = v.overscan ? 8 : 0;
    int h = lines(v);
    int n = convert_integer_fill(v);
    if (n > 0) {
        int rows, cols;
        convert_fill_extent(v, n, &rows, &cols);
        return SDL_Rect{64 - cols, y0 + 16 - rows, 256 + 2 * cols, h + 2 * rows};
    }
    if (!wide_aspect(v)) return SDL_Rect{0, y0, 256, h};
    int vw = visible_width(h, config_aspect_ratio(v.aspect, h));
    return SDL_Rect{(384 - vw) / 2, y0 + 16, vw, h};
}

// The rectangle may reach outside the output, with a negative x or y, when the integer scale
// overhangs. An empty source gives an empty rectangle, which also keeps the divisions by src_h
// valid.
SDL_Rect convert_dest_rect(const convert_view &v, int src_w, int src_h) {
    const int out_w = v.out_w, out_h = v.out_h;
    if (src_w <= 0 || src_h <= 0) return SDL_Rect{0, 0, 0, 0};
    double a = config_aspect_ratio(v.aspect, src_h);
    SDL_Rect r;
    int n = convert_integer_fill(v);
    if (n > 0) {
        // The console's 256 columns centred at n x 1.25 output pixels each; the
        // extra map columns and rows reach towards the edges.
        int rows, cols;
        convert_fill_extent(v, n, &rows, &cols);
        double px = PIXEL_ASPECT * n;
        // Continues the 1920x1080 example with n = 4: the console picture would start at 320, and
        // 64 columns of 5 pixels bring x to 0. The 270 source rows become 1080 lines from y = 0.
        r.x = (int)std::floor((out_w - 256 * px) * 0.5 - cols * px + 0.5);
        r.w = (int)std::floor(src_w * px + 0.5);
        r.y = (out_h - lines(v) * n) / 2 - rows * n;
        r.h = src_h * n;
    } else if (v.scaling == SCALING_STRETCH) {
        r = SDL_Rect{0, 0, out_w, out_h};
    } else if (v.scaling == SCALING_FIT) {
        // Tries the full width first and falls back to the full height: 4:3 on 1920x1080 would
        // need 1440 lines, so it becomes 1440x1080 at x = 240.
        r.h = (int)(out_w / a + 0.5);
        if (r.h <= out_h) {
            r.x = 0;
            r.w = out_w;
            r.y = (out_h - r.h) / 2;
        } else {
            r.w = (int)(out_h * a + 0.5);
            r.h = out_h;
            r.y = 0;
            r.x = (out_w - r.w) / 2;
        }
    } else {
        // Integer: only the height is an exact multiple; the width follows the
        // aspect. When even one multiple does not fit, the picture overhangs.
        int k = out_h / src_h;
        if (k <= 1) {
            r.h = src_h;
            r.w = (int)(src_h * a + 0.5);
        } else {
            r.h = k * src_h;
            r.w = (int)(r.h * a + 0.5);
            // Drops one multiple at a time until the width fits: 240 lines at 4:3 on 800x1080 go
            // from 960 to 720 to 480 lines, which is 640 wide.
            while (out_w < r.w) {
                k--;
                r.h -= src_h;
                if (k <= 1) {
                    r.h = src_h;
                    r.w = (int)(src_h * a + 0.5);
                    break;
                }
                r.w = (int)(r.h * a + 0.5);
            }
        }
        r.x = (out_w - r.w) / 2;
        r.y = (out_h - r.h) / 2;
    }
    return r;
}

// The wide picture without the map: the console picture in the middle and
// black around it, each row with its line's mask byte (0 outside the console
// lines). Returns 0: no map decoded.
static int compose_without_map(uint8_t *fb_out, uint8_t *mask_out, uint32_t *hbg_out,
                               uint32_t *hspr_out, int x0, int y0, int w, int h) {
    for (int k = 0; k < h; k++) {
        // Wide rows and columns become console ones by taking off the 16 and 64 of the border; a
        // negative result is border.
        int y = y0 + k - 16;
        bool line = y >= 0 && y < CONSOLE_H;
        mask_out[k] = line ? ppu.line_mask[y] : 0;
        for (int j = 0; j < w; j++) {
            int x = x0 + j - 64;
            size_t o = (size_t)k * w + j;
            bool inside = line && x >= 0 && x < CONSOLE_W;
            size_t i = inside ? (size_t)y * CONSOLE_W + x : 0;
            fb_out[o] = inside ? ppu.fb[i] : BLACK;
            if (hbg_out) hbg_out[o] = inside ? ppu.hd_bg[i] : 0;
            if (hspr_out) hspr_out[o] = inside ? ppu.hd_spr[i] : 0;
        }
    }
    return 0;
}

// Fills the wide buffers for `src` and returns non-zero when a map was decoded. Null planes mean
// that only colour indices and mask bytes are wanted.
static int render_wide(bool planes, const SDL_Rect &src) {
    uint32_t *hbg = planes ? wide_hbg : nullptr;
    uint32_t *hspr = planes ? wide_hspr : nullptr;
    if (services.enhance.widescreen_render_hd)
        return services.enhance.widescreen_render_hd(wide_fb, wide_emph, hbg, hspr, src.x, src.y, src.w, src.h);
    return compose_without_map(wide_fb, wide_emph, hbg, hspr, src.x, src.y, src.w, src.h);
}

// With no map decoded, the extra rows of the fill would show the console's
// overscan lines that the crop hides: black them out (wide rows 16-23, 248-255).
static void blank_overscan(const convert_view &v, int decoded, bool planes, const SDL_Rect &src) {
    // Without the fill, the cropped source covers wide rows 24 to 247, so no overscan line can be
    // in it.
    if (decoded || !v.overscan || convert_integer_fill(v) == 0) return;
    for (int i = 0; i < src.h; i++) {
        int row = src.y + i;
        if (!((row >= 16 && row <= 23) || (row >= 248 && row <= 255))) continue;
        size_t o = (size_t)i * src.w;
        memset(wide_fb + o, BLACK, (size_t)src.w);
        // A zero mask selects the first palette block, so the black row carries no emphasis from
        // the line it replaces.
        wide_emph[i] = 0;
        if (planes) {
            memset(wide_hbg + o, 0, (size_t)src.w * sizeof(uint32_t));
            memset(wide_hspr + o, 0, (size_t)src.w * sizeof(uint32_t));
        }
    }
}

static void palette_convert(const uint8_t *idx, int stride, const uint8_t *masks, int w, int h) {
    for (int r = 0; r < h; r++) {
        // The top three mask bits choose one of eight blocks of 64 colours: mask 0xA0 gives block
        // 5, starting at entry 320.
        const uint32_t *pal = palette + (masks[r] >> 5) * 64;
        const uint8_t *in = idx + (size_t)r * stride;
        uint32_t *out = convert_rgb + (size_t)r * w;
        // The index is cut to 6 bits to stay inside its block, and the alpha byte is forced to
        // opaque.
        for (int c = 0; c < w; c++) out[c] = pal[in[c] & 63] | 0xFF000000u;
    }
}

int convert_frame_to_rgb(const convert_view &v, const SDL_Rect &src) {
    bool wide = wide_aspect(v);
    int limit_w = wide ? WIDE_W : CONSOLE_W, limit_h = wide ? WIDE_H : CONSOLE_H;
    // Comparing with the limit minus the offset avoids adding two large values, which could
    // overflow. A bad rectangle returns -1 before any output changes.
    if (src.w <= 0 || src.h <= 0 || src.x < 0 || src.y < 0 || src.w > limit_w - src.x ||
        src.h > limit_h - src.y)
        return -1;

    const enhance_services &e = services.enhance;
    int wanted = v.title_sorimane ? 2 : 1;
    bool undo_title = false;
    // All the hooks are required together, so a title is never drawn without a way to undo it.
    if (e.title_available && e.title_scene && e.title_draw && e.title_undo && e.title_available()) {
        int scene = e.title_scene();
        bool board_changed = svc_call(services.patch.patch_board_changed);
        // Redraws when the other title is showing, and also for title 1 when the patch service
        // reports a changed board.
        if (scene != 0 && (scene != wanted || (wanted == 1 && board_changed))) {
            e.title_draw(wanted);
            undo_title = true;
        }
    }

    convert_w = src.w;
    convert_h = src.h;
    // Offset of the source's first pixel in the console buffers; the wide branches do not use it,
    // as their rectangle is in wide coordinates.
    size_t at = (size_t)src.y * CONSOLE_W + src.x;
    bool glazefold = v.textures && ppu_hd_capture && e.remaster_ready && e.remaster_frame &&
                     e.remaster_ready();
    if (glazefold && wide) {
        int decoded = render_wide(true, src);
        blank_overscan(v, decoded, true, src);
        // The wide buffers hold just the source area, so their stride is its width; the console
        // call below steps by CONSOLE_W instead.
        e.remaster_frame(convert_rgb, convert_w, wide_fb, wide_hbg, wide_hspr, convert_w, wide_emph, convert_w, convert_h);
    } else if (glazefold) {
        e.remaster_frame(convert_rgb, convert_w, ppu.fb + at, ppu.hd_bg + at, ppu.hd_spr + at, CONSOLE_W,
                         ppu.line_mask + src.y, convert_w, convert_h);
    } else if (wide) {
        int decoded = render_wide(false, src);
        blank_overscan(v, decoded, false, src);
        palette_convert(wide_fb, convert_w, wide_emph, convert_w, convert_h);
    } else {
        palette_convert(ppu.fb + at, CONSOLE_W, ppu.line_mask + src.y, convert_w, convert_h);
    }

    // Undone only after the pixels have been converted, so the replaced title reaches the output
    // but does not stay.
    if (undo_title) e.title_undo();
    return 0;
}

// Looks for remaster.pak in the program folder, then in the data folder, and passes on the first
// one that opens. A null folder or a path that does not fit is skipped; if neither has the file,
// the service is still initialised, with a null path.
void convert_setup_textures(const char *prog_dir, const char *data_dir) {
    if (!services.enhance.remaster_init) return;
    const char *folders[2] = {prog_dir, data_dir};
    for (const char *folder : folders) {
        if (!folder) continue;
        size_t n = strlen(folder);
        const char *sep = n > 0 && (folder[n - 1] == '/' || folder[n - 1] == '\\') ? "" : "/";
        char path[CONFIG_PATH_SIZE];
        int len = snprintf(path, sizeof path, "%s%sremaster.pak", folder, sep);
        if (len < 0 || len >= (int)sizeof path) continue;
        FILE *f = plat_fopen(path, "rb");
        if (f) {
            // The file was opened only to see that it can be read; the service gets its path.
            fclose(f);
            services.enhance.remaster_init(path);
            return;
        }
    }
    services.enhance.remaster_init(nullptr);
}
