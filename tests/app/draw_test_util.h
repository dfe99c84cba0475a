// For the drawing's tests: a software renderer on a surface whose pixels can
// be probed, a texture maker that counts creations and refuses chosen
// textures, and picture fixtures in the console's frame buffer.
#pragma once
#include <SDL.h>
#include <cstdint>
#include <vector>

#include "app/config.h"
#include "app/convert.h"
#include "app/draw.h"
#include "app/services.h"
#include "core/ppu.h"

// Creations per texture since the last reset, the size of the last one made,
// and a bit per texture that is refused (1 << DRAW_...).
struct texture_log {
    int made[DRAW_TEXTURES];
    int w[DRAW_TEXTURES], h[DRAW_TEXTURES];
    unsigned refuse;
};
inline texture_log tex_log;

inline SDL_Texture *logging_maker(SDL_Renderer *renderer, draw_texture which, int access, int w, int h) {
    if (tex_log.refuse & 1u << which) return nullptr;
    SDL_Texture *t = draw_default_make_texture(renderer, which, access, w, h);
    if (t) {
        tex_log.made[which]++;
        tex_log.w[which] = w;
        tex_log.h[which] = h;
    }
    return t;
}

inline void clear_made() {
    for (int &n : tex_log.made) n = 0;
}

// A bit set of textures, for comparing with the creations.
inline unsigned made_set() {
    unsigned s = 0;
    for (int i = 0; i < DRAW_TEXTURES; i++)
        if (tex_log.made[i]) s |= 1u << i;
    return s;
}

struct soft_screen {
    int w, h;
    SDL_Surface *surface;
    SDL_Renderer *renderer;
    std::vector<uint32_t> px;

    soft_screen(int width, int height) : w(width), h(height), px((size_t)width * height) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    }
    ~soft_screen() {
        draw_shutdown(); // the textures go before their renderer
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }
    // Draws the game picture and reads the output back.
    void draw(int attract = 0) {
        draw_game_ex(renderer, attract);
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), w * 4);
    }
    uint32_t at(int x, int y) const { return px[(size_t)y * w + x] & 0xFFFFFFu; }
};

inline int red(uint32_t c) { return (int)(c >> 16 & 255); }
inline int green(uint32_t c) { return (int)(c >> 8 & 255); }
inline int blue(uint32_t c) { return (int)(c & 255); }

// The whole console picture in one palette index, without emphasis.
inline void fill_picture(uint8_t index) {
    for (int i = 0; i < CONSOLE_W * CONSOLE_H; i++) ppu.fb[i] = index;
    for (int y = 0; y < CONSOLE_H; y++) ppu.line_mask[y] = 0;
}

// Settings and module state as at start-up, with the logging maker in place.
inline void draw_test_reset() {
    config = config_defaults();
    services.enhance = enhance_services{};
    nes_palette_build(palette);
    ppu_hd_capture = 0;
    tex_log = texture_log{};
    draw_make_texture = logging_maker;
}

inline void draw_test_restore() {
    draw_shutdown();
    draw_make_texture = draw_default_make_texture;
    config = config_defaults();
}
