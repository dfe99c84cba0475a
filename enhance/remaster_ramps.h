// Glazefold colour ramps: every NES colour under every emphasis setting as 13
// shades, darker and lighter around the colour itself, for the sprite layer
// and the background layer. The colour half of the remaster module.
#pragma once
#include <cstdint>

constexpr int RAMP_SHADES = 13;
constexpr int RAMP_BASE = 6;   // the shade that is the colour itself
constexpr int RAMP_SPRITE = 0, RAMP_BACKGROUND = 1;

// [layer][emphasis (mask >> 5)][colour 0-63][shade 0-12], 0xFFRRGGBB. All 0
// until the first build_ramps.
extern uint32_t remaster_ramp[2][8][64][RAMP_SHADES];

// Fills all of `remaster_ramp`. The result depends only on constants: every call writes
// the same table.
void build_ramps();
