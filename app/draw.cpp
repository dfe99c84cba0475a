// Drawing the game picture with filters and effects on the SDL2 2D renderer.
#include "app/draw.h"

#include <cstdint>
#include <cstdlib>

#include "app/config.h"
#include "app/convert.h"
#include "app/shader_gen.h"

// Draws one frame of the game picture in one or two passes. draw_game_ex converts and uploads the
// picture, prepares the sharp and glow copies, and draws the result with its overlays into a scene
// texture or straight onto the output; a scene then goes onto the output, curved and masked if the
// shader asks for it. Textures are kept in st with the inputs they were made for and remade when
// those change. Presenting the frame is left to the caller.
draw_texture_maker draw_make_texture = draw_default_make_texture;

// A replacement maker can use the draw_texture argument to tell textures apart; this one ignores
// it. The 32-bit format matches convert_rgb and the generated texels.
SDL_Texture *draw_default_make_texture(SDL_Renderer *renderer, draw_texture, int access, int w, int h) {
    return SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, access, w, h);
}

// The textures with the inputs each was made for, and the curved mesh.
struct draw_state {
    SDL_Renderer *renderer;
    SDL_Texture *tex[DRAW_TEXTURES];
    int tex_w, tex_h, tex_filter;
    int sharp_w, sharp_h, sharp_k;
    int scene_w, scene_h;
    int glow_w, glow_h;
    int scan_lines, scan_level;
    int vig_level;
    int mask_w, mask_level;
    SDL_Vertex v[MESH_VERTICES];
    int idx[MESH_INDICES];
    bool idx_ready;
};
static draw_state st;

// Call this while the renderer still exists: SDL frees a renderer's textures along with it, which
// would leave these pointers dangling. The recorded sizes may stay, since a null slot alone forces
// a remake.
void draw_shutdown() {
    for (SDL_Texture *&t : st.tex) {
        if (t) SDL_DestroyTexture(t);
        t = nullptr;
    }
    st.renderer = nullptr;
}

// Makes texture `which` anew (the old one goes first) with its sampling and
// blending. Null when it cannot be made.
static SDL_Texture *remake(draw_texture which, int access, int w, int h, SDL_ScaleMode scale,
                           SDL_BlendMode blend) {
    // A reference into st.tex, so the outcome lands in the slot; a failure leaves null there and
    // the next request tries again.
    SDL_Texture *&t = st.tex[which];
    if (t) SDL_DestroyTexture(t);
    t = w > 0 && h > 0 ? draw_make_texture(st.renderer, which, access, w, h) : nullptr;
    if (t && (SDL_SetTextureScaleMode(t, scale) != 0 || SDL_SetTextureBlendMode(t, blend) != 0)) {
        SDL_DestroyTexture(t);
        t = nullptr;
    }
    return t;
}

// A static texture whose w x h texels `fill` computes; null when it cannot be made.
template <typename Fill>
static SDL_Texture *remake_static(draw_texture which, int w, int h, SDL_ScaleMode scale, SDL_BlendMode blend,
                                  Fill fill) {
    SDL_Texture *t = remake(which, SDL_TEXTUREACCESS_STATIC, w, h, scale, blend);
    if (!t) return nullptr;
    uint32_t *texels = (uint32_t *)malloc((size_t)w * (size_t)h * sizeof(uint32_t));
    bool ok = texels != nullptr;
    if (ok) {
        fill(texels);
        ok = SDL_UpdateTexture(t, nullptr, texels, w * 4) == 0;
    }
    free(texels);
    // A texture without its texels must not stay in the slot, or later calls with equal inputs
    // would reuse it.
    if (!ok) {
        SDL_DestroyTexture(t);
        st.tex[which] = nullptr;
    }
    return st.tex[which];
}

// The sharp filter gets nearest sampling too, so prescale copies whole pixels and smoothing comes
// only from the later stretch.
static SDL_ScaleMode sampling(int filter) { return filter == FILTER_LINEAR ? SDL_ScaleModeLinear : SDL_ScaleModeNearest; }

static SDL_Texture *game_texture(int filter) {
    SDL_Texture *t = st.tex[DRAW_GAME];
    if (!t || st.tex_filter != filter || st.tex_w != convert_w || st.tex_h != convert_h) {
        t = remake(DRAW_GAME, SDL_TEXTUREACCESS_STREAMING, convert_w, convert_h, sampling(filter), SDL_BLENDMODE_NONE);
        st.tex_filter = filter;
        st.tex_w = convert_w;
        st.tex_h = convert_h;
    }
    // Uploaded on every call, as the picture can change while its size does not. Rows are packed,
    // so the pitch is convert_w * 4 bytes.
    if (t && SDL_UpdateTexture(t, nullptr, convert_rgb, convert_w * 4) != 0) return nullptr;
    return t;
}

static SDL_Texture *sharp_texture(int k) {
    SDL_Texture *t = st.tex[DRAW_SHARP];
    if (!t || st.sharp_k != k || st.sharp_w != convert_w || st.sharp_h != convert_h) {
        t = remake(DRAW_SHARP, SDL_TEXTUREACCESS_TARGET, convert_w * k, convert_h * k, SDL_ScaleModeLinear,
                   SDL_BLENDMODE_NONE);
        st.sharp_k = k;
        st.sharp_w = convert_w;
        st.sharp_h = convert_h;
    }
    return t;
}

static SDL_Texture *scene_texture(int w, int h) {
    SDL_Texture *t = st.tex[DRAW_SCENE];
    if (!t || st.scene_w != w || st.scene_h != h) {
        t = remake(DRAW_SCENE, SDL_TEXTUREACCESS_TARGET, w, h, SDL_ScaleModeLinear, SDL_BLENDMODE_NONE);
        st.scene_w = w;
        st.scene_h = h;
    }
    return t;
}

static SDL_Texture *glow_texture(int w, int h) {
    SDL_Texture *t = st.tex[DRAW_GLOW];
    if (!t || st.glow_w != w || st.glow_h != h) {
        t = remake(DRAW_GLOW, SDL_TEXTUREACCESS_TARGET, w, h, SDL_ScaleModeLinear, SDL_BLENDMODE_ADD);
        st.glow_w = w;
        st.glow_h = h;
    }
    return t;
}

static SDL_Texture *scan_texture(int lines, int strength) {
    SDL_Texture *t = st.tex[DRAW_SCAN];
    if (!t || st.scan_lines != lines || st.scan_level != strength) {
        t = remake_static(DRAW_SCAN, SCAN_TEX_W, lines * SCAN_ROWS_PER_LINE, SDL_ScaleModeLinear, SDL_BLENDMODE_BLEND,
                          [&](uint32_t *out) { shader_gen_scan_texels(lines, strength, out); });
        st.scan_lines = lines;
        st.scan_level = strength;
    }
    return t;
}

static SDL_Texture *vig_texture(int strength) {
    SDL_Texture *t = st.tex[DRAW_VIG];
    // One square is stretched over whatever area it covers, so a new strength forces a remake but
    // a resize does not.
    if (!t || st.vig_level != strength) {
        t = remake_static(DRAW_VIG, VIG_SIZE, VIG_SIZE, SDL_ScaleModeLinear, SDL_BLENDMODE_BLEND,
                          [&](uint32_t *out) { shader_gen_vig_texels(strength, out); });
        st.vig_level = strength;
    }
    return t;
}

static SDL_Texture *mask_texture(int m, int strength) {
    SDL_Texture *t = st.tex[DRAW_MASK];
    if (!t || st.mask_w != m || st.mask_level != strength) {
        t = remake_static(DRAW_MASK, m, 1, SDL_ScaleModeNearest, SDL_BLENDMODE_MOD,
                          [&](uint32_t *out) { shader_gen_mask_texels(m, strength, out); });
        st.mask_w = m;
        st.mask_level = strength;
    }
    return t;
}

// The sharp filter's prescale: each console pixel becomes a k x k block, so the
// linear stretch onto the output blends only the blocks' edges.
static SDL_Texture *prescale(SDL_Renderer *renderer, SDL_Texture *game, int k) {
    SDL_Texture *sharp = sharp_texture(k);
    if (!sharp) return nullptr;
    // The render target stays on sharp afterwards; draw_game_ex sets it again before drawing the
    // picture.
    if (SDL_SetRenderTarget(renderer, sharp) != 0 || SDL_RenderCopy(renderer, game, nullptr, nullptr) != 0)
        return nullptr;
    return sharp;
}

// The glow's soft copy: the picture at a third of its size, sampled linearly.
static SDL_Texture *soften(SDL_Renderer *renderer, SDL_Texture *game, int filter) {
    // Rounded up, so a small picture does not shrink to 0: 256 x 240 becomes 86 x 80, and a width
    // of 1 stays 1.
    SDL_Texture *glow = glow_texture((convert_w + 2) / 3, (convert_h + 2) / 3);
    if (!glow) return nullptr;
    bool ok = SDL_SetRenderTarget(renderer, glow) == 0;
    // Linear sampling is for this shrink only; the same texture may be drawn at full size later,
    // so its filter's mode is restored even when the copy failed.
    SDL_SetTextureScaleMode(game, SDL_ScaleModeLinear);
    ok = ok && SDL_RenderCopy(renderer, game, nullptr, nullptr) == 0;
    SDL_SetTextureScaleMode(game, sampling(filter));
    return ok ? glow : nullptr;
}

static void clear_black(SDL_Renderer *renderer) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
}

convert_view draw_view(SDL_Renderer *renderer) {
    int ow = 0, oh = 0;
    if (renderer) SDL_GetRendererOutputSize(renderer, &ow, &oh);
    // The same choice of area as in draw_game_ex, which can still fall back to the output's size
    // when its scene texture cannot be made.
    bool fixed = config.display_mode == DISPLAY_FULLSCREEN && config.res_w > 0 && config.res_h > 0;
    return convert_view_of(config, fixed ? config.res_w : ow, fixed ? config.res_h : oh);
}

void draw_game_ex(SDL_Renderer *renderer, int attract) {
    if (!renderer) return;
    if (renderer != st.renderer) {
        draw_shutdown();
        st.renderer = renderer;
    }
    int ow = 0, oh = 0;
    if (SDL_GetRendererOutputSize(renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0) return;

    // The launcher's picture is drawn sharp and without a shader whatever the
    // settings say; the settings themselves are never changed here.
    const int filter = attract ? 2 : config.filter;
    const int shader = attract ? 0 : config.shader;
    const int strength = config.shader_strength;

    // Fullscreen with a chosen resolution renders at that fixed size through
    // the scene texture. Without the scene the picture is fitted to the output
    // itself, so it stays in place.
    bool fixed = !attract && config.display_mode == DISPLAY_FULLSCREEN && config.res_w > 0 && config.res_h > 0;
    int W = fixed ? config.res_w : ow, H = fixed ? config.res_h : oh;
    SDL_Texture *scene = nullptr;
    // A shader or a fixed size takes a second pass from a texture. If that texture cannot be made,
    // the picture is drawn directly at the output's size.
    if (!attract && (shader != SHADER_OFF || fixed)) {
        scene = scene_texture(W, H);
        if (!scene) {
            fixed = false;
            W = ow;
            H = oh;
        }
    }

    // No wide fill behind the menu: the launcher's picture has an area of width 0.
    const convert_view view = convert_view_of(config, attract ? 0 : W, attract ? oh : H);
    const SDL_Rect src = convert_source_rect(view);
    const SDL_Rect dst = attract ? shader_gen_attract_rect(ow, oh, config.aspect, src.h)
                                 : convert_dest_rect(view, src.w, src.h);
    const SDL_Rect clip = shader_gen_clip(dst, W, H);

    // Conversion comes first because it sets convert_w and convert_h, which size the textures
    // below. When it fails, game is null and the frame has no picture, only black and the
    // overlays.
    SDL_Texture *game = convert_frame_to_rgb(view, src) == 0 ? game_texture(filter) : nullptr;
    SDL_Texture *sharp = game && filter == FILTER_SHARP ? prescale(renderer, game, shader_gen_sharp_factor(dst.h, src.h)) : nullptr;
    bool glow_on = shader == SHADER_CRT || shader == SHADER_CRT_CURVED || shader == SHADER_GLOW;
    SDL_Texture *glow = game && glow_on ? soften(renderer, game, filter) : nullptr;

    // prescale and soften may have moved the render target, so it is set here in either case. The
    // clear follows because the picture may not cover the whole target.
    if (scene && SDL_SetRenderTarget(renderer, scene) != 0) scene = nullptr;
    if (!scene) SDL_SetRenderTarget(renderer, nullptr);
    clear_black(renderer);
    if (sharp)
        SDL_RenderCopy(renderer, sharp, nullptr, &dst);
    else if (game)
        SDL_RenderCopy(renderer, game, nullptr, &dst);

    // The glow texture blends additively, so its alpha sets how much light is added on top of the
    // picture.
    if (glow) {
        SDL_SetTextureAlphaMod(glow, shader_gen_glow_alpha(strength));
        SDL_RenderCopy(renderer, glow, nullptr, &dst);
    }
    if (shader == SHADER_SCANLINES || shader == SHADER_CRT || shader == SHADER_CRT_CURVED) {
        SDL_Texture *scan = scan_texture(convert_h, strength);
        if (scan) SDL_RenderCopy(renderer, scan, nullptr, &dst);
    }
    if (shader == SHADER_CRT_CURVED) {
        SDL_Texture *vig = vig_texture(strength);
        if (vig) SDL_RenderCopy(renderer, vig, nullptr, &clip);
    }
    // Without a scene the picture is already on the output; the curve and the mask belong to the
    // second pass and are skipped.
    if (!scene) return;

    // The scene onto the output.
    SDL_SetRenderTarget(renderer, nullptr);
    clear_black(renderer);
    const SDL_Rect r = shader_gen_scene_rect(ow, oh, W, H, fixed);
    const SDL_Rect place = shader_gen_place(r, clip, W, H);
    if (shader == SHADER_CRT_CURVED) {
        // The indices are built once and kept, while the vertices are recomputed each time because
        // place, clip or strength may have changed.
        if (!st.idx_ready) {
            shader_gen_mesh_indices(st.idx);
            st.idx_ready = true;
        }
        shader_gen_curve_mesh(place, clip, W, H, strength, st.v);
        SDL_RenderGeometry(renderer, scene, st.v, MESH_VERTICES, st.idx, MESH_INDICES);
    } else {
        SDL_RenderCopy(renderer, scene, nullptr, &r);
    }
    if (shader == SHADER_CRT || shader == SHADER_CRT_CURVED) {
        // Drawn on the output after the curve, so its columns stay straight. The texture has one
        // texel per output pixel across, but at least 3: a place.w of 900 gives 900 texels, 2
        // gives 3.
        SDL_Texture *mask = mask_texture(place.w > 3 ? place.w : 3, strength);
        if (mask) SDL_RenderCopy(renderer, mask, nullptr, &place);
    }
}
