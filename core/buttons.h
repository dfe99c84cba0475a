// Input types shared by the console core, the input devices and the settings:
// the NES pad byte, controller input codes and keyboard bindings. Plain integers,
// so the core needs no SDL header.
#pragma once
#include <cstdint>

// The NES pad byte of one controller port: a set bit means the button is held.
// Binding arrays (keys, pad codes) are indexed in the same order: index i feeds bit i.
typedef uint8_t nes_buttons;

enum : uint8_t {
    NES_A = 0x01,
    NES_B = 0x02,
    NES_SELECT = 0x04,
    NES_START = 0x08,
    NES_UP = 0x10,
    NES_DOWN = 0x20,
    NES_LEFT = 0x40,
    NES_RIGHT = 0x80,
};

// Number of buttons of the pad byte, and of entries in a binding array.
constexpr int NES_BUTTON_COUNT = 8;

// One controller input: 0-20 an SDL2 game-controller button by its SDL2 number,
// 100 the left trigger, 101 the right trigger, -1 none. Any other value never matches.
typedef int pad_code;

enum : int {
    PAD_NONE = -1,
    PAD_BUTTON_LAST = 20,
    PAD_LT = 100,
    PAD_RT = 101,
};

// A keyboard binding: an SDL keycode (SDL_Keycode is a signed 32-bit value); 0 none.
typedef int32_t key_code;
