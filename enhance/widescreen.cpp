// The wide picture: which map squares the screen shows (camera search), the
// squares around it from the game's map routine run in the sandbox, the
// people standing there from the game's object tables, and the composition
// of any rectangle of the 384 x 272 picture.
#include "enhance/widescreen.h"

#include <cstring>

#include "core/cart.h"
#include "core/cpu.h"
#include "core/mapper.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "enhance/widescreen_internal.h"

widescreen_state widescreen;

// Camera corrections in squares, {x, y}. No correction comes first, and widescreen_choose keeps
// the earlier entry when two have equally many matches.
const int widescreen_tries[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};

namespace {

widescreen_state &st = widescreen;

// The game's data (work RAM and cartridge RAM addresses).
constexpr uint16_t RAM_CAM_X = 0x00EC, RAM_CAM_Y = 0x00ED, RAM_PLAYER_SEL = 0x0041,
                   RAM_PLAYER = 0x0042, RAM_LAYER = 0x0046, RAM_SPR_HALF = 0x0526,
                   RAM_Y_OFFSET = 0x07BC, RAM_ARG_X = 0x000D, RAM_FLAGS = 0x0501, RAM_MODE = 0x0507,
                   RAM_ARG_Y = 0x03E1;
// Objects count from 1: OBJ_FLAGS + 1 is the same address as OBJ_LIST, so the list that is scanned
// for its $FF end is the flags of the objects themselves.
constexpr uint16_t OBJ_LIST = 0x7021, OBJ_FLAGS = 0x7020, OBJ_LAYERS = 0x7140, OBJ_X_LO = 0x6FA0,
                   OBJ_X_HI = 0x7100, OBJ_Y_LO = 0x6FC0, OBJ_Y_HI = 0x7120, OBJ_SPRITE = 0x6FE0,
                   OBJ_POSE = 0x7000, OBJ_ALT = 0x70E0, SPR_DEFS = 0x7200;
constexpr int MAX_OBJECTS = 29;
constexpr uint8_t NONE = 255;
constexpr uint8_t BLACK = 0x0F;

// Cartridge RAM appears at $6000-$7FFF, so the low 13 bits are the offset: $7021 becomes $1021.
uint8_t wram_at(uint16_t addr) { return cart.wram[addr & 0x1FFF]; }

// Pattern byte at PPU address `addr` through the windows the decode began with.
uint8_t snap_chr(int addr) { return st.chr[(addr >> 10) & 7][addr & 1023]; }

// Pattern byte through the board's current windows.
uint8_t live_chr(int addr) { return mapper.chr_ptr[(addr >> 10) & 7][addr & 1023]; }

int bg_table() { return (ppu.line0_ctrl & 0x10) ? 0x1000 : 0; }

int nametable_tile(int x, int y) {
    // The four nametables form a 512 x 480 plane that wraps on both axes. 480 is no power of two,
    // so y needs a remainder and a correction for negative values, while x can be masked.
    y %= 480;
    if (y < 0) y += 480;
    x &= 511;
    int nt = ((x >> 8) & 1) + (y >= 240 ? 2 : 0);
    int row = (y % 240) >> 3;
    return ppu.vram[(st.nt_map[nt] + row * 32 + ((x >> 3) & 31)) & 0xFFF];
}

int square_on_screen(int col, int row, const map_square &sq) {
    // Taking off the fine scroll lands on the 16-pixel grid, so square (0, 0) is the one under the
    // top left pixel of the screen, often partly cut off.
    int x = st.scroll_x - st.fine_x + 16 * col;
    int y = st.scroll_y - st.fine_y + 16 * row;
    static const int dx[4] = {0, 8, 0, 8}, dy[4] = {0, 0, 8, 8};
    for (int i = 0; i < 4; i++)
        if (nametable_tile(x + dx[i], y + dy[i]) != sq.tiles[i]) return 0;
    return 1;
}

int square_empty(const map_square &sq) {
    int base = bg_table();
    for (int i = 0; i < 4; i++)
        for (int b = 0; b < 16; b++)
            if (snap_chr(base + 16 * sq.tiles[i] + b)) return 0;
    return 1;
}

// Inner area: where the composition shows the console picture itself.
bool inner(int x, int y, int left) {
    // This has to agree with the choice between console picture and squares in
    // widescreen_render_hd. With fine_x 5 and no left clip, columns 11 to 250 are inner, since 11
    // + 5 = 16 and 250 + 5 = 255.
    if (x < left || x > 255 || y < 0 || y > 239) return false;
    int c = (x + st.fine_x) >> 4, r = (y + st.fine_y) >> 4;
    return c >= 1 && c <= 15 && r >= 1 && r <= 14;
}

// Paints one 8 x 8 sprite tile into the people buffers, which cover x -64 to 319 and y -16 to 255
// and are therefore indexed with 64 and 16 added. Attribute bits 6 and 7 flip the tile, bits 0-1
// choose the sprite palette, and bit 5 is passed on as HD_BEHIND for the composition to resolve.
void draw_piece(int px, int py, uint8_t tile, uint8_t attr, int left, int spr_table) {
    for (int r = 0; r < 8; r++) {
        int y = py + r;
        if (y < -16 || y > 255) continue;
        int prow = (attr & 0x80) ? 7 - r : r;
        int addr = spr_table + 16 * tile + prow;
        uint8_t lo = live_chr(addr), hi = live_chr(addr + 8);
        uint32_t tile_id = ppu_hd_tile_of((uint16_t)addr) & HD_TILE_MASK;
        for (int c = 0; c < 8; c++) {
            int x = px + c;
            if (x < -64 || x > 319 || inner(x, y, left)) continue;
            int pcol = (attr & 0x40) ? 7 - c : c;
            int v = ((lo >> (7 - pcol)) & 1) | (((hi >> (7 - pcol)) & 1) << 1);
            // Value 0 is transparent: leaving the buffer alone lets a figure painted earlier show
            // through.
            if (v == 0) continue;
            st.people[y + 16][x + 64] = ppu.palette[16 + 4 * (attr & 3) + v];
            st.people_src[y + 16][x + 64] =
                (uint32_t)v << HD_VALUE_SHIFT | (uint32_t)pcol << HD_COL_SHIFT |
                (uint32_t)(attr & 3) << HD_PAL_SHIFT | (uint32_t)prow << HD_ROW_SHIFT | tile_id |
                ((attr & 0x40) ? HD_HFLIP : 0u) | ((attr & 0x80) ? HD_VFLIP : 0u) |
                ((attr & 0x20) ? HD_BEHIND : 0u) | HD_VALID;
        }
    }
}

// The people outside the console picture, from the game's object tables.
void draw_people() {
    int left = (ppu.mask & 2) ? 0 : 8;
    int ox = (st.ctx_cam_x + st.cam_dx) * 16 + st.fine_x;
    int oy = (st.ctx_cam_y + st.cam_dy) * 16 + st.fine_y;
    int spr_table = (ppu.line0_ctrl & 0x08) ? 0x1000 : 0;
    int count = 0;
    while (count < MAX_OBJECTS && wram_at(OBJ_LIST + count) != 0xFF) count++;
    // The buffer is cleared only when the first visible figure turns up. Until then it may hold an
    // older frame's people, which is harmless because the composition reads it only when
    // people_drawn is not 0.
    bool cleared = false;
    // Going from the last object to the first lets lower numbers paint over higher ones, so object
    // 1 ends up on top.
    for (int n = count; n >= 1; n--) {
        if (wram_at(OBJ_FLAGS + n) & 0x90) continue;
        if ((wram_at(OBJ_LAYERS + n) & 0xE0) != ram[RAM_LAYER]) continue;
        // Positions are 16-bit values in sixteenths of a pixel; the shift leaves whole map pixels,
        // the unit of ox and oy.
        int x = ((wram_at(OBJ_X_HI + n) << 8) | wram_at(OBJ_X_LO + n)) >> 4;
        int y = ((wram_at(OBJ_Y_HI + n) << 8) | wram_at(OBJ_Y_LO + n)) >> 4;
        int sx = x - ox, sy = y - oy - ram[RAM_Y_OFFSET];
        // A figure covers columns sx to sx + 15 and rows sy + 1 to sy + 16. At sx = -79 its last
        // column is -64, and at sy = -32 its last row is -16, so both limits still touch the
        // buffer by one pixel.
        if (sx < -79 || sx > 319 || sy < -32 || sy > 254) continue;
        // The inner area is a rectangle, so if two opposite corners lie in it the whole figure
        // does, and the console picture already shows it.
        if (inner(sx, sy + 1, left) && inner(sx + 15, sy + 16, left)) continue;
        if (!cleared) {
            memset(st.people, NONE, sizeof st.people);
            cleared = true;
        }
        // Each sprite has 64 bytes of definitions, 16 for each of four poses. A pose holds two
        // arrangements of 8 bytes, and each arrangement four pairs of tile and attribute, left to
        // right and then top to bottom.
        int def = SPR_DEFS + (wram_at(OBJ_SPRITE + n) & 15) * 64 + (wram_at(OBJ_POSE + n) & 3) * 16;
        if ((wram_at(OBJ_ALT + n) & 0x80) && (ram[RAM_SPR_HALF] & 0x80)) def += 8;
        for (int i = 0; i < 4; i++)
            draw_piece(sx + 8 * (i & 1), sy + 1 + 8 * (i >> 1), wram_at(def + 2 * i),
                       wram_at(def + 2 * i + 1), left, spr_table);
        st.people_drawn++;
    }
}

bool supported_cart() {
    return cart.prg && (cart.mapper_id == BOARD_MMC1 || cart.mapper_id == BOARD_MMC3) && cart.prg_size == 524288;
}

// One correction of the camera search: counts the probe squares that the
// nametables show and the non-blank ones among them. 0 when the game's
// routine failed.
int probe(int k, int *matches, int *solid) {
    st.cam_dx = widescreen_tries[k][0];
    st.cam_dy = widescreen_tries[k][1];
    auto test = [&](int col, int row) {
        map_square sq;
        if (!widescreen_fetch(col, row, &sq)) return false;
        if (square_on_screen(col, row, sq)) {
            matches[k]++;
            if (!square_empty(sq)) solid[k]++;
        }
        return true;
    };
    // The probe takes four columns over 15 rows and two rows over the ten columns between them: 60
    // + 20 = 80 squares for each correction.
    static const int cols[4] = {1, 2, 13, 14}, rows[2] = {1, 13};
    for (int row = 0; row <= 14; row++)
        for (int col : cols)
            if (!test(col, row)) return 0;
    for (int row : rows)
        for (int col = 3; col <= 12; col++)
            if (!test(col, row)) return 0;
    return 1;
}

// Search and ring fill; leaves `decoded` 0 on any failure.
void search_and_fill() {
    int *matches = st.matches, *solid = st.solid;
    memset(st.matches, 0, sizeof st.matches);
    memset(st.solid, 0, sizeof st.solid);
    // One failed fetch ends the whole search, since counts from an incomplete probe could not be
    // compared with the others.
    for (int k = 0; k < 5; k++)
        if (!probe(k, matches, solid)) return;
    int cont[5];
    for (int k = 0; k < 5; k++) {
        // The map wraps after 256 squares, so positions run from 0 to 4095 pixels, the range in
        // which widescreen_continues compares them.
        int x = ((st.ctx_cam_x + widescreen_tries[k][0]) & 255) * 16 + st.fine_x;
        int y = ((st.ctx_cam_y + widescreen_tries[k][1]) & 255) * 16 + st.fine_y;
        cont[k] = widescreen_continues(x, y);
    }
    int k = widescreen_choose(matches, solid, cont);
    if (k < 0) return;
    // The probes left the last correction in cam_dx and cam_dy. The chosen one must be set again
    // before the ring is fetched and the people are placed.
    st.cam_dx = widescreen_tries[k][0];
    st.cam_dy = widescreen_tries[k][1];
    for (int row = -1; row <= 16; row++)
        for (int col = -4; col <= 20; col++) {
            // These squares are always covered by the console picture. Column 1 is still fetched
            // because, with the left 8 pixels clipped and a large fine_x, the composition reaches
            // it: 7 + 15 = 22 falls in column 1.
            if (row >= 1 && row <= 14 && col >= 2 && col <= 15) continue;
            if (!widescreen_fetch(col, row, &st.squares[row + 1][col + 4])) return;
        }
    st.decoded = 1;
}

// The pixel value of a square pixel at buffer-relative (X, Y) = (fine x + x
// + 64, fine y + y + 16), and the pattern address it came from.
int square_value(const map_square &q, int X, int Y, int *addr) {
    // The four tiles are stored top left, top right, bottom left, bottom right. The added 64 and
    // 16 are multiples of the square size, so the low four bits of X and Y still give the place
    // within the square.
    int tile = q.tiles[((Y >> 3) & 1) * 2 + ((X >> 3) & 1)];
    int a = bg_table() + 16 * tile + (Y & 7);
    int bit = 7 - (X & 7);
    *addr = a;
    return ((live_chr(a) >> bit) & 1) | (((live_chr(a + 8) >> bit) & 1) << 1);
}

}  // namespace

// ---------------------------------------------------------------- search rules

int widescreen_cache_hit(const known_square &e, int wx, int wy, uint32_t f) {
    if (!e.valid || e.wx != (uint8_t)wx || e.wy != (uint8_t)wy) return 0;
    // The subtraction is unsigned, so an entry stamped later than f gives a huge age and misses
    // too.
    if (f - e.frame > 15) return 0;
    // Every cached square is fetched again once in 8 frames, on frames
    // staggered across the map, so map changes show without all squares
    // being fetched on one frame.
    return e.frame == f || ((uint32_t)(e.wy * 3 + e.wx) + f) % 8 != 0;
}

// A correction needs at least 26 matches, 4 of them not blank, because blank squares match almost
// anywhere. Among those, the first that continues the last position wins if it is within 5 matches
// of the best: with 60 against 56, the 56 is taken when it continues. Otherwise the best count
// wins, and -1 means no correction qualified.
int widescreen_choose(const int matches[5], const int solid[5], const int continues[5]) {
    auto qualifies = [&](int k) { return matches[k] > 25 && solid[k] > 3; };
    int best = -1;
    for (int k = 0; k < 5; k++)
        if (qualifies(k) && (best < 0 || matches[k] > matches[best])) best = k;
    if (best < 0) return -1;
    for (int k = 0; k < 5; k++)
        if (qualifies(k) && matches[k] + 5 >= matches[best] && continues[k]) return k;
    return best;
}

int widescreen_continues(int x, int y) {
    // The last position counts only if that decode succeeded and is at most two frames old.
    if (!st.last_ok || ppu.frame_count - st.last_frame > 2) return 0;
    auto near = [](int d) {
        // The difference is taken around the 4096-pixel map: from 4095 to 1 it is -4094, which the
        // mask turns into 2, a small step rather than a jump.
        d &= 4095;
        if (d >= 2048) d -= 4096;
        return d >= -3 && d <= 3;
    };
    return near(x - st.last_wx) && near(y - st.last_wy);
}

// ---------------------------------------------------------------- decode

int widescreen_fetch(int col, int row, map_square *out) {
    int wx = st.ctx_cam_x + st.cam_dx + col;
    int wy = st.ctx_cam_y + st.cam_dy + row;
    // The cache has 32 x 32 slots, and squares 32 apart share one. The ring and all five
    // corrections span at most 27 columns and 20 rows, so they never evict each other within a
    // decode.
    known_square &e = st.known[wy & 31][wx & 31];
    uint32_t f = (uint32_t)ppu.frame_count;
    if (widescreen_cache_hit(e, wx, wy, f)) {
        memcpy(out->tiles, e.tiles, 4);
        out->palette = e.palette;
        out->valid = e.valid;
        return 1;
    }
    // The sandbox is opened at the first cache miss and stays open for the later ones;
    // widescreen_decode closes it. A frame answered wholly from the cache never opens it.
    if (!st.in_sandbox) {
        if (sys.sandbox_active) return 0;  // someone else's sandbox: leave it alone
        nes_sandbox_begin();
        if (!sys.sandbox_active) return 0;
        st.in_sandbox = 1;
    }
    mapper_select_bank16(WIDESCREEN_MAP_BANK);
    // The routine takes the square relative to the player, whose own square is (8, 6). The bytes
    // wrap, so squares to the left of or above that range are passed modulo 256.
    ram[RAM_ARG_X] = (uint8_t)(wx - st.ctx_px + 8);
    ram[RAM_FLAGS] |= 0x10;
    ram[RAM_MODE] = 0x16;
    ram[RAM_ARG_Y] = (uint8_t)(wy - st.ctx_py + 6);
    st.routine_calls++;
    if (!nes_sandbox_call(WIDESCREEN_MAP_ROUTINE, WIDESCREEN_MAP_LIMIT)) {
        // The slot may hold another square or an older copy of this one; it is dropped so that the
        // next request runs the routine again.
        e.valid = 0;
        return 0;
    }
    // The routine leaves the four tiles in the first four bytes of RAM and the palette in the low
    // two bits of the fifth.
    memcpy(out->tiles, ram, 4);
    out->palette = ram[4] & 3;
    out->valid = 1;
    memcpy(e.tiles, ram, 4);
    e.palette = out->palette;
    e.valid = 1;
    e.wx = (uint8_t)wx;
    e.wy = (uint8_t)wy;
    e.frame = f;
    return 1;
}

void widescreen_decode() {
    // Several renders of the same picture share one decode: with frame count and cycle count both
    // unchanged, the emulated machine has not moved and the results still hold.
    if (st.stamped && st.stamp_frame == ppu.frame_count && st.stamp_cycles == cpu.cycles) return;
    st.stamped = 1;
    st.stamp_frame = ppu.frame_count;
    st.stamp_cycles = cpu.cycles;
    st.decoded = 0;
    st.people_drawn = 0;
    st.routine_calls = 0;
    if (!supported_cart()) return;

    // The scroll is unpacked from the picture processor's address word: bits 0-4 tile column, 5-9
    // tile row, 10-11 nametable, 12-14 fine y. For example, t = $0405 with fine x 3 gives (32 + 5)
    // * 8 + 3 = 299.
    int t = ppu.line0_t;
    st.scroll_x = (((t >> 10) & 1) * 32 + (t & 31)) * 8 + ppu.line0_fine_x;
    st.scroll_y = (((t >> 11) & 1) * 30 + ((t >> 5) & 31)) * 8 + ((t >> 12) & 7);
    st.fine_x = st.scroll_x & 15;
    st.fine_y = st.scroll_y & 15;
    // Camera and player are copied before the search, because the map routine is about to run on
    // this same RAM.
    st.ctx_cam_x = ram[RAM_CAM_X];
    st.ctx_cam_y = ram[RAM_CAM_Y];
    int pair = (ram[RAM_PLAYER_SEL] & 0x80) ? 2 : 0;
    st.ctx_px = ram[RAM_PLAYER + pair];
    st.ctx_py = ram[RAM_PLAYER + pair + 1];
    memcpy(st.nt_map, ppu.nt_map, sizeof st.nt_map);
    memcpy(st.chr, mapper.chr_ptr, sizeof st.chr);

    search_and_fill();

    if (st.in_sandbox) {
        nes_sandbox_end();  // undoes everything the map routine changed
        st.in_sandbox = 0;
    }
    // This must follow the end of the sandbox: the people are read from the game's own RAM, and
    // their patterns through the current windows, which the map routine may have changed.
    if (st.decoded) draw_people();
    st.last_ok = st.decoded;
    st.last_wx = ((st.ctx_cam_x + st.cam_dx) & 255) * 16 + st.fine_x;
    st.last_wy = ((st.ctx_cam_y + st.cam_dy) & 255) * 16 + st.fine_y;
    st.last_frame = ppu.frame_count;
}

int widescreen_routine_calls() { return st.routine_calls; }

void widescreen_forget() {
    // Dropping the stamp as well makes the next decode run even if the frame and cycle counts have
    // not changed.
    memset(st.known, 0, sizeof st.known);
    st.stamped = 0;
    st.decoded = 0;
    st.people_drawn = 0;
    st.last_ok = 0;
}

// ---------------------------------------------------------------- composition

int widescreen_render_hd(uint8_t *fb_out, uint8_t *mask_out, uint32_t *hbg_out, uint32_t *hspr_out,
                         int x0, int y0, int w, int h) {
    widescreen_decode();
    int d = st.decoded;
    if (w <= 0) return d;
    for (int k = 0; k < h; k++) {
        int y = y0 + k - 16;
        uint8_t *out = fb_out + (size_t)k * w;
        uint32_t *bg = hbg_out ? hbg_out + (size_t)k * w : nullptr;
        uint32_t *spr = hspr_out ? hspr_out + (size_t)k * w : nullptr;
        if (y < -16 || y > 255) {
            memset(out, BLACK, (size_t)w);
            if (bg) memset(bg, 0, (size_t)w * sizeof *bg);
            if (spr) memset(spr, 0, (size_t)w * sizeof *spr);
            mask_out[k] = 0;
            continue;
        }
        // Rows above and below the console picture borrow the mask of its nearest line, 0 or 239.
        int line = y < 0 ? 0 : y > 239 ? 239 : y;
        uint8_t L = ppu.line_mask[line];
        // With the greyscale bit set, only the brightness bits of a colour are kept, so $16
        // becomes $10.
        uint8_t grey = (L & 1) ? 0x30 : 0x3F;
        bool on_console_line = y >= 0 && y <= 239;
        bool squares = d && (L & 0x08);
        bool left_clip = squares && !(L & 0x02);
        bool people = squares && (L & 0x10) && st.people_drawn;
        // Squares have no capture words of their own, so they take the snapshot bits from the
        // middle pixel of the same console line.
        uint32_t snap = hbg_out ? (ppu.hd_bg[line * 256 + 128] >> HD_SNAP_SHIFT) & 3 : 0;
        mask_out[k] = d || on_console_line ? L : 0;
        int Y = st.fine_y + y + 16;
        for (int j = 0; j < w; j++) {
            int x = x0 + j - 64;
            uint8_t index = BLACK;
            uint32_t bg_word = 0, spr_word = 0;
            bool square;
            if (on_console_line && x >= 0 && x <= 255) {
                // Squares replace the console picture at its borders, where it may show stale
                // tiles, and in the clipped left 8 columns. What remains is the area that inner()
                // describes.
                square = squares && ((left_clip && x <= 7) || st.fine_x + x < 16 || st.fine_x + x >= 256 ||
                                      st.fine_y + y < 16 || st.fine_y + y >= 240);
                if (!square) {
                    size_t i = (size_t)y * 256 + x;
                    index = ppu.fb[i];
                    bg_word = ppu.hd_bg[i];
                    spr_word = ppu.hd_spr[i];
                }
            } else {
                bool in_picture = x >= -64 && x <= 319;
                square = squares && in_picture;
                // Where a line has its background switched off, the sides show the backdrop colour
                // instead of black.
                if (!square && d && on_console_line && in_picture) index = ppu.palette[0] & grey;
            }
            if (square) {
                int X = st.fine_x + x + 64;
                const map_square &q = st.squares[Y >> 4][X >> 4];
                int addr;
                int v = square_value(q, X, Y, &addr);
                // Value 0 takes the backdrop from entry 0 whatever the square's palette is.
                index = ppu.palette[v ? 4 * q.palette + v : 0] & grey;
                if (bg)
                    bg_word = (uint32_t)(Y & 7) << HD_ROW_SHIFT | (uint32_t)(X & 7) << HD_COL_SHIFT |
                              (ppu_hd_tile_of((uint16_t)addr) & HD_TILE_MASK) | snap << HD_SNAP_SHIFT |
                              (uint32_t)q.palette << HD_PAL_SHIFT | (uint32_t)v << HD_VALUE_SHIFT | HD_VALID;
                if (people && st.people[y + 16][x + 64] != NONE) {
                    uint32_t src = st.people_src[y + 16][x + 64];
                    spr_word = src | snap << HD_SNAP_SHIFT;
                    // A person marked as behind shows only where the background value is 0. The
                    // sprite word is written in both cases and carries the HD_BEHIND bit along.
                    if (!(v && (src & HD_BEHIND))) index = st.people[y + 16][x + 64] & grey;
                }
            }
            out[j] = index;
            if (bg) bg[j] = bg_word;
            if (spr) spr[j] = spr_word;
        }
    }
    return d;
}

int widescreen_render(uint8_t *fb_out, uint8_t *mask_out, int x0, int y0, int w, int h) {
    return widescreen_render_hd(fb_out, mask_out, nullptr, nullptr, x0, y0, w, h);
}

int widescreen_visible_width(int lines, double pixel_aspect, double display_aspect) {
    // The width is rounded, made even and held between 256 and 384. With 240 lines, a pixel aspect
    // of 8/7 and a 16:9 display, 373.3 becomes 372.
    int w = (int)(lines * display_aspect / pixel_aspect + 0.5) & ~1;
    return w < 256 ? 256 : w > 384 ? 384 : w;
}
