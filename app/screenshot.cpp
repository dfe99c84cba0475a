// Game-picture and window screenshots.
#include "app/screenshot.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "app/config.h"
#include "app/convert.h"
#include "platform/plat_file.h"

int screenshot_write_window(SDL_Renderer *renderer, const char *path, png_mode mode) {
    int w = 0, h = 0;
    if (!renderer || SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return -1;
    uint32_t *pixels = (uint32_t *)malloc((size_t)w * (size_t)h * 4);
    if (!pixels) return -1;
    int rc = -1;
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels, w * 4) == 0)
        rc = png_write_rgb32(path, pixels, w, h, mode);
    free(pixels);
    return rc;
}

int screenshot_write_frame(const convert_view &v, const char *path, png_mode mode) {
    SDL_Rect src = convert_source_rect(v);
    // Undo the crop: the console's first line is row 16 of the wide picture. A
    // fill rectangle that starts above the console picture stays as it is.
    int top = v.aspect == ASPECT_16_9 || v.aspect == ASPECT_16_10 ? 16 : 0;
    if (src.y > top) {
        src.h += 2 * (src.y - top);
        src.y = top;
    }
    if (convert_frame_to_rgb(v, src) != 0) return -1;
    return png_write_rgb32(path, convert_rgb, convert_w, convert_h, mode);
}

int screenshot_take(const convert_view &v, const char *data_dir, const char *rom_name, time_t when) {
    if (!data_dir || !rom_name) return -1;
    char folder[1200];
    int n = snprintf(folder, sizeof folder, "%sscreenshots", data_dir);
    if (n < 0 || n >= (int)sizeof folder || !plat_make_dir(folder)) return -1;
    struct tm t;
    if (!localtime_r(&when, &t)) return -1;
    char stem[2048];
    n = snprintf(stem, sizeof stem, "%s/%s_%04d%02d%02d_%02d%02d%02d", folder, rom_name,
                 t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    if (n < 0 || n >= (int)sizeof stem) return -1;
    // Several screenshots within one second: the later ones get a number.
    for (int k = 1; k < 100; k++) {
        char path[2048];
        n = k == 1 ? snprintf(path, sizeof path, "%s.png", stem)
                   : snprintf(path, sizeof path, "%s_%d.png", stem, k);
        if (n < 0 || n >= (int)sizeof path) return -1;
        errno = 0;
        if (screenshot_write_frame(v, path, PNG_NEW) == 0) {
            printf("screenshot: %s\n", path);
            return 0;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}
