// Processor-side pictures and geometry of the picture effects.
#include "app/shader_gen.h"

#include "app/config.h"

#include <cmath>

// Scanline darkness across the eight texel rows of one picture line.
static const double profile[SCAN_ROWS_PER_LINE] = {1, 0.5, 0.12, 0, 0, 0.12, 0.5, 1};

static uint8_t to_byte(double a) {
    if (a < 0) a = 0;
    if (a > 1) a = 1;
    return (uint8_t)(int)(a * 255 + 0.5);
}

static double at_most(double a, double b) { return a < b ? a : b; }

// A strength outside 0..2 counts as the middle one, 1.0, so it never indexes past the table.
double shader_gen_factor(int strength) {
    static const double f[3] = {0.6, 1.0, 1.45};
    return strength >= 0 && strength <= 2 ? f[strength] : 1.0;
}

uint8_t shader_gen_glow_alpha(int strength) {
    return to_byte(at_most(shader_gen_factor(strength) * 0.3, 0.6));
}

// Black texels whose alpha alone carries the darkness. The profile is dark at both ends, so the
// dark rows of neighbouring lines meet in one band. The caller's buffer holds lines *
// SCAN_ROWS_PER_LINE * SCAN_TEX_W texels.
void shader_gen_scan_texels(int lines, int strength, uint32_t *out) {
    double s = at_most(shader_gen_factor(strength) * 0.45, 0.85);
    for (int r = 0; r < lines * SCAN_ROWS_PER_LINE; r++) {
        uint32_t texel = (uint32_t)to_byte(profile[r % SCAN_ROWS_PER_LINE] * s) << 24;
        for (int x = 0; x < SCAN_TEX_W; x++) out[r * SCAN_TEX_W + x] = texel;
    }
}

void shader_gen_vig_texels(int strength, uint32_t *out) {
    double s = at_most(shader_gen_factor(strength) * 0.35, 0.7);
    for (int y = 0; y < VIG_SIZE; y++) {
        // Sampling at texel centres keeps the picture symmetric about 0.
        double v = 2 * (y + 0.5) / VIG_SIZE - 1;
        for (int x = 0; x < VIG_SIZE; x++) {
            double u = 2 * (x + 0.5) / VIG_SIZE - 1;
            double q = u * u + v * v;
            // q nears 2 in the corners, so q * q * 0.25 nears 1 there and the darkness nears s.
            double a = q * q * s * 0.25;
            // The corners are rounded: black outside a 0.05 radius, with a
            // 0.012 soft edge.
            double au = std::fabs(u), av = std::fabs(v);
            if (au > 0.95 && av > 0.95) {
                double r = std::sqrt((au - 0.95) * (au - 0.95) + (av - 0.95) * (av - 0.95)) - 0.05;
                if (r > 0)
                    a = 1;
                else if (r > -0.012) {
                    double edge = (r + 0.012) / 0.012;
                    // Taking the larger value keeps the soft edge from lightening the vignette
                    // beneath it.
                    a = a > edge ? a : edge;
                }
            }
            out[y * VIG_SIZE + x] = (uint32_t)to_byte(a) << 24;
        }
    }
}

// One row of m texels, each keeping one channel full and dimming the other two: at strength 1 the
// dim value is 184.
void shader_gen_mask_texels(int m, int strength, uint32_t *out) {
    double s = at_most(shader_gen_factor(strength) * 0.28, 0.6);
    uint32_t dim = to_byte(1 - s);
    for (int x = 0; x < m; x++) {
        uint32_t r = x % 3 == 0 ? 255 : dim, g = x % 3 == 1 ? 255 : dim, b = x % 3 == 2 ? 255 : dim;
        out[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
}

// Rounds the scale up, then limits it to 1..SHARP_MAX: 1080 over 240 gives 5 before the cap.
int shader_gen_sharp_factor(int dst_h, int src_h) {
    if (src_h <= 0 || dst_h <= 0) return 1;
    int k = (dst_h + src_h - 1) / src_h;
    return k < 1 ? 1 : k > SHARP_MAX ? SHARP_MAX : k;
}

// Covers the whole output and lets the excess hang over, so x or y can be negative: 1600x900 at a
// ratio of 4:3 gives {0, -150, 1600, 1200}.
SDL_Rect shader_gen_attract_rect(int ow, int oh, int aspect, int src_h) {
    double a = config_aspect_ratio(aspect, src_h);
    int h = (int)(ow / a + 0.5);
    if (oh > h) {
        int w = (int)(oh * a + 0.5);
        return SDL_Rect{(ow - w) / 2, 0, w, oh};
    }
    return SDL_Rect{0, (oh - h) / 2, ow, h};
}

// Without an overlap the result is dst itself, not an empty rectangle.
SDL_Rect shader_gen_clip(const SDL_Rect &dst, int w, int h) {
    SDL_Rect all = {0, 0, w, h}, clip;
    return SDL_IntersectRect(&dst, &all, &clip) ? clip : dst;
}

// Unlike the attract rectangle, this one fits inside the output: 256x240 in 1920x1080 gives {384,
// 0, 1152, 1080}.
SDL_Rect shader_gen_scene_rect(int ow, int oh, int w, int h, bool fixed) {
    if (!fixed || w <= 0 || h <= 0) return SDL_Rect{0, 0, ow, oh};
    int fit_h = (int)((double)h * ow / w + 0.5);
    if (oh < fit_h) {
        int fit_w = (int)((double)oh * w / h + 0.5);
        return SDL_Rect{(ow - fit_w) / 2, 0, fit_w, oh};
    }
    return SDL_Rect{0, (oh - fit_h) / 2, ow, fit_h};
}

// Scales clip from w x h space into r.
SDL_Rect shader_gen_place(const SDL_Rect &r, const SDL_Rect &clip, int w, int h) {
    if (w <= 0 || h <= 0) return r;
    return SDL_Rect{(int)((double)r.w * clip.x / w + 0.5) + r.x, (int)((double)r.h * clip.y / h + 0.5) + r.y,
                    (int)((double)r.w * clip.w / w + 0.5), (int)((double)r.h * clip.h / h + 0.5)};
}

// Needs non-zero w and h, which divide the texture coordinates.
void shader_gen_curve_mesh(const SDL_Rect &place, const SDL_Rect &clip, int w, int h, int strength,
                           SDL_Vertex *v) {
    double c = shader_gen_factor(strength) * 0.045;
    double k = 1 + c;
    double half_w = place.w / 2.0, half_h = place.h / 2.0;
    double mid_x = place.x + half_w, mid_y = place.y + half_h;
    for (int j = 0; j < MESH_ROWS; j++) {
        double t = (double)j / (MESH_ROWS - 1), vv = 2 * t - 1;
        for (int i = 0; i < MESH_COLS; i++) {
            double s = (double)i / (MESH_COLS - 1), u = 2 * s - 1;
            // Scale is 1 at the middle of each edge, k at the centre and below 1 in the corners,
            // which pull inwards.
            double scale = k / ((u * u + vv * vv) * c + 1);
            SDL_Vertex &p = v[j * MESH_COLS + i];
            p.position.x = (float)(u * scale * half_w + mid_x);
            p.position.y = (float)(vv * scale * half_h + mid_y);
            p.color = SDL_Color{255, 255, 255, 255};
            // Texture coordinates stay evenly spaced; only the positions bend.
            p.tex_coord.x = (float)((s * clip.w + clip.x) / w);
            p.tex_coord.y = (float)((t * clip.h + clip.y) / h);
        }
    }
}

// Two triangles per cell, in the mesh's row-major vertex order; idx needs 6 * (MESH_ROWS - 1) *
// (MESH_COLS - 1) entries.
void shader_gen_mesh_indices(int *idx) {
    int n = 0;
    for (int j = 0; j < MESH_ROWS - 1; j++)
        for (int i = 0; i < MESH_COLS - 1; i++) {
            int a = j * MESH_COLS + i;
            const int cell[6] = {a, a + 1, a + MESH_COLS, a + 1, a + MESH_COLS + 1, a + MESH_COLS};
            for (int e : cell) idx[n++] = e;
        }
}
