// On-screen message and overlays.
#include "app/osd.h"

#include <cstdarg>
#include <cstdio>

#include "frontend/font.h"
#include "frontend/touchpad.h"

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

void osd_draw_overlays(SDL_Renderer *renderer, int in_game) {
    int out_w = 0, out_h = 0;
    if (!renderer || SDL_GetRendererOutputSize(renderer, &out_w, &out_h) != 0) return;
    int s = out_h < 240 ? 1 : out_h < 1680 ? out_h / 240 : 6;
    int m = 6 * s;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);

    if (in_game) {
        touchpad_draw(renderer, out_w, out_h);
        if (SDL_GetTicks64() < osd_until) {
            bool top = touchpad_visible() != 0;
            int h = 20 * s;
            int x = m, y = top ? m : out_h - h - m;
            int w = font_width(osd_text, s) + 15 * s;
            fill(renderer, x, y, w, h, 10, 14, 18, 200);
            fill(renderer, x, y, 2 * s, h, 53, 196, 162, 255);
            font_draw(renderer, x + 9 * s, y + 6 * s, s, TEXT_COLOUR, 0, osd_text);
        }
    }

    char title[96], text[200];
    double age = 0;
    if (osd_overlay.ach_toast && osd_overlay.ach_toast(title, sizeof title, text, sizeof text, &age)) {
        int tw = font_width(title, s), xw = font_width(text, s);
        int w = (tw > xw ? tw : xw) + 15 * s;
        int h = 29 * s;
        double slide = age < 0.3 ? 1 - age / 0.3 : 0;
        int x = out_w - w - m + (int)((w + m) * slide);
        int y = m;
        fill(renderer, x, y, w, h, 10, 14, 18, 215);
        fill(renderer, x, y, 2 * s, h, 240, 190, 60, 255);
        font_draw(renderer, x + 9 * s, y + 6 * s, s, GOLD_TEXT, 0, title);
        font_draw(renderer, x + 9 * s, y + 15 * s, s, TEXT_COLOUR, 0, text);
    }
}
