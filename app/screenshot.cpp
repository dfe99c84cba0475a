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

// The k-th name of a screenshot: "STEM.png", then "STEM_2.png" and on. False when it does not fit.
static bool shot_name(const char *stem, int k, char *path, size_t path_size) {
    int n = k == 1 ? snprintf(path, path_size, "%s.png", stem) : snprintf(path, path_size, "%s_%d.png", stem, k);
    if (n >= 0 && (size_t)n < path_size) return true;
    errno = ENAMETOOLONG;
    return false;
}

int screenshot_take(const convert_view &v, const char *data_dir, const char *rom_name, time_t when, char *path,
                    size_t path_size) {
    path[0] = 0;
    errno = EINVAL;
    struct tm t;
    if (!data_dir || !rom_name || !localtime_r(&when, &t)) return -1;
    char folder[1200];
    int n = snprintf(folder, sizeof folder, "%sscreenshots", data_dir);
    char stem[2048];
    int m = snprintf(stem, sizeof stem, "%s/%s_%04d%02d%02d_%02d%02d%02d", folder, rom_name, t.tm_year + 1900,
                     t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    errno = ENAMETOOLONG;
    if (n < 0 || n >= (int)sizeof folder || m < 0 || m >= (int)sizeof stem) return -1;
    if (!shot_name(stem, 1, path, path_size) || !plat_make_dir(folder)) return -1;
    // Several screenshots within one second: the later ones get a number.
    for (int k = 1; k < 100; k++) {
        if (!shot_name(stem, k, path, path_size)) return -1;
        errno = 0;
        if (screenshot_write_frame(v, path, PNG_NEW) == 0) {
            printf("screenshot: %s\n", path);
            return 0;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}
