// Screenshots: the game picture at one pixel per console pixel, and the whole
// window as it was last drawn, written as PNG files.
#pragma once
#include <SDL.h>
#include <ctime>

#include "app/convert.h"
#include "app/png.h"

// Reads the renderer's whole output and writes it to `path`. Returns 0, or -1
// when the read or the write fails (nothing is written after a failed read).
int screenshot_write_window(SDL_Renderer *renderer, const char *path, png_mode mode = PNG_REPLACE);

// Writes the game picture as the view shows it, but with the
// overscan crop undone, at one pixel per console pixel. Returns 0 or -1.
int screenshot_write_frame(const convert_view &v, const char *path, png_mode mode = PNG_REPLACE);

// The screenshot key: writes the game picture to the "screenshots" folder of
// the data folder (ending in a separator; the folder is created when missing),
// named after the ROM and the local time `when`. An existing file is never
// replaced: a name already taken gets "_2", "_3" ... before ".png". On success
// prints "screenshot: PATH" and returns 0; else returns -1 with errno telling
// why, and prints nothing. `path` gets the file written, or the one that
// could not be (empty when no name could be made).
int screenshot_take(const convert_view &v, const char *data_dir, const char *rom_name, time_t when, char *path,
                    size_t path_size);
