// On-screen touch controls: a d-pad, A and B, SELECT, START and MENU drawn over
// the game, driven by up to ten fingers, hidden while a controller is in use.
// Main thread only.
#pragma once
#include <SDL.h>

#include "core/buttons.h"

// Turns the controls on or off; shows them and releases every finger.
void touchpad_enable(int on);

int touchpad_enabled();

// 1 while the controls are on and not hidden by controller use.
int touchpad_visible();

// Releases every finger (the menu opens).
void touchpad_release_all();

// Applies one SDL event for an output of w x h pixels; playing is non-zero while
// the game has the screen. Returns 1 when a finger that went down on MENU was
// lifted inside MENU, else 0.
int touchpad_handle_event(const SDL_Event *event, int w, int h, int playing);

// The buttons held through the touch controls; 0 while they are not visible.
nes_buttons touchpad_buttons();

// Draws the controls for the output size; nothing while they are not visible.
void touchpad_draw(SDL_Renderer *renderer, int w, int h);

// The rectangles the controls cover on a w x h output, their outlines
// included (d-pad, B, A, SELECT, START, MENU), so that whatever else is drawn
// over the game can keep clear of them. Writes at most max and returns how
// many; none while the controls are not visible.
int touchpad_areas(int w, int h, SDL_Rect *areas, int max);

// Runs the touch controls' own checks on a 2400 x 1080 layout with synthetic
// finger events, printing each failure and a summary. Returns 1 when any failed.
int touchpad_selftest();

// Test seam: SDL2 has no way to register a touch device, so tests may say what
// kind of device an id is. Null restores SDL2's answer (ids SDL2 does not list
// count as direct touch screens).
typedef SDL_TouchDeviceType (*touchpad_type_query)(SDL_TouchID id);
void touchpad_set_type_query(touchpad_type_query query);
