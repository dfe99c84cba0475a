// NES palette from a model of the 2C02's composite video output.
//
// Each colour is a square wave on the colour subcarrier between two signal
// levels chosen by its luma; the hue sets the wave's phase. Twelve samples per
// subcarrier cycle are demodulated into YIQ and then to RGB, as described on the
// NESdev wiki ("NTSC video"). The emphasis bits attenuate the part of the cycle
// that belongs to their colour.
#include "app/palette.h"

#include <cmath>

// Composite levels in volts: low levels for luma 0-3, then high levels.
static const double levels[8] = {0.350, 0.518, 0.962, 1.550, 1.094, 1.506, 1.962, 1.962};

static const double black = 0.518;
static const double span = 1.444; // white 1.962 minus black 0.518
static const double emphasis_factor = 0.746;
static const double gamma_exp = 1.1;
static const double pi = 3.141592653589793;

static uint32_t channel_byte(double x) {
    if (x <= 0) return 0;
    double y = 255.95 * std::pow(x, gamma_exp);
    if (y > 255) return 255;
    return (uint32_t)y;
}

static uint32_t colour_of(int emphasis, int colour) {
    int hue = colour & 15;
    int luma = (colour >> 4) & 3;
    double low, high;
    if (hue >= 14) {
        low = high = black;
    } else {
        low = levels[luma];
        high = levels[4 + luma];
        if (hue == 0) low = high;
        else if (hue == 13) high = low;
    }
    double y = 0, i = 0, q = 0;
    for (int j = 0; j < 12; j++) {
        double s = (hue + 8 + j) % 12 < 6 ? high : low;
        bool dark = ((emphasis & 1) && (j + 8) % 12 < 6) ||
                    ((emphasis & 2) && j % 12 < 6) ||
                    ((emphasis & 4) && (j + 4) % 12 < 6);
        if (dark) s *= emphasis_factor;
        double v = (s - black) / span / 12;
        double angle = (j * pi) / 6;
        y += v;
        i += v * std::cos(angle);
        q += v * std::sin(angle);
    }
    double r = 0.946882 * i + y + 0.623557 * q;
    double g = y - 0.274788 * i - 0.635691 * q;
    double b = y - 1.108545 * i + 1.709007 * q;
    return channel_byte(r) << 16 | channel_byte(g) << 8 | channel_byte(b);
}

void nes_palette_build(uint32_t out[NES_PALETTE_SIZE]) {
    for (int e = 0; e < 8; e++)
        for (int c = 0; c < 64; c++) out[e * 64 + c] = colour_of(e, c);
}
