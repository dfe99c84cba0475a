// The console's 512 colours (64 colour indices under 8 emphasis settings) as RGB.
#pragma once
#include <cstdint>

constexpr int NES_PALETTE_SIZE = 512;

// One entry per (emphasis, colour) pair: index = emphasis x 64 + colour, where
// emphasis is the mask register's bits 5-7 (mask >> 5). Each entry is 0x00RRGGBB.
typedef uint32_t nes_palette[NES_PALETTE_SIZE];

// Fills `out` by modelling the NTSC composite signal of every colour and decoding
// it as a television would. A pure function: every call gives the same table.
void nes_palette_build(uint32_t out[NES_PALETTE_SIZE]);
