// On-screen message and overlays.
#include "app/osd.h"

#include <cstdarg>
#include <cstdio>

#include "frontend/font.h"
#include "frontend/touchpad.h"
#include "frontend/ui.h"

char osd_text[OSD_TEXT_SIZE];
uint64_t osd_until;
uint64_t osd_show_ms = OSD_SHOW_MS;
osd_services osd_overlay;

static const uint32_t TEXT_COLOUR = 0xFFF2EEE8; // RGB (232, 238, 242)
static const uint32_t GOLD_TEXT = 0xFF3CBEF0;   // RGB (240, 190, 60)

void osd(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(osd_text, sizeof osd_text, format, ap);
    va_end(ap);
    if (n < 0) osd_text[0] = 0;
    osd_until = SDL_GetTicks64() + osd_show_ms;
    printf("%s\n", osd_text);
    fflush(stdout);
}

static void fill(SDL_Renderer *r, int x, int y, int w, int h, Uint8 cr, Uint8 cg, Uint8 cb, Uint8 ca) {
    SDL_SetRenderDrawColor(r, cr, cg, cb, ca);
    SDL_Rect rect = {x, y, w, h};
    SDL_RenderFillRect(r, &rect);
}

// The room the message box may fill: the output within the margin m; with the
// touch controls, the top left corner, left of any control beside its first
// line and above any control below it, one margin away from them.
static SDL_Rect message_room(int out_w, int out_h, int s, int m, bool top) {
    SDL_Rect room = {m, m, out_w - 2 * m, out_h - 2 * m};
    if (!top) return room;
    SDL_Rect areas[8];
    int n = touchpad_areas(out_w, out_h, areas, 8);
    const SDL_Rect first_line = {m, m, room.w, 20 * s};
    for (int i = 0; i < n; i++)
        if (SDL_HasIntersection(&areas[i], &first_line) && areas[i].x - 2 * m < room.w) room.w = areas[i].x - 2 * m;
    const SDL_Rect column = {m, m, room.w, room.h};
    for (int i = 0; i < n; i++)
        if (SDL_HasIntersection(&areas[i], &column) && areas[i].y > m && areas[i].y - 2 * m < room.h)
            room.h = areas[i].y - 2 * m;
    return room;
}

// The message box: 20 x s high for one line of text, 9 x s more for each
// further line. A message wider than its room is wrapped; one that still does
// not fit ends its last line in "...".
static SDL_Rect draw_message(SDL_Renderer *renderer, int out_w, int out_h, int s, int m) {
    constexpr int LINES_MAX = 24;
    const bool top = touchpad_visible() != 0;
    const SDL_Rect room = message_room(out_w, out_h, s, m, top);
    const int pad = 15 * s;  // the accent bar and the space around the text
    const int text_w = room.w - pad > 6 * s ? room.w - pad : 6 * s;
    int fit = (room.h - 20 * s) / (9 * s) + 1;
    fit = fit < 1 ? 1 : fit > LINES_MAX ? LINES_MAX : fit;
    char text[OSD_TEXT_SIZE];
    snprintf(text, sizeof text, "%s", osd_text);
    for (char *p = text; *p; p++)
        if (*p == '\n') *p = ' ';  // one paragraph
    font_line wrapped[OSD_TEXT_SIZE];
    const int n = font_wrap(text, text_w, s, wrapped, OSD_TEXT_SIZE);
    const int shown = n < fit ? n : fit;
    char lines[LINES_MAX][OSD_TEXT_SIZE];
    int widest = 0;
    for (int i = 0; i < shown; i++) {
        if (i == shown - 1 && n > shown) font_fit(text + wrapped[i].start, text_w, s, false, lines[i], sizeof lines[i]);
        else snprintf(lines[i], sizeof lines[i], "%.*s", wrapped[i].len, text + wrapped[i].start);
        int lw = font_width(lines[i], s);
        if (lw > widest) widest = lw;
    }
    const int w = widest + pad, h = 20 * s + (shown > 1 ? shown - 1 : 0) * 9 * s;
    const int x = m, y = top ? m : out_h - h - m;
    fill(renderer, x, y, w, h, 10, 14, 18, 200);
    fill(renderer, x, y, 2 * s, h, 53, 196, 162, 255);
    for (int i = 0; i < shown; i++) font_draw(renderer, x + 9 * s, y + 6 * s + i * 9 * s, s, TEXT_COLOUR, 0, lines[i]);
    return SDL_Rect{x, y, w, h};
}

// The room of the toast, h pixels high: the top right corner within the
// margin, right of the touch controls (when drawn) and the message beside it, one margin
// away from them; where a toast want pixels wide does not fit there, the
// whole width below them when that is clear; else the corner, where the
// toast is shortened.
static SDL_Rect toast_room(int out_w, int out_h, int m, int want, int h, bool controls, const SDL_Rect &message) {
    SDL_Rect areas[9];
    int n = controls ? touchpad_areas(out_w, out_h, areas, 8) : 0;
    if (message.w > 0) areas[n++] = message;
    int left = m, below = m;
    const SDL_Rect band = {m, m, out_w - 2 * m, h};
    for (int i = 0; i < n; i++) {
        if (!SDL_HasIntersection(&areas[i], &band)) continue;
        if (areas[i].x + areas[i].w + m > left) left = areas[i].x + areas[i].w + m;
        if (areas[i].y + areas[i].h + m > below) below = areas[i].y + areas[i].h + m;
    }
    const SDL_Rect beside = {left, m, out_w - m - left, h}, under = {m, below, out_w - 2 * m, h};
    if (beside.w >= want || below + h > out_h - m) return beside;
    for (int i = 0; i < n; i++)
        if (SDL_HasIntersection(&areas[i], &under)) return beside;
    return under;
}

// The achievement toast: a title and a line of text, each shortened with
// "..." to the room; it slides in from the right during its first 0.3 s.
static void draw_toast(SDL_Renderer *renderer, int out_w, int out_h, int s, int m, bool controls,
                       const SDL_Rect &message) {
    char title[96], text[200];
    double age = 0;
    if (!osd_overlay.ach_toast || !osd_overlay.ach_toast(title, sizeof title, text, sizeof text, &age)) return;
    const int pad = 15 * s, h = 29 * s;  // the bar and the space around the text; two lines
    const int tw = font_width(title, s), xw = font_width(text, s);
    const SDL_Rect room = toast_room(out_w, out_h, m, (tw > xw ? tw : xw) + pad, h, controls, message);
    const int text_w = room.w - pad > 6 * s ? room.w - pad : 6 * s;
    char title_shown[sizeof title], text_shown[sizeof text];
    font_fit(title, text_w, s, false, title_shown, sizeof title_shown);
    font_fit(text, text_w, s, false, text_shown, sizeof text_shown);
    const int ts = font_width(title_shown, s), xs = font_width(text_shown, s);
    const int w = (ts > xs ? ts : xs) + pad;
    const double slide = age < 0.3 ? 1 - age / 0.3 : 0;
    const int x = room.x + room.w - w + (int)((out_w - (room.x + room.w - w)) * slide), y = room.y;
    fill(renderer, x, y, w, h, 10, 14, 18, 215);
    fill(renderer, x, y, 2 * s, h, 240, 190, 60, 255);
    font_draw(renderer, x + 9 * s, y + 6 * s, s, GOLD_TEXT, 0, title_shown);
    font_draw(renderer, x + 9 * s, y + 15 * s, s, TEXT_COLOUR, 0, text_shown);
}

void osd_draw_overlays(SDL_Renderer *renderer, int in_game) {
    int out_w = 0, out_h = 0;
    if (!renderer || SDL_GetRendererOutputSize(renderer, &out_w, &out_h) != 0) return;
    const int s = ui_scale(out_w, out_h), m = 6 * s;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);

    SDL_Rect message = {0, 0, 0, 0};
    if (in_game) {
        touchpad_draw(renderer, out_w, out_h);
        if (SDL_GetTicks64() < osd_until) message = draw_message(renderer, out_w, out_h, s, m);
    }
    draw_toast(renderer, out_w, out_h, s, m, in_game != 0, message);
}
