// The built-in 5x7 bitmap font: one texture of the 96 printable ASCII bytes,
// drawn scaled, tinted and with an optional drop shadow.
#pragma once
#include <cstddef>
#include <cstdint>

struct SDL_Renderer;

// Builds the font texture on the renderer (once, after the renderer exists).
void font_init(SDL_Renderer *renderer);

// Destroys the font texture, if any. Drawing does nothing afterwards.
void font_quit();

// Width in pixels of the text at the scale: one 6-pixel cell per byte.
int font_width(const char *text, int scale);

// One line of a wrapped text: `len` bytes from byte `start` of the text.
struct font_line {
    int start, len;
};

// Breaks the text into lines at most max_width pixels wide at the scale. "\n"
// ends a paragraph (an empty paragraph is one empty line; a final "\n" adds
// none). A line ends at its last space that still fits (the first one is
// always taken), and the spaces there are skipped; a word wider than the
// whole line is broken where the line ends. Returns the number of lines and
// writes the first max_lines of them (lines may be null to count only).
int font_wrap(const char *text, int max_width, int scale, font_line *lines, int max_lines);

// Shortens the text to at most max_width pixels at the scale, marking the cut
// with "...": the end goes, or with keep_end the start. A cut in the last third
// of the kept text moves back to the space before it, so that whole words stay.
void font_fit(const char *text, int max_width, int scale, bool keep_end, char *out, size_t size);

// Draws the zero-terminated byte string with its top-left corner at (x, y), each
// cell 6*scale x 8*scale. colour is 0xAABBGGRR; a non-zero shadow first draws the
// text in translucent black one scale unit right of and below it. Bytes outside
// 32-127 draw as "?". Does nothing before font_init or after font_quit.
void font_draw(SDL_Renderer *renderer, int x, int y, int scale, uint32_t colour, int shadow,
               const char *text);

// Draws the text over an outline in the colour `outline`, one scale unit wide
// all around and under its letters: each letter then stands on the outline
// whatever lies behind, and the letters stay apart.
void font_draw_outlined(SDL_Renderer *renderer, int x, int y, int scale, uint32_t colour, uint32_t outline,
                        const char *text);

// How a text was drawn, for whoever watches the drawing (tests that check where
// texts land): its top-left corner, scale and bytes, and how far a shadow or an
// outline reaches beyond its cells, in scale units (shadow: right and below;
// outline: on every side).
enum font_edge : int { FONT_PLAIN = 0, FONT_SHADOW = 1, FONT_OUTLINE = 2 };
typedef void (*font_observer)(SDL_Renderer *renderer, int x, int y, int scale, int edge, const char *text);
// Null stops watching.
void font_set_observer(font_observer observer);
