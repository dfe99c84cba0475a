// Text contrast in a picture by the WCAG formula: the pixels in the menu's
// text colours are measured against the other pixels right beside them, which
// are what the text stands on.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/ui.h"

// A colour word (0xAABBGGRR) as the pixel 0xRRGGBB it draws when opaque.
constexpr uint32_t colour_rgb(uint32_t word) {
    return (word & 0xFF) << 16 | (word >> 8 & 0xFF) << 8 | (word >> 16 & 0xFF);
}

// The menu's three text colours as pixels: dim, text and accent.
constexpr uint32_t TEXT_COLOURS[3] = {colour_rgb(C_DIM), colour_rgb(C_TEXT), colour_rgb(C_ACCENT)};
enum text_colour_index { TEXT_DIM = 0, TEXT_BRIGHT = 1, TEXT_ACCENT = 2 };

// Relative luminance of an sRGB colour 0xRRGGBB.
inline double wcag_luminance(uint32_t rgb) {
    auto lin = [](uint32_t c8) {
        double c = c8 / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(rgb >> 16 & 255) + 0.7152 * lin(rgb >> 8 & 255) + 0.0722 * lin(rgb & 255);
}

// Contrast ratio of two colours, 1 to 21.
inline double wcag_contrast(uint32_t a, uint32_t b) {
    double la = wcag_luminance(a), lb = wcag_luminance(b);
    return la > lb ? (la + 0.05) / (lb + 0.05) : (lb + 0.05) / (la + 0.05);
}

struct text_contrast {
    int pixels[3] = {0, 0, 0}; // text pixels of each colour with something else beside them
    double worst = 99;         // the lowest ratio found
    int x = -1, y = -1;        // the text pixel where it was found
    uint32_t text = 0, behind = 0;

    std::string describe() const {
        char buf[160];
        snprintf(buf, sizeof buf, "worst %.2f:1 at %d,%d (text %06X on %06X); dim %d, text %d, accent %d pixels", worst,
                 x, y, text, behind, pixels[0], pixels[1], pixels[2]);
        return buf;
    }
};

// Measures the rectangle from (x0, y0) to (x1 - 1, y1 - 1) of a w x h picture
// whose pixels `at(x, y)` gives as 0xRRGGBB: every text pixel against each of
// its eight neighbours that is none. `kind(x, y)` says which pixels are text:
// the index of their text colour (counted apart), or -1.
template <class Pixel, class Kind>
text_contrast measure_contrast(Pixel at, Kind kind, int w, int h, int x0, int y0, int x1, int y1) {
    text_contrast r;
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < h; y++) {
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < w; x++) {
            int k = kind(x, y);
            if (k < 0) continue;
            uint32_t c = at(x, y);
            bool edge = false;
            for (int dy = -1; dy <= 1; dy++) {
                for (int dx = -1; dx <= 1; dx++) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    if (kind(nx, ny) >= 0) continue;
                    uint32_t n = at(nx, ny);
                    edge = true;
                    double ratio = wcag_contrast(c, n);
                    if (ratio < r.worst) {
                        r.worst = ratio;
                        r.x = x;
                        r.y = y;
                        r.text = c;
                        r.behind = n;
                    }
                }
            }
            if (edge) r.pixels[k]++;
        }
    }
    return r;
}

// The same where the text is every pixel in one of the menu's text colours.
template <class Pixel>
text_contrast measure_text_contrast(Pixel at, int w, int h, int x0, int y0, int x1, int y1) {
    auto kind = [&](int x, int y) {
        uint32_t c = at(x, y);
        for (int i = 0; i < 3; i++)
            if (c == TEXT_COLOURS[i]) return i;
        return -1;
    };
    return measure_contrast(at, kind, w, h, x0, y0, x1, y1);
}

// The menu's text areas in a w x h output as its layout places them, each with
// the text colours it must hold: the title line above the header rule (title
// and subtitle); the tab column and the row panel, right of the accent bars that
// mark the current tab and row (bars, not text, that touch the picture beside
// the panels; the row panel's text is required only when the tab has rows);
// the status and footer lines below the panels.
struct text_area {
    const char *name;
    int x0, y0, x1, y1;
    std::vector<int> colours;
};
inline std::vector<text_area> menu_text_areas(int w, int h, bool rows) {
    int s = ui_scale(w, h);
    int tw = 102 * s < w / 3 ? 102 * s : w / 3, lx = tw + 16 * s;
    return {{"title line", 0, 0, w, 28 * s, {TEXT_DIM, TEXT_ACCENT}},
            {"tab column", 10 * s, 36 * s, 8 * s + tw, h - 32 * s, {TEXT_DIM, TEXT_BRIGHT}},
            {"row panel", lx + 2 * s, 36 * s, w - 8 * s, h - 32 * s, rows ? std::vector<int>{TEXT_DIM} : std::vector<int>{}},
            {"status and footer", 0, h - 32 * s, w, h, {TEXT_DIM, TEXT_BRIGHT}}};
}

// Expects the text of every area of the menu, and every text pixel at 4.5:1
// or more against what lies beside it.
template <class Pixel>
void expect_readable_text(Pixel at, int w, int h, const std::string &what, bool rows = true) {
    for (const text_area &a : menu_text_areas(w, h, rows)) {
        text_contrast c = measure_text_contrast(at, w, h, a.x0, a.y0, a.x1, a.y1);
        for (int k : a.colours) EXPECT_GT(c.pixels[k], 0) << what << ", " << a.name << ": " << c.describe();
        EXPECT_GE(c.worst, 4.5) << what << ", " << a.name << ": " << c.describe();
    }
}
