// SDL set-up shared by the front-end tests: SDL started headless (the dummy video
// driver), and a software renderer drawing into a memory surface whose pixels can
// be read back.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

// Starts SDL's video, events, joystick and game-controller subsystems on the dummy
// video driver (no display needed). Safe to call from every test.
inline void sdl_test_init() {
    static bool done = false;
    if (done) return;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER))
        << SDL_GetError();
    done = true;
}

// A software renderer over a w x h ARGB8888 surface.
struct soft_canvas {
    SDL_Surface *surface = nullptr;
    SDL_Renderer *renderer = nullptr;
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // ARGB words after read()

    soft_canvas(int width, int height) : w(width), h(height) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (surface) renderer = SDL_CreateSoftwareRenderer(surface);
    }
    ~soft_canvas() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }
    soft_canvas(const soft_canvas &) = delete;
    soft_canvas &operator=(const soft_canvas &) = delete;

    // Fills the whole canvas with one opaque or translucent colour.
    void clear(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer, r, g, b, a);
        SDL_RenderClear(renderer);
    }
    // Reads the rendered pixels back into px.
    void read() {
        px.assign((size_t)w * h, 0);
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), w * 4);
    }
    uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
};

inline uint32_t argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return (uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | b;
}
