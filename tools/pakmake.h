// Tile pack maker: turns a text description of hand-made tiles into the
// "BRNR" tile pack that the Glazefold textures read.
//
// Description: one block per tile; '#' starts a comment, blank lines are
// skipped, words are separated by spaces.
//
//   tile KIND     starts a tile; KIND is bg, sprite, both, or a number 0-255
//                 (numbers above 2 enter the key without inks)
//   pattern       followed by 8 lines of 8 pixel values 0-3: the tile as it
//                 appears in CHR RAM; its key is computed from it
//   key HEX       or the key itself, 1 to 16 hex digits
//   inks          followed by 8 lines of 8 ink bytes, two hex digits each
//
// Each tile needs a pattern or a key; kinds bg, sprite and both need inks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct pakmake_tile {
    uint64_t key;
    uint8_t kind;
    uint8_t inks[64];   // row-major
};

// Parses a description. On failure returns 0 with a message naming the line.
int pakmake_parse(const std::string &text, std::vector<pakmake_tile> &tiles, std::string &error);

// The pack file's bytes for the tiles, in order.
std::vector<uint8_t> pakmake_bytes(const std::vector<pakmake_tile> &tiles);

// The key of a tile given as 8 x 8 pixel values 0-3.
uint64_t pakmake_key_of(const uint8_t values[8][8]);
