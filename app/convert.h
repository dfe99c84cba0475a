// Colour conversion of the game picture and the scaling rectangles: which part
// of the picture is shown (the console's 256 x 240 picture, or a rectangle of
// the 384 x 272 wide picture) and where it goes on the output.
#pragma once
#include <SDL.h>
#include <cstdint>

#include "app/palette.h"

// Wide picture: the console picture sits at columns 64-319 and rows 16-255.
constexpr int WIDE_W = 384;
constexpr int WIDE_H = 272;
constexpr int CONSOLE_W = 256;
constexpr int CONSOLE_H = 240;

// Buffers of the requested wide rectangle, rows of the rectangle's width.
extern uint8_t wide_fb[WIDE_H * WIDE_W];    // palette indices
extern uint8_t wide_emph[WIDE_H];           // mask-register value per row
extern uint32_t wide_hbg[WIDE_H * WIDE_W];  // hd_pixel background words
extern uint32_t wide_hspr[WIDE_H * WIDE_W]; // hd_pixel sprite words

// The converted picture, ARGB8888 with alpha 0xFF, rows of convert_w pixels.
extern uint32_t convert_rgb[WIDE_H * WIDE_W];
extern int32_t convert_w, convert_h;

// The 512 colours, built at start-up with nes_palette_build.
extern nes_palette palette;

struct app_config;

// What the conversion reads: the picture settings and the size of the area
// the picture is drawn into (the renderer's output, or the chosen render size
// in fullscreen; width 0 for the launcher's picture, which has no wide fill).
struct convert_view {
    int32_t aspect, overscan, scaling, display_mode, textures, title_sorimane;
    int32_t out_w, out_h;
};

// The view of the settings record for an area of out_w x out_h.
convert_view convert_view_of(const app_config &settings, int out_w, int out_h);

// The integer factor of the wide fill, or 0 when the fill is off.
int convert_integer_fill(const convert_view &v);

// How many extra picture rows (above and below) and columns (left and right)
// the wide fill shows at factor n.
void convert_fill_extent(const convert_view &v, int n, int *rows, int *cols);

// The rectangle of the picture to show: in wide coordinates at 16:9 and
// 16:10, else in console coordinates.
SDL_Rect convert_source_rect(const convert_view &v);

// Where a source picture of src_w x src_h goes in the view's area.
SDL_Rect convert_dest_rect(const convert_view &v, int src_w, int src_h);

// Converts the rectangle into convert_rgb and sets convert_w and convert_h. Returns 0,
// or -1 (nothing converted) when the rectangle does not lie inside its picture.
int convert_frame_to_rgb(const convert_view &v, const SDL_Rect &src);

// Looks for the tile pack "remaster.pak" in the program folder, then the data
// folder, and starts the Glazefold textures with the first one that opens (or
// with none).
void convert_setup_textures(const char *prog_dir, const char *data_dir);
