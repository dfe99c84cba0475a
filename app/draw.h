// Drawing the game picture with the player's filter (nearest, linear, sharp)
// and shader (scanlines, CRT, curved CRT, glow) on the SDL2 2D renderer alone:
// textures, render targets, blend modes and one triangle mesh.
#pragma once
#include <SDL.h>

#include "app/convert.h"

// Converts the current picture and draws it on the renderer; the caller
// presents. attract 0 draws the game for play at the chosen scaling; attract 1
// draws the launcher's attract picture, which covers the whole output with
// the sharp filter and no shader. The player's settings are only read. The
// textures are kept between calls and remade only when their inputs change; a
// texture that cannot be made skips its effect for that frame.
void draw_game_ex(SDL_Renderer *renderer, int attract);

// What the game picture is converted for: the settings and the render size
// (the chosen resolution in fullscreen, else the renderer's output).
convert_view draw_view(SDL_Renderer *renderer);

// Destroys every texture of the drawing. Must run before the renderer that
// drew them is destroyed; the next draw makes them again.
void draw_shutdown();

// The textures the drawing keeps.
enum draw_texture : int {
    DRAW_GAME,  // the converted picture (streaming)
    DRAW_SHARP, // the picture prescaled by the sharp factor (target)
    DRAW_SCENE, // the picture with its effects at the render size (target)
    DRAW_GLOW,  // a one-third-size soft copy, added over the picture (target)
    DRAW_SCAN,  // scanline darkening (static)
    DRAW_VIG,   // vignette with rounded corners (static)
    DRAW_MASK,  // aperture mask (static)
    DRAW_TEXTURES
};

// Makes an ARGB8888 texture of the given access and size, or returns null.
// Every texture of the drawing is made through `draw_make_texture`, which
// tests point at a function that counts creations or refuses some.
using draw_texture_maker = SDL_Texture *(*)(SDL_Renderer *renderer, draw_texture which, int access,
                                            int w, int h);
extern draw_texture_maker draw_make_texture;
SDL_Texture *draw_default_make_texture(SDL_Renderer *renderer, draw_texture which, int access, int w,
                                       int h);
