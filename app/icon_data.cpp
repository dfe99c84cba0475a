// The window icon: a shield with a key, drawn at 16 x 16 and shown at 4x.
#include "app/icon_data.h"

static const char *const drawing[16] = {
    "................",
    "..############..",
    ".#TTTTTTTTTTTT#.",
    ".#TTTTggggTTTT#.",
    ".#TTTgTTTTgTTT#.",
    ".#TTTgTTTTgTTT#.",
    ".#TTTTggggTTTT#.",
    ".#TTTTTggTTTTT#.",
    ".#TTTTTggTTTTT#.",
    "..#TTTTggggTT#..",
    "..#TTTTggTTTT#..",
    "...#TTTggggT#...",
    "....#TTTTTT#....",
    ".....#TTTT#.....",
    "......####......",
    "................",
};

static uint8_t pixels[icon_width * icon_height * 4];

const uint8_t *icon_rgba() {
    for (int y = 0; y < icon_height; y++) {
        for (int x = 0; x < icon_width; x++) {
            char c = drawing[y / 4][x / 4];
            uint8_t *p = pixels + (y * icon_width + x) * 4;
            uint8_t r = 0, g = 0, b = 0, a = 255;
            switch (c) {
            case '#': r = 20, g = 26, b = 32; break;      // outline
            case 'T': r = 53, g = 196, b = 162; break;    // the menu's accent colour
            case 'g': r = 240, g = 190, b = 60; break;    // gold key
            default: a = 0; break;
            }
            p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        }
    }
    return pixels;
}
