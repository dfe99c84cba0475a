// Drawing the game picture onto the renderer's output.
#pragma once
#include <SDL.h>

// attract 0: the game as played; 1: the launcher's picture behind the menu.
// The caller presents.
void draw_game_ex(SDL_Renderer *renderer, int attract);
// Destroys the textures the drawing keeps between frames.
void draw_shutdown();
