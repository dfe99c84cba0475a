// Glazefold colour ramps.
//
// Each colour is first moved to a hand-picked target (scaled by the console's
// own emphasis tint), or without a target has its HSL saturation softened.
// Its shades are then made in Oklab (Bjoern Ottosson, "A perceptual color
// space for image processing", 2020): shadows lose lightness and turn bluer
// (reds turn redder), highlights approach white, lose chroma and turn
// yellower; blue background colours have rules of their own. Out-of-gamut
// shades keep lightness and hue and lose chroma by bisection.
//
// The tables are part of the picture's look and are compared bit for bit:
// this file must be built without fast-math and without contracting
// multiply-adds.
#include "enhance/remaster_ramps.h"

#include <cmath>

#ifdef __FAST_MATH__
#error "the colour ramps must be built without fast-math"
#endif

#include "app/palette.h"

uint32_t remaster_ramp[2][8][64][RAMP_SHADES];

// Target colours of both layers, 0x00RRGGBB; 0 means no target.
static const uint32_t remaster_colors[64] = {
    0x5E5E68, 0x1C3C8C, 0x24308C, 0, 0, 0, 0, 0x4A2410,           // $00-$07
    0x3A3410, 0x234A14, 0x1F5A1A, 0, 0, 0, 0, 0x12121A,           // $08-$0F
    0x9A9AA4, 0x2F7BD8, 0x2A62C8, 0, 0, 0, 0xA0402C, 0x8E4A1C,    // $10-$17
    0x5E5A1C, 0x2F6A1C, 0x3C8F2A, 0, 0, 0x12121A, 0, 0,           // $18-$1F
    0xF8F8F4, 0x7FC4F0, 0, 0, 0, 0, 0xE08A68, 0xC88E4C,           // $20-$27
    0xB4A84A, 0, 0x439E28, 0, 0, 0x4A4A54, 0, 0,                  // $28-$2F
    0xF8F8F4, 0, 0, 0, 0, 0xF0D0C0, 0xF2C6A8, 0xF0D49C,           // $30-$37
    0xE6DDB0, 0, 0, 0, 0, 0xC8C8CC, 0, 0,                         // $38-$3F
};

// Background-only targets, taking precedence over remaster_colors there.
static const uint32_t remaster_bg_colors[64] = {
    0x605A54, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0xA29A90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

static const double pi = 3.141592653589793;

static const double saturation_threshold = 0.7;
static const double softening = 0.5;
static const double near_grey_chroma = 0.025;
static const double grey_chroma = 0.01;
static const double shadow_step = 0.085;
static const double highlight_step = 0.24;
static const double gamut_low = -0.0001, gamut_high = 1.0001;
static const int bisection_steps = 20;

// Oklab hue angles the shades are pulled towards.
static const double hue_blue = 265, hue_blue_violet = 272, hue_red = 30, hue_yellow = 100, hue_cyan = 195;

static int channel(uint32_t rgb, int shift) { return (int)((rgb >> shift) & 0xFF); }

static uint32_t pack_rgb(int r, int g, int b) { return (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b; }

// The hue-to-channel step of the standard HSL to RGB conversion.
static double hue_part(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 1.0 / 2) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

// Lowers an HSL saturation above 0.7 by half of its excess; greys and
// calmer colours come back unchanged.
static uint32_t soften(uint32_t rgb) {
    double r = channel(rgb, 16) / 255.0, g = channel(rgb, 8) / 255.0, b = channel(rgb, 0) / 255.0;
    double max = std::fmax(r, std::fmax(g, b)), min = std::fmin(r, std::fmin(g, b));
    if (max == min) return rgb;
    double l = (max + min) / 2, d = max - min;
    double s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    double sector;
    if (max == r)
        sector = (g - b) / d + (g < b ? 6 : 0);
    else if (max == g)
        sector = (b - r) / d + 2;
    else
        sector = (r - g) / d + 4;
    if (s <= saturation_threshold) return rgb;
    double s2 = saturation_threshold + (s - saturation_threshold) * softening;
    double q = l < 0.5 ? l * (1 + s2) : l + s2 - l * s2;
    double p = 2 * l - q;
    double hk = sector * 60 / 360;
    auto byte = [](double x) { return (int)(x * 255 + 0.5); };
    return pack_rgb(byte(hue_part(p, q, hk + 1.0 / 3)), byte(hue_part(p, q, hk)), byte(hue_part(p, q, hk - 1.0 / 3)));
}

static double linear(int c8) {
    double c = c8 / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Lightness, chroma and hue in degrees (0 <= h < 360) of an sRGB colour.
static void oklch_of(uint32_t rgb, double *L, double *ch, double *h) {
    double r = linear(channel(rgb, 16)), g = linear(channel(rgb, 8)), b = linear(channel(rgb, 0));
    double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    *L = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
    double A = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
    double B = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
    *ch = std::sqrt(A * A + B * B);
    *h = std::fmod(std::atan2(B, A) * 180 / pi + 360, 360);
}

// Linear sRGB of an Oklab colour given as lightness, chroma and hue in
// degrees; 1 when every channel lies within the gamut's tolerance.
static int oklch_lin(double L, double ch, double h, double out[3]) {
    double a = ch * std::cos(h * pi / 180), b = ch * std::sin(h * pi / 180);
    double l = L + 0.3963377774 * a + 0.2158037573 * b;
    double m = L - 0.1055613458 * a - 0.0638541728 * b;
    double s = L - 0.0894841775 * a - 1.2914855480 * b;
    l = l * l * l;
    m = m * m * m;
    s = s * s * s;
    out[0] = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    out[1] = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    out[2] = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
    for (int i = 0; i < 3; i++)
        if (out[i] < gamut_low || out[i] > gamut_high) return 0;
    return 1;
}

// Turns h towards `target` by at most `step` degrees along the shorter way.
static double pull_hue(double h, double target, double step) {
    double d = std::fmod(target - h + 540, 360) - 180;
    if (std::fabs(d) <= step) return target;
    return d > 0 ? std::fmod(h + step + 360, 360) : std::fmod(h - step + 360, 360);
}

static int encode(double x) {
    if (x < 0) return 0;
    x = std::fmin(x, 1);
    double v = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
    int byte = (int)(v * 255 + 0.5);
    return byte < 255 ? byte : 255;
}

// One shade t half-steps (0.5 to 3) away from the base colour (L, ch, h):
// darker when `dark`, else lighter.
static uint32_t shade(double L, double ch, double h, bool band, bool dark, double t) {
    double L2, ch2, h2 = h;
    if (dark) {
        L2 = L - shadow_step * t;
        if (ch < grey_chroma) {
            ch2 = std::fmax(ch, 0.01 * t);
            h2 = hue_blue;
        } else if (ch < near_grey_chroma) {
            ch2 = std::fmax(ch, 0.01 * t);
            h2 = pull_hue(h, hue_blue, 4 * t);
        } else if (band) {
            ch2 = (1 - 0.04 * t) * ch;
            h2 = pull_hue(h, hue_blue_violet, 3 * t);
        } else {
            // Chroma moves towards a fixed share of the lightness as it falls.
            double k = ch / L;
            ch2 = (k + (0.22 - k) * 0.1 * t) * std::fmax(L2, 0);
            bool cool = h >= 100 && h <= 300;
            h2 = cool ? pull_hue(h, hue_blue, 4 * t) : pull_hue(h, hue_red, 3 * t);
        }
    } else {
        L2 = L + (1 - L) * highlight_step * t;
        if (band) {
            ch2 = (1 - 0.05 * t) * ch;
            h2 = pull_hue(h, hue_cyan, 12 * t);
        } else {
            ch2 = (1 - 0.12 * t) * ch;
            if (ch >= near_grey_chroma) h2 = pull_hue(h, hue_yellow, 6 * t);
        }
    }

    double Lc = std::fmin(std::fmax(L2, 0), 1);
    double rgb[3];
    if (!oklch_lin(Lc, ch2, h2, rgb)) {
        double lo = 0, hi = ch2;
        for (int i = 0; i < bisection_steps; i++) {
            double mid = (hi + lo) * 0.5;
            if (oklch_lin(Lc, mid, h2, rgb))
                lo = mid;
            else
                hi = mid;
        }
        oklch_lin(Lc, lo, h2, rgb);
    }
    return 0xFF000000u | pack_rgb(encode(rgb[0]), encode(rgb[1]), encode(rgb[2]));
}

// The base colour: the target dimmed or tinted as the console tints its own
// colour under this emphasis, else the console colour softened.
static uint32_t base_colour(uint32_t target, uint32_t console, uint32_t console_plain) {
    if (target == 0) return soften(console);
    int out[3];
    for (int k = 0; k < 3; k++) {
        int shift = 16 - 8 * k;
        double v = (double)(channel(console, shift) + 1) * channel(target, shift) / (channel(console_plain, shift) + 1);
        out[k] = v > 255 ? 255 : (int)v;
    }
    return pack_rgb(out[0], out[1], out[2]);
}

void build_ramps() {
    uint32_t pal[512];
    nes_palette_build(pal);
    for (int layer = 0; layer < 2; layer++) {
        for (int e = 0; e < 8; e++) {
            for (int c = 0; c < 64; c++) {
                uint32_t target = remaster_colors[c];
                if (layer == RAMP_BACKGROUND && remaster_bg_colors[c] != 0) target = remaster_bg_colors[c];
                uint32_t base = base_colour(target, pal[e * 64 + c], pal[c]);
                double L, ch, h;
                oklch_of(base, &L, &ch, &h);
                bool band = layer == RAMP_BACKGROUND && ch >= near_grey_chroma && h >= 225 && h <= 285;
                uint32_t *out = remaster_ramp[layer][e][c];
                for (int i = 0; i < RAMP_SHADES; i++) {
                    if (i == RAMP_BASE)
                        out[i] = 0xFF000000u | base;
                    else
                        out[i] = shade(L, ch, h, band, i < RAMP_BASE, std::abs(i - RAMP_BASE) / 2.0);
                }
            }
        }
    }
}
