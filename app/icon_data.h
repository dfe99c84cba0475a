// The window icon: 64 x 64 pixels, R, G, B, A bytes per pixel, rows top first.
#pragma once
#include <cstdint>

constexpr int icon_width = 64;
constexpr int icon_height = 64;

// Fills and returns the icon's pixels (built once from a small drawing).
const uint8_t *icon_rgba();
