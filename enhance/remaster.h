// Glazefold textures: the picture painted from shaded, recoloured ramps. The
// tiles of CHR RAM are analysed for line art and shading whenever they change,
// a hand-made tile pack can override the result for known tiles, and each
// frame is painted from the ramps through the picture processor's capture
// words. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

// Ink byte: bits 0-1 which of the pixel's four colours to paint, bits 2-4 the
// shade (0 none: the base), bit 5 one more ramp entry towards the light.
enum : uint8_t { INK_COLOUR = 0x03, INK_SHADE_SHIFT = 2, INK_HALF = 0x20 };

// Tile pack file: "BRNR", version byte 1, three unused bytes, record count
// (32-bit little-endian), then the records: key (64-bit little-endian), kind,
// 64 ink bytes row-major.
constexpr size_t PAK_HEADER_SIZE = 12;
constexpr size_t PAK_RECORD_SIZE = 73;
constexpr uint32_t PAK_MAX_RECORDS = 65536;
enum : uint8_t { PAK_KIND_BG = 0, PAK_KIND_SPRITE = 1, PAK_KIND_BOTH = 2 };

// One tile of a loaded pack.
struct pack_tile {
    uint64_t key;        // 0: empty entry
    uint8_t has_bg, has_spr;
    uint8_t ink_bg[64], ink_spr[64];
};

// Rebuilds the ramps, forgets every tile analysed, replaces the tile pack with
// the one at `path` (UTF-8; null for none) and makes the textures ready.
// Returns the number of distinct tiles in the pack; a missing or malformed
// pack gives 0 and the textures work without it.
unsigned remaster_init(const char *path);

// 1 after remaster_init, 0 after remaster_forget (and at start).
int remaster_ready();

// Makes the textures not ready, so that they are set up again before use
// (a new ROM); nothing is freed.
void remaster_forget();

// Brings the tile analysis up to date with CHR RAM, then paints w x h pixels
// into `out` (rows of out_stride words) from the palette indices, capture
// words (rows of in_stride) and one mask-register byte per row.
void remaster_frame(uint32_t *out, int out_stride, const uint8_t *idx, const uint32_t *hbg, const uint32_t *hspr,
                    int in_stride, const uint8_t *line_mask, int w, int h);

// The pack key of a tile's 16 pattern bytes (8 low-plane, 8 high-plane bytes):
// their 64-bit FNV-1a hash, as stored in a pack file.
uint64_t remaster_tile_key(const uint8_t pattern[16]);

// Inspection for tests and tools: the 64 inks of a CHR-RAM slot (0-511) on the
// sprite (0) or background (1) layer; the pack entry of a key (0 counts as 1),
// or null; the pack table's size in entries.
const uint8_t *remaster_slot_inks(int layer, int slot);
const pack_tile *remaster_pack_find(uint64_t key);
uint32_t remaster_pack_capacity();

// Loads only the tile pack (the file part of remaster_init); returns the
// number of distinct tiles.
unsigned remaster_load_pack(const char *path);
