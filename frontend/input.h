// Input devices: the keyboard, up to 8 SDL2 game controllers and up to 8 plain
// joysticks turned into the NES pad byte; held tests for hot keys; the names of
// controller inputs. Main thread only.
#pragma once
#include "core/buttons.h"

union SDL_Event;

// Opens every joystick device SDL2 reports. Needs SDL's joystick and
// game-controller subsystems (and video, for the keyboard's key map).
void input_init();

// Closes every open controller and joystick.
void input_shutdown();

// Opens a device on a joystick- or controller-added event and closes it on a
// removed event; other events are ignored.
void input_handle_event(const SDL_Event *event);

// The pad byte from the keyboard, the controllers and the plain joysticks.
// keys holds 8 SDL keycodes and pads 8 pad codes, both in nes_buttons order.
nes_buttons input_read(const key_code *keys, const pad_code *pads);

// 1 when the key is down or the pad code is held on any open game controller.
int input_held(key_code key, pad_code pad);

// Writes the default pad bindings for the 8 NES buttons into out.
void input_default_pads(pad_code *out);

// One line naming the connected devices ("none detected" without any).
const char *input_controller_summary();

// The name of a pad code ("A", "RT", "D-pad Up" ...), or "none".
const char *input_pad_name(pad_code code);

// The pad code of a name, without regard to case; SDL2's own button names are
// also understood. -1 for a name neither knows (or a null name).
pad_code input_pad_from_name(const char *name);

// Test seam: SDL2 cannot fake keyboard state, so tests may answer "is this
// scancode down" themselves. Null restores SDL2's keyboard state.
typedef int (*input_key_hook)(int scancode);
void input_set_key_hook(input_key_hook hook);
