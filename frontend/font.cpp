// The bitmap font: the glyph table, the atlas texture and text drawing.
#include "frontend/font.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int CELL_W = 6;
constexpr int CELL_H = 8;
constexpr int GLYPH_COUNT = 96;
constexpr int ATLAS_W = CELL_W * GLYPH_COUNT;  // 576
constexpr int QUESTION_X = CELL_W * ('?' - 32);  // 186

// One glyph per byte 32-127, five column bytes each, left to right; bit r of a
// column is row r (bit 0 the top row, bit 7 unused). Byte 127 is a solid block.
// Lowercase letters stand in rows 2-6 under the capitals' top rows; g, p, q and
// y, which have no room below that, keep a three-row body in rows 2-4 and put
// their tail in rows 5-6, so they never read as 9, P or Y.
const uint8_t glyphs[GLYPH_COUNT * 5] = {
    0x00, 0x00, 0x00, 0x00, 0x00,  // 32 space
    0x00, 0x00, 0x5F, 0x00, 0x00,  // 33 !
    0x00, 0x03, 0x00, 0x03, 0x00,  // 34 "
    0x14, 0x7F, 0x14, 0x7F, 0x14,  // 35 #
    0x24, 0x2A, 0x7F, 0x2A, 0x12,  // 36 $
    0x23, 0x13, 0x08, 0x64, 0x62,  // 37 %
    0x36, 0x49, 0x55, 0x22, 0x50,  // 38 &
    0x00, 0x04, 0x03, 0x00, 0x00,  // 39 '
    0x00, 0x1C, 0x22, 0x41, 0x00,  // 40 (
    0x00, 0x41, 0x22, 0x1C, 0x00,  // 41 )
    0x14, 0x08, 0x3E, 0x08, 0x14,  // 42 *
    0x08, 0x08, 0x3E, 0x08, 0x08,  // 43 +
    0x00, 0x50, 0x30, 0x00, 0x00,  // 44 ,
    0x08, 0x08, 0x08, 0x08, 0x08,  // 45 -
    0x00, 0x60, 0x60, 0x00, 0x00,  // 46 .
    0x20, 0x10, 0x08, 0x04, 0x02,  // 47 /
    0x3E, 0x51, 0x49, 0x45, 0x3E,  // 48 0
    0x00, 0x42, 0x7F, 0x40, 0x00,  // 49 1
    0x42, 0x61, 0x51, 0x49, 0x46,  // 50 2
    0x22, 0x41, 0x49, 0x49, 0x36,  // 51 3
    0x18, 0x14, 0x12, 0x7F, 0x10,  // 52 4
    0x27, 0x45, 0x45, 0x45, 0x39,  // 53 5
    0x3C, 0x4A, 0x49, 0x49, 0x30,  // 54 6
    0x01, 0x01, 0x79, 0x05, 0x03,  // 55 7
    0x36, 0x49, 0x49, 0x49, 0x36,  // 56 8
    0x06, 0x49, 0x49, 0x29, 0x1E,  // 57 9
    0x00, 0x36, 0x36, 0x00, 0x00,  // 58 :
    0x00, 0x56, 0x36, 0x00, 0x00,  // 59 ;
    0x08, 0x14, 0x22, 0x41, 0x00,  // 60 <
    0x14, 0x14, 0x14, 0x14, 0x14,  // 61 =
    0x00, 0x41, 0x22, 0x14, 0x08,  // 62 >
    0x02, 0x01, 0x51, 0x09, 0x06,  // 63 ?
    0x3E, 0x41, 0x5D, 0x55, 0x1E,  // 64 @
    0x7E, 0x11, 0x11, 0x11, 0x7E,  // 65 A
    0x7F, 0x49, 0x49, 0x49, 0x36,  // 66 B
    0x3E, 0x41, 0x41, 0x41, 0x22,  // 67 C
    0x7F, 0x41, 0x41, 0x22, 0x1C,  // 68 D
    0x7F, 0x49, 0x49, 0x49, 0x41,  // 69 E
    0x7F, 0x09, 0x09, 0x09, 0x01,  // 70 F
    0x3E, 0x41, 0x49, 0x49, 0x7A,  // 71 G
    0x7F, 0x08, 0x08, 0x08, 0x7F,  // 72 H
    0x00, 0x41, 0x7F, 0x41, 0x00,  // 73 I
    0x20, 0x40, 0x41, 0x3F, 0x01,  // 74 J
    0x7F, 0x08, 0x14, 0x22, 0x41,  // 75 K
    0x7F, 0x40, 0x40, 0x40, 0x40,  // 76 L
    0x7F, 0x02, 0x0C, 0x02, 0x7F,  // 77 M
    0x7F, 0x04, 0x08, 0x10, 0x7F,  // 78 N
    0x3E, 0x41, 0x41, 0x41, 0x3E,  // 79 O
    0x7F, 0x09, 0x09, 0x09, 0x06,  // 80 P
    0x3E, 0x41, 0x51, 0x21, 0x5E,  // 81 Q
    0x7F, 0x09, 0x19, 0x29, 0x46,  // 82 R
    0x46, 0x49, 0x49, 0x49, 0x31,  // 83 S
    0x01, 0x01, 0x7F, 0x01, 0x01,  // 84 T
    0x3F, 0x40, 0x40, 0x40, 0x3F,  // 85 U
    0x0F, 0x30, 0x40, 0x30, 0x0F,  // 86 V
    0x7F, 0x20, 0x18, 0x20, 0x7F,  // 87 W
    0x63, 0x14, 0x08, 0x14, 0x63,  // 88 X
    0x03, 0x04, 0x78, 0x04, 0x03,  // 89 Y
    0x61, 0x51, 0x49, 0x45, 0x43,  // 90 Z
    0x00, 0x7F, 0x41, 0x41, 0x00,  // 91 [
    0x02, 0x04, 0x08, 0x10, 0x20,  // 92 backslash
    0x00, 0x41, 0x41, 0x7F, 0x00,  // 93 ]
    0x04, 0x02, 0x01, 0x02, 0x04,  // 94 ^
    0x40, 0x40, 0x40, 0x40, 0x40,  // 95 _
    0x00, 0x01, 0x02, 0x04, 0x00,  // 96 `
    0x20, 0x54, 0x54, 0x54, 0x78,  // 97 a
    0x7F, 0x44, 0x44, 0x44, 0x38,  // 98 b
    0x38, 0x44, 0x44, 0x44, 0x00,  // 99 c
    0x38, 0x44, 0x44, 0x44, 0x7F,  // 100 d
    0x38, 0x54, 0x54, 0x54, 0x18,  // 101 e
    0x08, 0x7E, 0x09, 0x01, 0x02,  // 102 f
    0x08, 0x54, 0x54, 0x54, 0x3C,  // 103 g
    0x7F, 0x08, 0x04, 0x04, 0x78,  // 104 h
    0x00, 0x44, 0x7D, 0x40, 0x00,  // 105 i
    0x20, 0x40, 0x44, 0x3D, 0x00,  // 106 j
    0x7F, 0x10, 0x28, 0x44, 0x00,  // 107 k
    0x00, 0x41, 0x7F, 0x40, 0x00,  // 108 l
    0x7C, 0x04, 0x78, 0x04, 0x78,  // 109 m
    0x7C, 0x08, 0x04, 0x04, 0x78,  // 110 n
    0x38, 0x44, 0x44, 0x44, 0x38,  // 111 o
    0x7C, 0x14, 0x14, 0x14, 0x08,  // 112 p
    0x08, 0x14, 0x14, 0x14, 0x7C,  // 113 q
    0x7C, 0x08, 0x04, 0x04, 0x08,  // 114 r
    0x48, 0x54, 0x54, 0x54, 0x24,  // 115 s
    0x04, 0x3F, 0x44, 0x44, 0x20,  // 116 t
    0x3C, 0x40, 0x40, 0x20, 0x7C,  // 117 u
    0x1C, 0x20, 0x40, 0x20, 0x1C,  // 118 v
    0x3C, 0x40, 0x30, 0x40, 0x3C,  // 119 w
    0x44, 0x28, 0x10, 0x28, 0x44,  // 120 x
    0x0C, 0x50, 0x50, 0x50, 0x3C,  // 121 y
    0x44, 0x64, 0x54, 0x4C, 0x44,  // 122 z
    0x00, 0x08, 0x36, 0x41, 0x41,  // 123 {
    0x00, 0x00, 0x7F, 0x00, 0x00,  // 124 |
    0x41, 0x41, 0x36, 0x08, 0x00,  // 125 }
    0x08, 0x04, 0x08, 0x10, 0x08,  // 126 ~
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F,  // 127 block
};

SDL_Texture *atlas = nullptr;
font_observer observer = nullptr;

void draw_raw(SDL_Renderer *renderer, int x, int y, int scale, uint32_t colour, const char *text) {
    SDL_SetTextureColorMod(atlas, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    SDL_SetTextureAlphaMod(atlas, colour >> 24);
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        int b = *p;
        SDL_Rect src = {b >= 32 && b <= 127 ? CELL_W * (b - 32) : QUESTION_X, 0, CELL_W, CELL_H};
        SDL_Rect dst = {x, y, CELL_W * scale, CELL_H * scale};
        SDL_RenderCopy(renderer, atlas, &src, &dst);
        x += CELL_W * scale;
    }
}

}  // namespace

void font_init(SDL_Renderer *renderer) {
    font_quit();
    uint32_t *pixels = (uint32_t *)calloc((size_t)ATLAS_W * CELL_H, sizeof(uint32_t));
    if (!pixels) return;
    for (int i = 0; i < GLYPH_COUNT; i++)
        for (int j = 0; j < 5; j++)
            for (int r = 0; r < 7; r++)
                if (glyphs[5 * i + j] & (1 << r)) pixels[r * ATLAS_W + CELL_W * i + j] = 0xFFFFFFFF;
    // Nearest-pixel scaling keeps scaled text sharp.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    atlas = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, ATLAS_W, CELL_H);
    if (atlas) {
        SDL_UpdateTexture(atlas, nullptr, pixels, ATLAS_W * 4);
        SDL_SetTextureBlendMode(atlas, SDL_BLENDMODE_BLEND);
    }
    free(pixels);
}

void font_quit() {
    if (atlas) SDL_DestroyTexture(atlas);
    atlas = nullptr;
}

int font_width(const char *text, int scale) {
    if (!text) return 0;
    return (int)strlen(text) * CELL_W * scale;
}

int font_wrap(const char *text, int max_width, int scale, font_line *lines, int max_lines) {
    if (!text || !*text) return 0;
    const int cw = CELL_W * (scale > 0 ? scale : 1);
    int n = 0;
    auto put = [&](const char *from, const char *to) {
        if (lines && n < max_lines) lines[n] = font_line{(int)(from - text), (int)(to - from)};
        n++;
    };
    for (const char *p = text;;) {
        const char *pe = strchr(p, '\n');
        if (!pe) pe = p + strlen(p);
        if (pe == p) put(p, p);
        const char *q = p;
        while (q < pe) {
            // The first break opportunity is always taken; later ones while the
            // line still fits.
            const char *end = nullptr;
            for (const char *c = q + 1; c <= pe; c++) {
                if (c != pe && *c != ' ') continue;
                if (!end || (c - q) * cw <= max_width) end = c;
                else break;
            }
            // A word wider than the whole line is broken where the line ends,
            // rather than run past it.
            if ((end - q) * cw > max_width) end = q + (max_width / cw > 1 ? max_width / cw : 1);
            put(q, end);
            q = end;
            while (q < pe && *q == ' ') q++;
        }
        if (*pe != '\n') break;
        p = pe + 1;
        if (!*p) break;  // a final line break adds no line
    }
    return n;
}

void font_fit(const char *text, int max_width, int scale, bool keep_end, char *out, size_t size) {
    if (!size) return;
    if (!text) text = "";
    const int len = (int)strlen(text);
    const int cells = max_width > 0 ? max_width / (CELL_W * (scale > 0 ? scale : 1)) : 0;
    if (len <= cells) {
        snprintf(out, size, "%s", text);
        return;
    }
    static const char MARK[] = "...";
    const int mark = 3;
    if (cells <= mark) {
        snprintf(out, size, "%.*s", cells, MARK);
        return;
    }
    int keep = cells - mark < (int)size - 1 - mark ? cells - mark : (int)size - 1 - mark;
    if (keep < 0) keep = 0;
    if (keep_end) {
        snprintf(out, size, "%s%s", MARK, text + len - keep);
        return;
    }
    int cut = keep;
    for (int i = keep; i > keep * 2 / 3; i--) {
        if (text[i] == ' ') {
            while (i > 0 && text[i - 1] == ' ') i--;
            if (i > 0) cut = i;
            break;
        }
    }
    snprintf(out, size, "%.*s%s", cut, text, MARK);
}

void font_draw(SDL_Renderer *renderer, int x, int y, int scale, uint32_t colour, int shadow,
               const char *text) {
    if (!atlas || !renderer || !text) return;
    if (observer) observer(renderer, x, y, scale, shadow ? FONT_SHADOW : FONT_PLAIN, text);
    if (shadow) draw_raw(renderer, x + scale, y + scale, scale, ((colour >> 24) * 3 >> 2) << 24, text);
    draw_raw(renderer, x, y, scale, colour, text);
}

void font_draw_outlined(SDL_Renderer *renderer, int x, int y, int scale, uint32_t colour, uint32_t outline,
                        const char *text) {
    if (!atlas || !renderer || !text) return;
    if (observer) observer(renderer, x, y, scale, FONT_OUTLINE, text);
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) draw_raw(renderer, x + dx * scale, y + dy * scale, scale, outline, text);
    draw_raw(renderer, x, y, scale, colour, text);
}

void font_set_observer(font_observer watcher) { observer = watcher; }
