// What the picture effects compute on the processor: the scanline, vignette
// and aperture-mask texels, the curved-screen mesh and its index list, the
// sharp filter's prescale factor and the rectangles of the output. Pure
// functions of their arguments; the drawing turns them into textures.
#pragma once
#include <SDL.h>
#include <cstdint>

// Scanline texture: 4 texels wide, 8 texel rows per picture line.
constexpr int SCAN_TEX_W = 4;
constexpr int SCAN_ROWS_PER_LINE = 8;
// Vignette texture: 128 x 128.
constexpr int VIG_SIZE = 128;
// Curved-screen mesh: 33 columns x 25 rows of vertices, two triangles a cell.
constexpr int MESH_COLS = 33;
constexpr int MESH_ROWS = 25;
constexpr int MESH_VERTICES = MESH_COLS * MESH_ROWS;                 // 825
constexpr int MESH_INDICES = (MESH_COLS - 1) * (MESH_ROWS - 1) * 6; // 4608
// The sharp filter's prescale factor lies in 1-8.
constexpr int SHARP_MAX = 8;

// Strength factor of shader_strength 0, 1, 2: 0.6, 1.0, 1.45; any other
// strength counts as medium.
double shader_gen_factor(int strength);

// Alpha modulation of the glow: min(f x 0.3, 0.6) as a byte.
uint8_t shader_gen_glow_alpha(int strength);

// Scanline texels (ARGB, black with alpha) for a picture of `lines` lines:
// SCAN_TEX_W x lines x SCAN_ROWS_PER_LINE, darkest at the top and bottom of
// each line, clear in its middle.
void shader_gen_scan_texels(int lines, int strength, uint32_t *out);

// Vignette texels, VIG_SIZE x VIG_SIZE, black with alpha: darker towards the
// edges and fully black outside rounded corners.
void shader_gen_vig_texels(int strength, uint32_t *out);

// Aperture mask, m x 1 opaque texels: one channel kept, the other two dimmed,
// red, green and blue in turn.
void shader_gen_mask_texels(int m, int strength, uint32_t *out);

// The sharp filter's factor: ceil(dst_h / src_h) limited to 1-8.
int shader_gen_sharp_factor(int dst_h, int src_h);

// The launcher's attract picture covers the whole ow x oh output at the
// display aspect of `aspect` (0 square pixels: 256 / src_h).
SDL_Rect shader_gen_attract_rect(int ow, int oh, int aspect, int src_h);

// dst intersected with (0, 0, w, h); dst itself when they do not meet.
SDL_Rect shader_gen_clip(const SDL_Rect &dst, int w, int h);

// Where a w x h scene goes on an ow x oh output: fitted keeping w:h when the
// scene has a fixed size, else the whole output.
SDL_Rect shader_gen_scene_rect(int ow, int oh, int w, int h, bool fixed);

// Where the clip rectangle of a w x h scene lands when the scene is shown on
// the output rectangle r.
SDL_Rect shader_gen_place(const SDL_Rect &r, const SDL_Rect &clip, int w, int h);

// The curved-screen mesh over the output rectangle `place`, sampling the clip
// rectangle of a w x h scene: the edge midpoints stay on the rectangle, the
// middle swells and the corners draw in. Writes MESH_VERTICES vertices.
void shader_gen_curve_mesh(const SDL_Rect &place, const SDL_Rect &clip, int w, int h, int strength,
                           SDL_Vertex *v);

// The mesh's index list: MESH_INDICES entries, cell by cell.
void shader_gen_mesh_indices(int *idx);
