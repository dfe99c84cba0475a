// Helpers of the Glazefold tests: tiles drawn as 8 rows of digits, CHR RAM
// slots, and pack files on disk.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/services.h"
#include "core/cart.h"
#include "enhance/remaster.h"

namespace remaster_kit {

// A tile as 8 strings of 8 pixel values '0'-'3'.
using grid = const char *const[8];

inline void values_of(grid g, uint8_t v[8][8]) {
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) v[y][x] = (uint8_t)(g[y][x] - '0');
}

// The 16 CHR bytes of a tile: 8 low-plane bytes, then 8 high-plane bytes.
inline std::vector<uint8_t> tile_bytes(grid g) {
    std::vector<uint8_t> b(16, 0);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            int v = g[y][x] - '0';
            b[y] |= (uint8_t)((v & 1) << (7 - x));
            b[y + 8] |= (uint8_t)((v >> 1 & 1) << (7 - x));
        }
    }
    return b;
}

inline void put_tile(int slot, grid g) {
    std::vector<uint8_t> b = tile_bytes(g);
    for (int i = 0; i < 16; i++) cart.chr_ram[16 * slot + i] = b[i];
}

// Runs the tile analysis alone (a frame of no pixels).
inline void analyse() { remaster_frame(nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, 0, 0); }

// The textures in the colour conversion's table, as the program puts them.
inline void wire_textures() {
    services.enhance.remaster_ready = remaster_ready;
    services.enhance.remaster_forget = remaster_forget;
    services.enhance.remaster_init = remaster_init;
    services.enhance.remaster_frame = remaster_frame;
}

inline bool write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    // An empty vector may have no data pointer, which fwrite must not get.
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

}  // namespace remaster_kit
