// The wide picture of the 16:9 and 16:10 aspects: the console picture in the
// middle of a 384 x 272 picture, with the game's map squares and the people
// standing on them around it. The squares come from the game's own map
// routine, run in the machine's sandbox once per emulated frame.
#pragma once
#include <cstdint>

// Size of the wide picture; the console picture sits at columns 64-319 and
// rows 16-255 (buffer position = screen position + (64, 16)).
constexpr int WIDESCREEN_W = 384;
constexpr int WIDESCREEN_H = 272;

// Composes the w x h rectangle whose top-left buffer position is (x0, y0)
// into rows of w elements: palette indices, one mask-register byte per row,
// and (when given) the background and sprite hd_pixel words. Returns 1 when
// the map around the screen is known this frame, else 0 (the console picture
// with black around it).
int widescreen_render_hd(uint8_t *fb_out, uint8_t *mask_out, uint32_t *hbg_out, uint32_t *hspr_out,
                         int x0, int y0, int w, int h);
int widescreen_render(uint8_t *fb_out, uint8_t *mask_out, int x0, int y0, int w, int h);

// Width of the wide picture to show for `lines` picture lines at a display
// aspect, with console pixels `pixel_aspect` times as wide as high: even,
// 256-384.
int widescreen_visible_width(int lines, double pixel_aspect, double display_aspect);

// Forgets every cached map square and the last decode, so that no square of
// an earlier game or session is shown. Call after a ROM is loaded and after
// every power-on.
void widescreen_forget();

// How many times the last decode called the game's map routine in the
// sandbox (what the decode costs, for the benchmark).
int widescreen_routine_calls();
