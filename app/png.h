// PNG files with stored (uncompressed) deflate blocks; no image library needed.
#pragma once
#include <cstdint>

// What a writer does when a file of that name exists already.
enum png_mode : int {
    PNG_REPLACE = 0, // the finished file is renamed over the old one
    PNG_NEW = 1,     // an existing file is kept and the write fails (errno EEXIST)
};

// Writes a width x height picture given as rows of RGB bytes (3 per pixel, top
// row first, no padding) to the UTF-8 path. The file is built in a temporary
// file beside the target and gets its name only when complete. Returns 0 on
// success, -1 when the picture is empty or too large or the file cannot be
// written; a failed write leaves any earlier file of that name as it was.
int png_write_rgb(const char *path, int width, int height, const uint8_t *rgb,
                  png_mode mode = PNG_REPLACE);

// The same for 32-bit pixels 0xAARRGGBB (the alpha byte is dropped).
int png_write_rgb32(const char *path, const uint32_t *pixels, int width, int height,
                    png_mode mode = PNG_REPLACE);
