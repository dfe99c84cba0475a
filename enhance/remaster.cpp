// Glazefold textures: tile analysis, tile pack and painting.
//
// The game writes its tiles into the 8 KB of CHR RAM while it runs, so the 512
// slots are watched and a slot is analysed again only when its 16 bytes
// change. Two-colour tiles of thin strokes (line art) stay flat; every other
// tile is shaded as if lit from the top left. Sprite pixels next to their own
// transparent pixels stay flat, so outlines keep their colour.
#include "enhance/remaster.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cart.h"
#include "core/bytes.h"
#include "core/digest.h"
#include "core/ppu.h"
#include "enhance/remaster_ramps.h"
#include "platform/plat_file.h"

static const int SLOTS = 512;
static const uint8_t FLAT = 4;   // shade of the base colour
static const uint8_t LIT = 5, SHADOW = 3;

static uint8_t ink_bg[SLOTS][8][8];
static uint8_t ink_spr[SLOTS][8][8];
static uint8_t slot_known[SLOTS];
static uint8_t slot_tile[SLOTS][16];

static pack_tile *pack;
static uint32_t pack_count;
static uint32_t pack_cap;
static int32_t ready;

uint64_t remaster_tile_key(const uint8_t pattern[16]) { return digest_fnv1a64(pattern, 16); }

// The table slot holding `key`, or the empty slot where it belongs. The table
// is never more than half full, so the probe always ends.
static pack_tile *probe(uint64_t key) {
    uint32_t at = (uint32_t)(key % pack_cap);
    while (pack[at].key != 0 && pack[at].key != key) at = at + 1 == pack_cap ? 0 : at + 1;
    return &pack[at];
}

static void free_pack() {
    free(pack);
    pack = nullptr;
    pack_count = pack_cap = 0;
}


unsigned remaster_load_pack(const char *path) {
    free_pack();
    FILE *f = path ? nes_fopen(path, "rb") : nullptr;
    if (!f) return 0;
    uint8_t head[PAK_HEADER_SIZE];
    if (fread(head, 1, sizeof head, f) != sizeof head || memcmp(head, "BRNR", 4) != 0 || head[4] != 1) {
        fclose(f);
        return 0;
    }
    uint32_t count = bytes_le32(head + 8);
    uint32_t n = count < PAK_MAX_RECORDS ? count : PAK_MAX_RECORDS;
    pack = (pack_tile *)calloc(2 * (size_t)n + 16, sizeof(pack_tile));
    if (!pack) {
        fclose(f);
        return 0;
    }
    pack_cap = 2 * n + 16;
    uint8_t rec[PAK_RECORD_SIZE];
    for (uint32_t j = 0; j < n; j++) {
        if (fread(rec, 1, sizeof rec, f) != sizeof rec) break;   // keep what came before
        uint64_t key = bytes_le64(rec);
        if (key == 0) key = 1;
        pack_tile *t = probe(key);
        if (t->key == 0) {
            t->key = key;
            pack_count++;
        }
        uint8_t kind = rec[8];
        if (kind == PAK_KIND_BG || kind == PAK_KIND_BOTH) {
            memcpy(t->ink_bg, rec + 9, 64);
            t->has_bg = 1;
        }
        if (kind == PAK_KIND_SPRITE || kind == PAK_KIND_BOTH) {
            memcpy(t->ink_spr, rec + 9, 64);
            t->has_spr = 1;
        }
    }
    fclose(f);
    if (pack_count != 0) printf("remaster: %u hand-made tiles from %s\n", pack_count, path);
    return pack_count;
}

unsigned remaster_init(const char *path) {
    build_ramps();
    memset(slot_known, 0, sizeof slot_known);
    memset(ink_bg, 0, sizeof ink_bg);
    memset(ink_spr, 0, sizeof ink_spr);
    unsigned n = remaster_load_pack(path);
    ready = 1;
    return n;
}

int remaster_ready() { return ready; }

void remaster_forget() { ready = 0; }

// Counts the groups of `u` pixels connected through their eight neighbours,
// stopping at `limit`.
static int count_groups(const uint8_t v[8][8], uint8_t u, int limit) {
    uint8_t seen[8][8] = {};
    int groups = 0;
    uint8_t stack[64];
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            if (v[y][x] != u || seen[y][x]) continue;
            if (++groups >= limit) return groups;
            int top = 0;
            seen[y][x] = 1;
            stack[top++] = (uint8_t)(y * 8 + x);
            while (top > 0) {
                int p = stack[--top], py = p / 8, px = p % 8;
                for (int dy = -1; dy <= 1; dy++) {
                    for (int dx = -1; dx <= 1; dx++) {
                        int ny = py + dy, nx = px + dx;
                        if (ny < 0 || ny > 7 || nx < 0 || nx > 7 || v[ny][nx] != u || seen[ny][nx]) continue;
                        seen[ny][nx] = 1;
                        stack[top++] = (uint8_t)(ny * 8 + nx);
                    }
                }
            }
        }
    }
    return groups;
}

// 1 when some 4 x 4 window of the tile lies entirely on `u`.
static bool has_solid_block(const uint8_t v[8][8], uint8_t u) {
    for (int y0 = 0; y0 <= 4; y0++) {
        for (int x0 = 0; x0 <= 4; x0++) {
            bool solid = true;
            for (int y = y0; y < y0 + 4 && solid; y++)
                for (int x = x0; x < x0 + 4 && solid; x++) solid = v[y][x] == u;
            if (solid) return true;
        }
    }
    return false;
}

// Line art: exactly the values {0, u}, no solid 4 x 4 area and at most three
// strokes of u.
static bool is_line_art(const uint8_t v[8][8]) {
    int present = 0;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) present |= 1 << v[y][x];
    if (present != 0x3 && present != 0x5 && present != 0x9) return false;
    uint8_t u = present == 0x3 ? 1 : present == 0x5 ? 2 : 3;
    return !has_solid_block(v, u) && count_groups(v, u, 4) <= 3;
}

static void analyse(int slot, const uint8_t *bytes) {
    uint8_t v[8][8];
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) v[y][x] = (uint8_t)((bytes[y] >> (7 - x) & 1) | (bytes[y + 8] >> (7 - x) & 1) << 1);
    bool flat = is_line_art(v);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            uint8_t c = v[y][x];
            // A neighbour outside the tile counts as equal.
            uint8_t up = y > 0 ? v[y - 1][x] : c, down = y < 7 ? v[y + 1][x] : c;
            uint8_t left = x > 0 ? v[y][x - 1] : c, right = x < 7 ? v[y][x + 1] : c;
            int eq = (up == c) + (down == c) + (left == c) + (right == c);
            int lit = (up != c) + (left != c), shadow = (down != c) + (right != c);
            uint8_t s = FLAT;
            if (!flat && eq >= 2) s = lit > shadow ? LIT : lit < shadow ? SHADOW : FLAT;
            uint8_t bg = (uint8_t)(c | s << INK_SHADE_SHIFT);
            ink_bg[slot][y][x] = bg;
            bool by_clear = up == 0 || down == 0 || left == 0 || right == 0;
            ink_spr[slot][y][x] = c == 0 ? 0 : by_clear ? (uint8_t)(c | FLAT << INK_SHADE_SHIFT) : bg;
        }
    }
    if (pack_cap == 0) return;
    uint64_t key = remaster_tile_key(bytes);
    const pack_tile *t = probe(key == 0 ? 1 : key);
    if (t->key == 0) return;
    if (t->has_bg) memcpy(ink_bg[slot], t->ink_bg, 64);
    if (t->has_spr) memcpy(ink_spr[slot], t->ink_spr, 64);
}

static void update_tiles() {
    for (int slot = 0; slot < SLOTS; slot++) {
        const uint8_t *bytes = cart.chr_ram + 16 * slot;
        if (slot_known[slot] && memcmp(bytes, slot_tile[slot], 16) == 0) continue;
        memcpy(slot_tile[slot], bytes, 16);
        slot_known[slot] = 1;
        analyse(slot, bytes);
    }
}

// Ramp entry of an ink's shade: shade 0 is the base; shades 1-7 reach 0-12.
static int ink_entry(uint8_t ink) {
    int s = ink >> INK_SHADE_SHIFT & 7;
    if (s == 0) return RAMP_BASE;
    int e = 2 * s + ((ink & INK_HALF) ? 1 : 0) - 2;
    return e < 12 ? e : 12;
}

// One pixel: i is its own colour index, s and b its sprite and background
// capture words.
static uint32_t paint(int e, uint8_t grey, uint8_t i, uint32_t s, uint32_t b) {
    int layer;
    uint32_t w;
    if ((s & HD_VALID) && ((b >> HD_VALUE_SHIFT & 3) == 0 || !(s & HD_BEHIND))) {
        layer = RAMP_SPRITE;
        w = s;
    } else if (b & HD_VALID) {
        layer = RAMP_BACKGROUND;
        w = b;
    } else {
        return remaster_ramp[RAMP_BACKGROUND][e][i][RAMP_BASE];
    }
    const uint32_t (*ramps)[RAMP_SHADES] = remaster_ramp[layer][e];
    unsigned slot = w & HD_TILE_MASK;
    if (slot >= SLOTS || cart.chr) return ramps[i][RAMP_BASE];
    int row = w >> HD_ROW_SHIFT & 7, col = w >> HD_COL_SHIFT & 7;
    uint8_t ink = layer == RAMP_SPRITE ? ink_spr[slot][row][col] : ink_bg[slot][row][col];
    uint8_t c = ink & INK_COLOUR;
    if (ink == 0 || (c == 0 && layer == RAMP_SPRITE)) return ramps[i][RAMP_BASE];
    unsigned v = w >> HD_VALUE_SHIFT & 3;
    const uint8_t *snap = ppu.pal_snap[w >> HD_SNAP_SHIFT & 3];
    unsigned p = w >> HD_PAL_SHIFT & 3;
    uint8_t colour = i;
    if (c != v) {
        if (layer == RAMP_SPRITE)
            colour = snap[16 + 4 * p + c] & grey;
        else
            colour = (c == 0 ? snap[0] : snap[4 * p + c]) & grey;
    }
    return ramps[colour][ink_entry(ink)];
}

void remaster_frame(uint32_t *out, int out_stride, const uint8_t *idx, const uint32_t *hbg, const uint32_t *hspr,
                    int in_stride, const uint8_t *line_mask, int w, int h) {
    update_tiles();
    if (w <= 0 || h <= 0) return;
    for (int r = 0; r < h; r++) {
        uint8_t m = line_mask[r];
        int e = m >> 5;
        uint8_t grey = (m & 1) ? 0x30 : 0x3F;
        size_t in = (size_t)r * in_stride;
        uint32_t *o = out + (size_t)r * out_stride;
        for (int x = 0; x < w; x++) o[x] = paint(e, grey, idx[in + x] & 63, hspr[in + x], hbg[in + x]);
    }
}

const uint8_t *remaster_slot_inks(int layer, int slot) {
    if (slot < 0 || slot >= SLOTS) return nullptr;
    return layer == RAMP_SPRITE ? &ink_spr[slot][0][0] : &ink_bg[slot][0][0];
}

const pack_tile *remaster_pack_find(uint64_t key) {
    if (pack_cap == 0) return nullptr;
    const pack_tile *t = probe(key == 0 ? 1 : key);
    return t->key != 0 ? t : nullptr;
}

uint32_t remaster_pack_capacity() { return pack_cap; }
