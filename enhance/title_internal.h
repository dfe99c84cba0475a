// The title swap's fingerprints and logo tables, open to the tests.
#pragma once
#include <cstddef>
#include <cstdint>

// Fingerprints of the two title layouts' patterns in the supported game.
constexpr uint64_t TITLE_LAYOUT1_PRINT = 0x3D89E20793496A25ull;
constexpr uint64_t TITLE_LAYOUT2_PRINT = 0xB4DB17AF74B9870Bull;

// The fingerprint of a byte string: the 64-bit FNV-1a state after the last
// byte is XOR-ed in, before the final multiplication by the prime.
uint64_t title_fingerprint(const uint8_t *data, size_t size);

// The logos: (count, value) byte pairs that fill a W x H box row by row,
// wrapping after W pixels; value $FF is transparent, any other an NES colour.
// Made at build time from the pictures in enhance/logos.
extern const uint8_t title_halvreth_runs[];
extern const size_t title_halvreth_runs_size;   // bytes
extern const uint8_t title_sorimane_runs[];
extern const size_t title_sorimane_runs_size;
constexpr int TITLE_HALVRETH_W = 192, TITLE_HALVRETH_H = 80;
constexpr int TITLE_SORIMANE_W = 197, TITLE_SORIMANE_H = 65;
