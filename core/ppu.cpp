// Picture processor: the NTSC 2C02 run against the CPU's master clock, with
// the index picture, the per-line mask copies, the line-0 scroll snapshot and
// (while ppu_hd_capture is set) the HD planes. The dots are run in spans of a
// line with the results of running them one at a time.
//
// Frame: 262 lines of 341 dots. Lines 0-239 visible, 240 idle, 241-260
// vertical blank, 261 pre-render. Scroll registers v/t/fine_x/w follow the
// published "loopy" model (nesdev wiki, "PPU scrolling").
#include "core/ppu.h"

#include <bit>
#include <cstring>

#include "core/cart.h"
#include "core/cpu.h"
#include "core/mapper.h"
#include "core/mem.h"
#include "core/sys.h"

nes_ppu ppu;
uint8_t ppu_hd_capture;
uint8_t ppu_no_sprite_limit;

namespace {

enum : uint8_t {
    CTRL_INC32 = 0x04, CTRL_SPR_TABLE = 0x08, CTRL_BG_TABLE = 0x10, CTRL_SPR16 = 0x20, CTRL_NMI = 0x80,
    MASK_GREY = 0x01, MASK_BG_LEFT = 0x02, MASK_SPR_LEFT = 0x04, MASK_BG = 0x08, MASK_SPR = 0x10,
    MASK_RENDER = MASK_BG | MASK_SPR,
    STATUS_OVERFLOW = 0x20, STATUS_HIT = 0x40, STATUS_VBLANK = 0x80,
    ATTR_BEHIND = 0x20, ATTR_HFLIP = 0x40, ATTR_VFLIP = 0x80,
};

const int LINE_PRERENDER = 261;

inline uint8_t chr_read(uint16_t addr) { return mapper.chr_ptr[(addr >> 10) & 7][addr & 0x3FF]; }

inline uint8_t &nt_byte(uint16_t addr) { return ppu.vram[ppu.nt_map[(addr >> 10) & 3] + (addr & 0x3FF)]; }

// Palette RAM index: $3F10/$3F14/$3F18/$3F1C mirror $3F00/$3F04/$3F08/$3F0C.
inline unsigned palette_index(uint16_t addr) { return (addr & 0x13) == 0x10 ? addr & 0x0F : addr & 0x1F; }

uint8_t reverse_bits(uint8_t b) {
    b = (uint8_t)((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = (uint8_t)((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return (uint8_t)((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Raises the NMI output; the CPU latches an edge only when the line was low.
void nmi_edge() {
    if (cpu.nmi_line == 0) {
        cpu.nmi_pending = 1;
        cpu.nmi_cycle = ppu.dot_clock / 3;
    }
    cpu.nmi_line = 1;
}

inline uint16_t next_x(uint16_t v) {
    return (v & 0x001F) == 31 ? (uint16_t)((v & ~0x001F) ^ 0x0400) : (uint16_t)(v + 1);
}

// Fine Y, then coarse Y: row 29 wraps to the other vertical nametable, row 31
// (attribute rows reached by a scroll write) wraps within the same one.
inline uint16_t next_y(uint16_t v) {
    if ((v & 0x7000) != 0x7000) return (uint16_t)(v + 0x1000);
    v &= ~0x7000;
    unsigned y = (v >> 5) & 31;
    if (y == 29) {
        y = 0;
        v ^= 0x0800;
    } else if (y == 31) {
        y = 0;
    } else {
        y++;
    }
    return (uint16_t)((v & ~0x03E0) | (y << 5));
}

inline uint16_t nt_addr() { return (uint16_t)(0x2000 | (ppu.v & 0x0FFF)); }

inline uint16_t at_addr() {
    return (uint16_t)(0x23C0 | (ppu.v & 0x0C00) | ((ppu.v >> 4) & 0x38) | ((ppu.v >> 2) & 7));
}

// Palette snapshots: up to four distinct palettes per frame; a palette seen
// before on this frame reuses its index, the fifth and later share index 3.
void palette_snapshot(int line) {
    if (line == 0) {
        memcpy(ppu.pal_snap[0], ppu.palette, 32);
        ppu.pal_snap_count = 1;
        ppu.pal_snap_cur = 0;
        return;
    }
    if (ppu.pal_snap_cur < ppu.pal_snap_count && memcmp(ppu.pal_snap[ppu.pal_snap_cur], ppu.palette, 32) == 0)
        return;
    for (uint8_t i = 0; i < ppu.pal_snap_count && i < 4; i++) {
        if (memcmp(ppu.pal_snap[i], ppu.palette, 32) == 0) {
            ppu.pal_snap_cur = i;
            return;
        }
    }
    uint8_t slot = ppu.pal_snap_count < 4 ? ppu.pal_snap_count++ : 3;
    memcpy(ppu.pal_snap[slot], ppu.palette, 32);
    ppu.pal_snap_cur = slot;
}

// Dot 1 of a visible line, before anything else of that dot.
void line_start(int line) {
    ppu.line_mask[line] = ppu.mask;
    if (ppu_hd_capture) palette_snapshot(line);
    if (line == 0) {
        ppu.line0_t = ppu.t;
        ppu.line0_fine_x = ppu.fine_x;
        ppu.line0_ctrl = ppu.ctrl;
        memcpy(ppu.line0_chr_bank, mapper.chr_bank, sizeof ppu.line0_chr_bank);
    }
}

// ---------------------------------------------------------------- spans
//
// ppu_run_to runs the dots in spans: the part of one line up to the target.
// Nothing outside the picture processor changes its registers, memories or
// the board's CHR windows while it runs (register accesses catch up first), so
// within one call the mask, ctrl, t, fine_x, palette, nametables and patterns
// are constants and each span decides once what its dots do. Every span ends
// with the record exactly as dot-by-dot stepping leaves it; nothing is kept
// between calls.

// The span's steps are always inlined, so that the state they share stays in
// registers.
#define INLINE __attribute__((always_inline))

// A rendering fetch takes two dots and is run at its second; its address is
// on the bus from the first, where the board sees A12 change (mmc3_test_2,
// 4-scanline_timing). The board stamps the PPU clock, so the record holds
// that dot's clock during the call.
inline uint64_t address_dot(uint64_t fetch_clock) { return fetch_clock - 1; }

inline void report(uint16_t addr, uint64_t clock) {
    ppu.dot_clock = address_dot(clock);
    mapper_ppu_addr(addr);
}

// The four background shifters as 16-bit lanes of one word (pattern low in
// bits 0-15 ... attribute high in bits 48-63): one shift moves all four.
constexpr uint64_t LANES_HIGH = 0xFF00FF00FF00FF00ull;
constexpr uint64_t BYTES_ONE = 0x0101010101010101ull;

// Eight pixels as the eight bytes of a word, pixel i in the word's byte i in
// memory (so that the word can be copied to bytes as it is).
constexpr int pixel_bit(int i) { return std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i; }

// Byte mask of pixels k to 7 of such a word.
constexpr uint64_t pixels_from(int k) {
    return std::endian::native == std::endian::little ? ~0ull << (8 * k) : ~0ull >> (8 * k);
}

// Pixel i of spread[p] is bit 7 - i of p: eight pixels' bits of one pattern
// byte.
struct spread_table {
    uint64_t v[256];
    constexpr spread_table() : v() {
        for (int p = 0; p < 256; p++)
            for (int i = 0; i < 8; i++) v[p] |= (uint64_t)((p >> (7 - i)) & 1) << pixel_bit(i);
    }
};
constexpr spread_table spread;

// Sprite pixels of the current pixel span, one entry per dot: value (bits
// 0-1, 0 for none), unit (bits 2-7), pattern column & 7 (bits 8-10).
uint16_t spr_line[256];

// Runs the sprite units over n pixel dots at once, as each would have been
// run per dot: counting down, then shifting its pattern out. With DRAW,
// spr_line gets the first non-zero unit per dot; returns whether any dot has
// one. With HD capture the units' column counts follow as in the per-dot form.
template <bool HD, bool DRAW>
bool sprite_units(int n) {
    bool any = false;
    // Lowest unit last, so that it wins where units overlap.
    for (int j = ppu.spr_count - 1; j >= 0; j--) {
        const int c = ppu.spr_x[j];
        const int shifts = n > c ? n - c : 0;
        const uint8_t lo = ppu.spr_lo[j], hi = ppu.spr_hi[j];
        const uint8_t col = (HD && DRAW && c > 0) ? 0 : ppu.spr_col[j];
        if (DRAW && shifts && (lo | hi)) {
            if (!any) {
                memset(spr_line, 0, (size_t)n * sizeof spr_line[0]);
                any = true;
            }
            const int end = c + 8 < n ? c + 8 : n;
            for (int k = c; k < end; k++) {
                const int i = k - c;
                const unsigned value = ((hi >> (7 - i)) & 1) << 1 | ((lo >> (7 - i)) & 1);
                const uint16_t entry = (uint16_t)(value | j << 2 | ((col + i) & 7) << 8);
                spr_line[k] = value ? entry : spr_line[k];
            }
        }
        ppu.spr_x[j] = (uint8_t)(c - (n < c ? n : c));
        const unsigned scale = shifts < 8 ? 1u << shifts : 0;
        ppu.spr_lo[j] = (uint8_t)(lo * scale);
        ppu.spr_hi[j] = (uint8_t)(hi * scale);
        if (HD && DRAW) ppu.spr_col[j] = (uint8_t)(col + shifts);
    }
    return any;
}

// Whether each byte of the attribute shifters belongs to one tile whole (all
// its bits alike), as at every tile boundary of a picture the chip ran
// itself; a state image may hold anything there.
inline bool whole_tiles(uint64_t sh) {
    for (int i = 32; i < 64; i += 8) {
        const unsigned b = (sh >> i) & 0xFF;
        if (b != 0 && b != 0xFF) return false;
    }
    return true;
}

// ---------------------------------------------------------------- background span
//
// background() runs dots d..e-1 of background fetches and shifts (1-256 or
// 321-336) with rendering on. Dots go by tiles (dots 8k + 1 to 8k + 8, from
// one reload to the next): a tile's pixels come from the shifters as they
// stand at its first dot, shifted by their distance; its four fetches happen
// at their dots. A span's first and last tiles may be cut. The steps below
// work on one bg_span, which lives in background()'s frame: inlined, its
// fields stay in registers.

// One span's state. The shifters, v, the fetch latches and the HD ids are
// worked on here and stored back at the end; what the span reads but never
// changes is copied in, so that the stores to the picture (bytes, which may
// alias anything) force no reloads.
struct bg_span {
    uint64_t sh;  // the four shifters as 16-bit lanes of one word
    uint16_t v;
    uint8_t nt, at, pat_lo, pat_hi;
    uint32_t hd_fetch, hd_cur, hd_next;
    uint8_t hd_count;
    uint64_t clock;       // clock of the next dot to run
    int d;                // the span's first dot: spr_line is indexed from it
    bool sprites;         // spr_line holds the span's sprite pixels
    unsigned pattern_base;
    unsigned fine_x;
    int bg_from, spr_from;  // first x where background / sprites show (256: none)
    bool hit_on;            // sprite 0 can hit on this line
    uint32_t snap;          // HD words' palette snapshot bits
    uint8_t pal[32];        // palette with greyscale applied (drawing spans)
    uint16_t nt_map[4];
    const uint8_t *chr[8];
    const uint8_t *vram;
    uint8_t *fb;  // the line's rows, indexed by x
    uint32_t *hd_bg, *hd_spr;
};

template <bool DRAW>
INLINE inline void span_begin(bg_span &s, int line, int d, uint64_t clock, bool sprites) {
    s.sh = (uint64_t)ppu.bg_shift[0] | (uint64_t)ppu.bg_shift[1] << 16 | (uint64_t)ppu.bg_shift[2] << 32 |
           (uint64_t)ppu.bg_shift[3] << 48;
    s.v = ppu.v;
    s.nt = ppu.nt_latch;
    s.at = ppu.at_latch;
    s.pat_lo = ppu.pat_lo;
    s.pat_hi = ppu.pat_hi;
    s.hd_fetch = ppu.hd_fetch;
    s.hd_cur = ppu.hd_shift[0];
    s.hd_next = ppu.hd_shift[1];
    s.hd_count = ppu.hd_count;
    s.clock = clock;
    s.d = d;
    s.sprites = sprites;
    s.pattern_base = (ppu.ctrl & CTRL_BG_TABLE) << 8;
    const uint8_t mask = ppu.mask;
    s.bg_from = !(mask & MASK_BG) ? 256 : (mask & MASK_BG_LEFT) ? 0 : 8;
    s.spr_from = !(mask & MASK_SPR) ? 256 : (mask & MASK_SPR_LEFT) ? 0 : 8;
    s.hit_on = ppu.spr0_on_line && (mask & MASK_RENDER) == MASK_RENDER;
    s.fine_x = ppu.fine_x;
    s.snap = (uint32_t)ppu.pal_snap_cur << HD_SNAP_SHIFT;
    if (DRAW) {
        const uint8_t grey = (mask & MASK_GREY) ? 0x30 : 0xFF;
        uint64_t words[4];
        memcpy(words, ppu.palette, sizeof words);
        for (uint64_t &w : words) w &= grey * BYTES_ONE;
        memcpy(s.pal, words, sizeof s.pal);
    }
    memcpy(s.nt_map, ppu.nt_map, sizeof s.nt_map);
    memcpy(s.chr, mapper.chr_ptr, sizeof s.chr);
    s.vram = ppu.vram;
    const int row = DRAW ? line * 256 : 0;
    s.fb = ppu.fb + row;
    s.hd_bg = ppu.hd_bg + row;
    s.hd_spr = ppu.hd_spr + row;
}

template <bool HD>
INLINE inline void span_end(const bg_span &s) {
    for (int i = 0; i < 4; i++) ppu.bg_shift[i] = (uint16_t)(s.sh >> (16 * i));
    ppu.v = s.v;
    ppu.nt_latch = s.nt;
    ppu.at_latch = s.at;
    ppu.pat_lo = s.pat_lo;
    ppu.pat_hi = s.pat_hi;
    if (HD) {
        ppu.hd_fetch = s.hd_fetch;
        ppu.hd_shift[0] = s.hd_cur;
        ppu.hd_shift[1] = s.hd_next;
        ppu.hd_count = s.hd_count;
    }
}

INLINE inline uint8_t span_nt_read(const bg_span &s, uint16_t addr) {
    return s.vram[s.nt_map[(addr >> 10) & 3] + (addr & 0x3FF)];
}

INLINE inline uint8_t span_pattern_read(const bg_span &s, uint16_t addr) {
    return s.chr[(addr >> 10) & 7][addr & 0x3FF];
}

// The sprite pixel entry of spr_line for pixel x.
INLINE inline unsigned sprite_at(const bg_span &s, int x) { return spr_line[x + 1 - s.d]; }

// Whether any of the eight pixels from x0 has a sprite pixel.
INLINE inline bool sprites_in_tile(const bg_span &s, int x0) {
    uint64_t w[2];
    memcpy(w, spr_line + (x0 + 1 - s.d), sizeof w);
    return ((w[0] | w[1]) & 0x0003000300030003ull) != 0;
}

// HD background words of pixels x0..x0+n-1 (n <= 8) from the tile ids
// in the shifters and the pixels' attribute and value bits (a8, b8: one per
// byte); a word wherever the background shows, also for b = 0. The sprite
// words are cleared; lay_sprites writes those that show.
INLINE inline void capture_bg_words(const bg_span &s, int x0, int n, uint64_t a8, uint64_t b8) {
    for (int i = 0; i < n; i++) {
        const int x = x0 + i;
        const unsigned pos = s.fine_x + (uint8_t)(s.hd_count + i);
        const uint32_t w = ((pos < 8 ? s.hd_cur : s.hd_next) & 0x1FFFF) | (pos & 7) << HD_COL_SHIFT |
                           (uint32_t)(a8 >> pixel_bit(i) & 3) << HD_PAL_SHIFT |
                           (uint32_t)(b8 >> pixel_bit(i) & 3) << HD_VALUE_SHIFT | HD_VALID | s.snap;
        s.hd_bg[x] = x >= s.bg_from ? w : 0;
        s.hd_spr[x] = 0;
    }
}

// The sprite pixel at x over a background pixel that is opaque or not:
// whether one shows there (a value not 0, sprites shown at x), its spr_line
// entry and attribute byte; sprite 0 hit is counted here.
INLINE inline bool sprite_shown(const bg_span &s, int x, bool bg_opaque, unsigned &sp, uint8_t &attr) {
    sp = sprite_at(s, x);
    if ((sp & 3) == 0 || x < s.spr_from) return false;
    const unsigned unit = (sp >> 2) & 63;
    attr = ppu.spr_attr[unit];
    // Sprite 0 hit: never at x = 255 (sprite_hit_tests, "right edge").
    if (unit == 0 && s.hit_on && bg_opaque && x != 255) ppu.status |= STATUS_HIT;
    return true;
}

// Whether a shown sprite pixel covers the background pixel, and its palette
// entry.
INLINE inline bool sprite_in_front(uint8_t attr, bool bg_opaque) { return !bg_opaque || !(attr & ATTR_BEHIND); }
INLINE inline unsigned sprite_palette_index(unsigned sp, uint8_t attr) { return 16 + 4 * (attr & 3) + (sp & 3); }

// Sprite pixels laid over the palette indices of pixels x0..x0+n-1 by their
// priority and, with HD, the sprite words.
template <bool HD>
INLINE inline void lay_sprites(const bg_span &s, int x0, int n, uint8_t index[8]) {
    for (int i = 0; i < n; i++) {
        const int x = x0 + i;
        const bool opaque = (index[i] & 3) != 0;
        unsigned sp;
        uint8_t attr;
        if (!sprite_shown(s, x, opaque, sp, attr)) continue;
        if (sprite_in_front(attr, opaque)) index[i] = (uint8_t)sprite_palette_index(sp, attr);
        if (HD) {
            // Whatever the priority; the column as stored in the pattern.
            const unsigned col = (sp >> 8) & 7;
            s.hd_spr[x] = ppu.hd_spr_id[(sp >> 2) & 63] | ((attr & ATTR_HFLIP) ? 7 - col : col) << HD_COL_SHIFT |
                          (attr & 3u) << HD_PAL_SHIFT | (sp & 3) << HD_VALUE_SHIFT |
                          ((attr & ATTR_BEHIND) ? (uint32_t)HD_BEHIND : 0u) | HD_VALID | s.snap;
        }
    }
}

// Pixels x0..x0+n-1 (n <= 8, one tile's worth) from the shifters as they
// stand: eight palette indices computed at once (one per byte), sprite pixels
// laid over them one by one.
template <bool HD>
INLINE inline void draw_pixels(bg_span &s, int x0, int n) {
    const uint64_t sh = s.sh;
    const unsigned up = 8 - s.fine_x;
    const uint64_t b8 = spread.v[(sh >> up) & 0xFF] | spread.v[(sh >> (16 + up)) & 0xFF] << 1;
    const uint64_t a8 = spread.v[(sh >> (32 + up)) & 0xFF] | spread.v[(sh >> (48 + up)) & 0xFF] << 1;
    // Palette entry 4a + b, or the backdrop (0) where b = 0 or the
    // background is hidden.
    uint64_t shown = ((b8 | b8 >> 1) & BYTES_ONE) * 0xFF;
    if (x0 < s.bg_from) shown &= x0 + 8 <= s.bg_from ? 0 : pixels_from(s.bg_from - x0);
    uint8_t index[8];
    const uint64_t i8 = (a8 << 2 | b8) & shown;
    memcpy(index, &i8, sizeof index);
    if (HD) capture_bg_words(s, x0, n, a8, b8);
    // Whole tiles without a sprite pixel skip the sprite pass.
    if (s.sprites && (n != 8 || sprites_in_tile(s, x0))) lay_sprites<HD>(s, x0, n, index);
    if (n == 8) {
        // One eight-byte store for a whole tile.
        uint8_t out[8];
        for (int i = 0; i < 8; i++) out[i] = s.pal[index[i]];
        memcpy(s.fb + x0, out, sizeof out);
    } else {
        for (int i = 0; i < n; i++) s.fb[x0 + i] = s.pal[index[i]];
    }
}

// The four fetches of a tile, each reporting its address to an MMC3 board
// with the clock of its dot first.
template <bool MMC3>
INLINE inline void fetch_nt(bg_span &s, uint64_t at_clock) {
    const uint16_t addr = (uint16_t)(0x2000 | (s.v & 0x0FFF));
    if (MMC3) report(addr, at_clock);
    s.nt = span_nt_read(s, addr);
}

template <bool MMC3>
INLINE inline void fetch_at(bg_span &s, uint64_t at_clock) {
    const uint16_t v = s.v;
    const uint16_t addr = (uint16_t)(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 7));
    if (MMC3) report(addr, at_clock);
    s.at = (uint8_t)((span_nt_read(s, addr) >> (((v >> 4) & 4) | (v & 2))) & 3);
}

template <bool HD, bool MMC3>
INLINE inline void fetch_lo(bg_span &s, uint64_t at_clock) {
    const uint16_t addr = (uint16_t)(s.pattern_base + s.nt * 16 + ((s.v >> 12) & 7));
    if (MMC3) report(addr, at_clock);
    s.pat_lo = span_pattern_read(s, addr);
    if (HD) s.hd_fetch = ppu_hd_tile_of(addr);
}

// The high pattern byte, then the scroll increments: Y at dot 256, coarse X
// at every tile.
template <bool MMC3>
INLINE inline void fetch_hi(bg_span &s, int dot, uint64_t at_clock) {
    const uint16_t addr = (uint16_t)(s.pattern_base + s.nt * 16 + ((s.v >> 12) & 7) + 8);
    if (MMC3) report(addr, at_clock);
    s.pat_hi = span_pattern_read(s, addr);
    if (dot == 256) s.v = next_y(s.v);
    s.v = next_x(s.v);
}

// The fetched tile into the shifters' low bytes.
template <bool HD>
INLINE inline void reload(bg_span &s) {
    s.sh = (s.sh & LANES_HIGH) | s.pat_lo | (uint64_t)s.pat_hi << 16 | (uint64_t)((s.at & 1) ? 0xFF : 0) << 32 |
           (uint64_t)((s.at & 2) ? 0xFF : 0) << 48;
    if (HD) {
        s.hd_cur = s.hd_next;
        s.hd_next = s.hd_fetch;
        s.hd_count = 0;
    }
}

// The whole tile of dots `first` to first + 7, `first_clock` being the
// clock of its first dot: the four fetches at their dots, then eight shifts
// and the reload.
template <bool HD, bool MMC3>
INLINE inline void fetch_tile(bg_span &s, int first, uint64_t first_clock) {
    fetch_nt<MMC3>(s, first_clock + 1);
    fetch_at<MMC3>(s, first_clock + 3);
    fetch_lo<HD, MMC3>(s, first_clock + 5);
    fetch_hi<MMC3>(s, first + 7, first_clock + 7);
    s.sh = (s.sh << 8) & LANES_HIGH;
    reload<HD>(s);
}

// Dots a..b-1 of the tile that ends at dot `last` (a multiple of 8): its
// pixels from the shifters as they stand, the fetches whose dots lie in the
// piece, the shifts, and the reload when the piece reaches `last`.
template <bool HD, bool MMC3, bool DRAW>
INLINE inline void piece(bg_span &s, int a, int b, int last) {
    const int n = b - a;
    const uint64_t c0 = s.clock - (uint64_t)a;  // clock of dot 0 of this numbering
    if (DRAW) draw_pixels<HD>(s, a - 1, n);
    if (a <= last - 6 && last - 6 < b) fetch_nt<MMC3>(s, c0 + (uint64_t)(last - 6));
    if (a <= last - 4 && last - 4 < b) fetch_at<MMC3>(s, c0 + (uint64_t)(last - 4));
    if (a <= last - 2 && last - 2 < b) fetch_lo<HD, MMC3>(s, c0 + (uint64_t)(last - 2));
    if (b > last) fetch_hi<MMC3>(s, last, c0 + (uint64_t)last);
    s.sh = (s.sh << n) & (((0xFFFFull << n) & 0xFFFF) * 0x0001000100010001ull);
    if (HD) s.hd_count = (uint8_t)(s.hd_count + n);
    if (b > last) reload<HD>(s);
    s.clock += (uint64_t)n;
}

// A tile's eight pixels as a word of colour bytes, from its pattern bytes and
// attribute, by byte masks; `opaque` gets the bytes whose value is not 0.
// `colour` holds, per attribute and pixel value, the colour in every byte.
INLINE inline uint64_t tile_colours(const uint64_t (&colour)[4][4], unsigned lo, unsigned hi, unsigned a,
                                    uint64_t &opaque) {
    const uint64_t l = spread.v[lo] * 0xFF, h = spread.v[hi] * 0xFF;
    opaque = l | h;
    return (~opaque & colour[0][0]) | (l & ~h & colour[a][1]) | (~l & h & colour[a][2]) | (l & h & colour[a][3]);
}

// Sprite pixels over the eight colour bytes `out` of pixels x0..x0+7, whose
// background is opaque where `opaque` has its byte's low bit; with sprite 0
// hit.
INLINE inline void sprites_over_colours(const bg_span &s, int x0, uint64_t opaque, uint64_t &out) {
    uint8_t px[8];
    memcpy(px, &out, sizeof px);
    for (int i = 0; i < 8; i++) {
        const bool bg = (opaque >> (8 * i)) & 1;
        unsigned sp;
        uint8_t attr;
        if (sprite_shown(s, x0 + i, bg, sp, attr) && sprite_in_front(attr, bg))
            px[i] = s.pal[sprite_palette_index(sp, attr)];
    }
    memcpy(&out, px, sizeof out);
}

// Whole tiles from `dot` (a tile's first) while they fit before e, by their
// colours: each fetched tile's eight pixels are coloured once, as a word of
// bytes, and every drawn tile is the last fine_x pixels of one such word and
// the first of the next, as the shifters would give them. Returns the dot
// after the last tile drawn.
template <bool MMC3>
INLINE inline int tiles_by_colour(bg_span &s, int dot, int e) {
    uint64_t colour[4][4];  // attribute, pixel value: the colour in every byte
    for (int a = 0; a < 4; a++)
        for (int b = 0; b < 4; b++) colour[a][b] = (b ? s.pal[4 * a + b] : s.pal[0]) * BYTES_ONE;
    // The tile in the shifters' high bytes and the one behind it.
    const uint64_t sh = s.sh;
    uint64_t op_now, op_next;
    uint64_t w_now = tile_colours(colour, (sh >> 8) & 0xFF, (sh >> 24) & 0xFF, (sh >> 40 & 1) | (sh >> 55 & 2), op_now);
    uint64_t w_next = tile_colours(colour, sh & 0xFF, (sh >> 16) & 0xFF, (sh >> 32 & 1) | (sh >> 47 & 2), op_next);
    const unsigned fx = s.fine_x & 7;
    for (; dot + 8 <= e; dot += 8, s.clock += 8) {
        const int x0 = dot - 1;
        uint64_t out = w_now, opaque = op_now;
        if (fx) {
            out = out >> (8 * fx) | w_next << (64 - 8 * fx);
            opaque = opaque >> (8 * fx) | op_next << (64 - 8 * fx);
        }
        if (x0 < s.bg_from) {
            const uint64_t hide = x0 + 8 <= s.bg_from ? ~0ull : ~pixels_from(s.bg_from - x0);
            out = (out & ~hide) | (colour[0][0] & hide);
            opaque &= ~hide;
        }
        if (s.sprites && sprites_in_tile(s, x0)) sprites_over_colours(s, x0, opaque, out);
        memcpy(s.fb + x0, &out, sizeof out);
        fetch_tile<false, MMC3>(s, dot, s.clock);
        w_now = w_next;
        op_now = op_next;
        w_next = tile_colours(colour, s.pat_lo, s.pat_hi, s.at, op_next);
    }
    return dot;
}

// Dots d..e-1 of background fetches and shifts; with DRAW also the pixels
// x = dot - 1 of a visible line, the sprite pixels taken from spr_line when
// `sprites`.
template <bool HD, bool MMC3, bool DRAW>
void background(int line, int d, int e, uint64_t clock, bool sprites) {
    bg_span s;
    span_begin<DRAW>(s, line, d, clock, sprites);
    int dot = d;
    if ((dot & 7) != 1) {
        const int last = (dot + 7) & ~7, b = e < last + 1 ? e : last + 1;
        piece<HD, MMC3, DRAW>(s, dot, b, last);
        dot = b;
    }
    if constexpr (DRAW && !HD && std::endian::native == std::endian::little) {
        if (dot + 8 <= e && whole_tiles(s.sh)) dot = tiles_by_colour<MMC3>(s, dot, e);
    }
    for (; dot + 8 <= e; dot += 8, s.clock += 8) {
        // One tile: eight pixels from the shifters as they stand, then its
        // fetches.
        if (DRAW) draw_pixels<HD>(s, dot - 1, 8);
        fetch_tile<HD, MMC3>(s, dot, s.clock);
    }
    if (dot < e) piece<HD, MMC3, DRAW>(s, dot, e, dot + 7);
    span_end<HD>(s);
}

#undef INLINE

// Rendering off: the backdrop, or the palette entry v points at (the
// "background palette hack" of the nesdev wiki), for pixels x0..x1-1.
template <bool HD>
void backdrop(int line, int x0, int x1) {
    uint8_t c = (ppu.v >= 0x3F00 && ppu.v <= 0x3FFF) ? ppu.palette[palette_index(ppu.v)] : ppu.palette[0];
    if (ppu.mask & MASK_GREY) c &= 0x30;
    const int i = line * 256 + x0, n = x1 - x0;
    memset(ppu.fb + i, c, (size_t)n);
    if (HD) {
        memset(ppu.hd_bg + i, 0, (size_t)n * sizeof ppu.hd_bg[0]);
        memset(ppu.hd_spr + i, 0, (size_t)n * sizeof ppu.hd_spr[0]);
    }
}

inline int sprite_height() { return (ppu.ctrl & CTRL_SPR16) ? 16 : 8; }

// The sprites in range of `line` (they show on the next line), bit i for OAM
// sprite i, found without a branch per sprite.
inline uint64_t sprites_in_range(int line, int height) {
    uint64_t found = 0;
    for (int i = 0; i < 64; i++) found |= (uint64_t)((unsigned)(line - ppu.oam[i * 4]) < (unsigned)height) << i;
    return found;
}

// The OAM sprite at which the console's search past the eighth sprite in
// range sets the overflow flag, or -1. After the eighth the console looks
// for a ninth with a faulty step, moving to the next sprite and to its next
// byte together, so it takes tile, attribute or X bytes for Y (NESdev wiki,
// "PPU sprite evaluation", sprite overflow bug).
int overflow_sprite(int line, int height, uint64_t found) {
    for (int k = 0; k < 7 && found; k++) found &= found - 1;
    if (!found) return -1;
    for (int i = __builtin_ctzll(found) + 1, m = 0; i < 64; i++, m = (m + 1) & 3)
        if ((unsigned)(line - ppu.oam[i * 4 + m]) < (unsigned)height) return i;
    return -1;
}

// The dot at which the console sets the overflow flag for `sprite`, the one
// overflow_sprite names. Its evaluation runs over dots 65-256 (NESdev wiki,
// "PPU sprite evaluation"): each OAM byte it examines is read on an odd dot
// and compared on the even dot after; a sprite in range has its four bytes
// copied (8 dots), one out of range takes 2. The first eight in range thus
// take 8 dots each and every other sprite before the flag's 2, so the byte
// taken as sprite i's Y is compared at dot 66 + 2 i + 6 x 8. blargg's
// sprite_overflow_tests ("3.Timing") hold the flag to this point within a
// CPU cycle or two, on the first and the last line.
constexpr int overflow_dot(int sprite) { return 114 + 2 * sprite; }

// Sprite evaluation for the next line, all at dot 257.
void evaluate_sprites(int line) {
    const int height = sprite_height();
    const int limit = ppu_no_sprite_limit ? 64 : 8;
    const uint64_t in_range = sprites_in_range(line, height);
    int n = 0;
    ppu.spr0_found = 0;
    for (uint64_t found = in_range; found && n < limit; found &= found - 1) {
        const int i = __builtin_ctzll(found);
        memcpy(&ppu.oam2[n * 4], &ppu.oam[i * 4], 4);
        if (i == 0) ppu.spr0_found = 1;
        n++;
    }
    ppu.spr_next_count = (uint8_t)n;
    // Overflow, also when more sprites are kept. A register access during
    // the evaluation dots may have set it already (overflow_by_now).
    if (overflow_sprite(line, height, in_range) >= 0) ppu.status |= STATUS_OVERFLOW;
}

// The overflow flag as the console has it when the dots before ppu.dot have
// run. The line is evaluated at dot 257, but the console sets the flag during
// its evaluation dots (overflow_dot); a register access there that can see
// the flag or change the evaluation's outcome ($2002 reads; writes to the
// control, mask and OAM registers; OAM DMA) calls this first, so that the
// flag costs nothing while no one looks.
void overflow_by_now() {
    const int dot = ppu.dot;
    if (dot <= overflow_dot(8) || dot > 257 || ppu.scanline >= 240 || (ppu.status & STATUS_OVERFLOW) ||
        !(ppu.mask & MASK_RENDER))
        return;
    const int line = ppu.scanline, height = sprite_height();
    const int sprite = overflow_sprite(line, height, sprites_in_range(line, height));
    if (sprite >= 0 && overflow_dot(sprite) < dot) ppu.status |= STATUS_OVERFLOW;
}

// Pattern address (low plane) of sprite slot s for the next line; an empty
// slot fetches tile $FF (8x8) or $1FE0 (8x16).
uint16_t sprite_pattern_addr(int slot, int line) {
    const uint8_t *e = &ppu.oam2[slot * 4];
    const bool tall = (ppu.ctrl & CTRL_SPR16) != 0;
    if (slot >= ppu.spr_next_count) return tall ? 0x1FE0 : (uint16_t)(((ppu.ctrl & CTRL_SPR_TABLE) << 9) + 0xFF0);
    int row = line - e[0];
    const uint8_t tile = e[1];
    if (!tall) {
        if (e[2] & ATTR_VFLIP) row = 7 - row;
        return (uint16_t)(((ppu.ctrl & CTRL_SPR_TABLE) << 9) + tile * 16 + (row & 7));
    }
    if (e[2] & ATTR_VFLIP) row = 15 - row;
    uint16_t base = (uint16_t)((tile & 1) * 0x1000 + (tile & 0xFE) * 16);
    return (uint16_t)(base + (row & 8) * 2 + (row & 7));
}

inline uint8_t sprite_pattern(int slot, uint16_t addr) {
    if (slot >= ppu.spr_next_count) return 0;
    uint8_t b = chr_read(addr);
    return (ppu.oam2[slot * 4 + 2] & ATTR_HFLIP) ? reverse_bits(b) : b;
}

// Fetches of sprite slot s for the next line; `tell` tells the board (the
// first eight slots at their dots, whose clock the record then holds).
template <bool HD>
void sprite_low(int slot, int line, bool tell) {
    uint16_t a = sprite_pattern_addr(slot, line);
    if (tell) mapper_ppu_addr(a);
    ppu.spr_lo[slot] = sprite_pattern(slot, a);
    if (HD) {
        uint8_t attr = ppu.oam2[slot * 4 + 2];
        ppu.hd_spr_id[slot] = ppu_hd_tile_of(a) | ((attr & ATTR_HFLIP) ? (uint32_t)HD_HFLIP : 0u) |
                              ((attr & ATTR_VFLIP) ? (uint32_t)HD_VFLIP : 0u);
    }
}

void sprite_high(int slot, int line, bool tell) {
    uint16_t a = (uint16_t)(sprite_pattern_addr(slot, line) + 8);
    if (tell) mapper_ppu_addr(a);
    ppu.spr_hi[slot] = sprite_pattern(slot, a);
    ppu.spr_attr[slot] = ppu.oam2[slot * 4 + 2];
    ppu.spr_x[slot] = ppu.oam2[slot * 4 + 3];
    ppu.spr_col[slot] = 0;
}

// Dots d..e-1 within 257-340 with rendering on, `clock` being dot d's.
// Returns true when the odd-frame skip ended the frame: the record then holds
// the new position and clock.
template <bool HD, bool MMC3>
bool line_tail(int line, int d, int e, uint64_t clock) {
    int dot = d;
    if (dot == 257) {
        ppu.v = (uint16_t)((ppu.v & 0xFBE0) | (ppu.t & 0x041F));
        memset(ppu.oam2, 0xFF, sizeof ppu.oam2);
        if (line < 240) {
            evaluate_sprites(line);
        } else {
            ppu.spr_next_count = 0;
            ppu.spr0_found = 0;
        }
        dot++;
    }
    if (dot < e && dot <= 320) {
        ppu.oam_addr = 0;
        const int stop = e < 321 ? e : 321;
        const bool pre = line == LINE_PRERENDER;
        // The fetches fall on the even dots 258-320 (phases 1, 3, 5, 7 of
        // each slot); the vertical copy of the pre-render line (dots 280-304)
        // is the same at every one of its dots, so it is made before the
        // first fetch it precedes and, for a span of odd dots only, after.
        for (int x = dot + (dot & 1); x < stop; x += 2) {
            if (pre && x >= 280 && x <= 304) ppu.v = (uint16_t)((ppu.v & 0x841F) | (ppu.t & 0x7BE0));
            const int k = x - 257, slot = k >> 3;
            if (MMC3) ppu.dot_clock = address_dot(clock + (uint64_t)(x - d));
            switch (k & 7) {
            case 1: if (MMC3) mapper_ppu_addr(nt_addr()); break;
            case 3: if (MMC3) mapper_ppu_addr(at_addr()); break;
            case 5: sprite_low<HD>(slot, line, MMC3); break;
            default: sprite_high(slot, line, MMC3); break;
            }
            if (x == 320) {
                // Sprites kept beyond eight come in at once, unseen by the board.
                for (int s = 8; s < ppu.spr_next_count; s++) {
                    sprite_low<HD>(s, line, false);
                    sprite_high(s, line, false);
                }
                ppu.spr0_on_line = ppu.spr0_found;
                ppu.spr_count = ppu.spr_next_count;
            }
        }
        if (pre && dot <= 304 && stop > 280) ppu.v = (uint16_t)((ppu.v & 0x841F) | (ppu.t & 0x7BE0));
        dot = stop;
    }
    if (dot < e && dot <= 336) {
        const int stop = e < 337 ? e : 337;
        background<HD, MMC3, false>(line, dot, stop, clock + (uint64_t)(dot - d), false);
        dot = stop;
    }
    for (; dot < e; dot++) {
        if (dot == 338 || dot == 340) {
            if (MMC3) report(nt_addr(), clock + (uint64_t)(dot - d));
        } else if (dot == 339 && line == LINE_PRERENDER && ppu.odd_frame) {
            // Odd frames with rendering on are one dot shorter.
            ppu.dot_clock = clock + (uint64_t)(dot - d) + 1;
            ppu.frame_count++;
            ppu.scanline = 0;
            ppu.dot = 0;
            ppu.odd_frame = 0;
            return true;
        }
    }
    return false;
}

// Dots d..e-1 of visible line `line`, `clock` being dot d's.
template <bool HD, bool MMC3>
void visible_span(int line, int d, int e, uint64_t clock, bool render) {
    if (d == 0) {
        if (e == 1) return;
        d = 1;
        clock++;
    }
    if (d == 1) line_start(line);
    if (d <= 256) {
        const int stop = e < 257 ? e : 257;
        if (!render) {
            backdrop<HD>(line, d - 1, stop - 1);
        } else {
            const bool sprites = sprite_units<HD, true>(stop - d);
            background<HD, MMC3, true>(line, d, stop, clock, sprites);
        }
        clock += (uint64_t)(stop - d);
        d = stop;
    }
    if (d < e && render) line_tail<HD, MMC3>(line, d, e, clock);
}

// Dots d..e-1 of the pre-render line. Returns true when the odd-frame skip
// ended the frame (the record then holds the new position and clock).
template <bool HD, bool MMC3>
bool prerender_span(int d, int e, uint64_t clock, bool render) {
    if (d == 0) {
        if (e == 1) return false;
        d = 1;
        clock++;
    }
    if (d == 1) {
        ppu.status &= 0x1F;
        cpu.nmi_line = 0;
    }
    if (!render) return false;
    if (d <= 256) {
        const int stop = e < 257 ? e : 257;
        // The sprite units run without drawing.
        sprite_units<HD, false>(stop - d);
        background<HD, MMC3, false>(LINE_PRERENDER, d, stop, clock, false);
        clock += (uint64_t)(stop - d);
        d = stop;
    }
    return d < e && line_tail<HD, MMC3>(LINE_PRERENDER, d, e, clock);
}

void vblank_start() {
    if (!ppu.vblank_suppress) {
        ppu.status |= STATUS_VBLANK;
        if (ppu.ctrl & CTRL_NMI) nmi_edge();
        else cpu.nmi_line = 0;
    }
    ppu.vblank_suppress = 0;
}

template <bool HD, bool MMC3>
void run(uint64_t target) {
    const bool render = (ppu.mask & MASK_RENDER) != 0;
    while (ppu.dot_clock < target) {
        const int line = ppu.scanline, d = ppu.dot;
        const uint64_t clock = ppu.dot_clock, left = target - clock;
        const int e = left < (uint64_t)(341 - d) ? d + (int)left : 341;
        if (line < 240) {
            visible_span<HD, MMC3>(line, d, e, clock, render);
        } else if (line == LINE_PRERENDER) {
            if (prerender_span<HD, MMC3>(d, e, clock, render)) continue;
        } else if (line == 240) {
            if (d == 0) ppu.frame_ready = 1;
        } else if (line == 241 && d <= 1 && e > 1) {
            ppu.dot_clock = clock + (uint64_t)(1 - d);
            vblank_start();
        }
        // Lines 242-260 and the rest of 240 and 241: nothing happens.
        ppu.dot_clock = clock + (uint64_t)(e - d);
        if (e <= 340) {
            ppu.dot = e;
        } else {
            ppu.dot = 0;
            if (++ppu.scanline > LINE_PRERENDER) {
                ppu.scanline = 0;
                ppu.frame_count++;
                ppu.odd_frame = !ppu.odd_frame;
            }
        }
    }
}

inline void catch_up() { ppu_run_to(cpu.cycles * 3); }

// Reads sample the picture processor one dot before the end of the access
// cycle, writes land at its end (ppu_vbl_nmi 05, 07 and 10 tell the two apart).
inline void catch_up_read() {
    if (cpu.cycles) ppu_run_to(cpu.cycles * 3 - 1);
}

// After a $2007 access: during rendering the access bumps coarse X and Y
// together (nesdev wiki, "PPU scrolling: $2007 reads and writes").
void advance_v() {
    if ((ppu.mask & MASK_RENDER) && (ppu.scanline < 240 || ppu.scanline == LINE_PRERENDER)) {
        ppu.v = next_y(next_x(ppu.v));
    } else {
        ppu.v = (uint16_t)((ppu.v + ((ppu.ctrl & CTRL_INC32) ? 32 : 1)) & 0x7FFF);
    }
    mapper_ppu_addr((uint16_t)(ppu.v & 0x3FFF));
}

uint8_t data_read() {
    const uint16_t a = ppu.v & 0x3FFF;
    uint8_t r;
    if (a < 0x3F00) {
        r = ppu.read_buffer;
        ppu.read_buffer = a < 0x2000 ? chr_read(a) : nt_byte(a);
    } else {
        // Palette RAM drives bits 5-0 only; bits 7-6 are the open-bus latch
        // (NESdev wiki, "PPU registers", PPUDATA; blargg's ppu_open_bus).
        r = ppu.palette[palette_index(a)];
        if (ppu.mask & MASK_GREY) r &= 0x30;
        r |= ppu.io_latch & 0xC0;
        ppu.read_buffer = ppu.vram[ppu.nt_map[3] + (a & 0x3FF)];
    }
    advance_v();
    return r;
}

void data_write(uint8_t value) {
    const uint16_t a = ppu.v & 0x3FFF;
    if (a < 0x2000) {
        if (mapper.chr_is_ram) mapper.chr_ptr[(a >> 10) & 7][a & 0x3FF] = value;
    } else if (a < 0x3F00) {
        nt_byte(a) = value;
    } else {
        ppu.palette[palette_index(a)] = value & 0x3F;
    }
    advance_v();
}

} // namespace

void ppu_reset() {
    memset(&ppu, 0, sizeof ppu);
    mapper_set_mirroring(cart.four_screen ? MIRROR_FOUR_SCREEN : cart.vertical ? MIRROR_VERTICAL
                                                                                : MIRROR_HORIZONTAL);
}

void ppu_run_to(uint64_t target) {
    if (ppu.dot_clock >= target) return;
    const bool mmc3 = cart.mapper_id == BOARD_MMC3;
    // The common call, a few dots inside the picture of one line with
    // rendering on, goes straight to its span.
    const int d = ppu.dot;
    if (ppu.scanline < 240 && d >= 2 && d <= 256 && target - ppu.dot_clock <= (uint64_t)(257 - d) && !ppu_hd_capture &&
        !mmc3 && (ppu.mask & MASK_RENDER)) {
        const int e = d + (int)(target - ppu.dot_clock);
        const bool sprites = sprite_units<false, true>(e - d);
        background<false, false, true>(ppu.scanline, d, e, ppu.dot_clock, sprites);
        ppu.dot_clock = target;
        ppu.dot = e;
        return;
    }
    if (ppu_hd_capture) {
        if (mmc3) run<true, true>(target);
        else run<true, false>(target);
    } else {
        if (mmc3) run<false, true>(target);
        else run<false, false>(target);
    }
}

uint8_t ppu_reg_read(int reg) {
    catch_up_read();
    uint8_t r;
    switch (reg & 7) {
    case 2:
        overflow_by_now();
        r = (uint8_t)((ppu.status & 0xE0) | (ppu.io_latch & 0x1F));
        ppu.status &= ~STATUS_VBLANK;
        ppu.w = 0;
        cpu.nmi_line = 0;
        // Reading just before or at the flag's rise (ppu_vbl_nmi, "vbl_nmi
        // timing"): one dot early suppresses flag and NMI, at the rise or one
        // dot later the NMI already latched is withdrawn.
        if (ppu.scanline == 241) {
            if (ppu.dot == 1) ppu.vblank_suppress = 1;
            else if (ppu.dot == 2 || ppu.dot == 3) cpu.nmi_pending = 0;
        }
        break;
    case 4:
        r = ppu.oam[ppu.oam_addr];
        if ((ppu.oam_addr & 3) == 2) r &= 0xE3;  // attribute bits 2-4 do not exist
        break;
    case 7:
        r = data_read();
        break;
    default:
        r = ppu.io_latch;
        break;
    }
    ppu.io_latch = r;
    return r;
}

void ppu_reg_write(int reg, uint8_t value) {
    catch_up();
    overflow_by_now();
    ppu.io_latch = value;
    switch (reg & 7) {
    case 0:
        ppu.ctrl = value;
        ppu.t = (uint16_t)((ppu.t & 0xF3FF) | ((value & 3) << 10));
        if ((ppu.status & STATUS_VBLANK) && (value & CTRL_NMI)) {
            nmi_edge();
        } else {
            // The CPU samples the NMI line once per cycle, at its end: a
            // VBlank edge in this write's own cycle, dropped again by it, is
            // never seen (ppu_vbl_nmi, 08-nmi_off_timing).
            if (cpu.nmi_line && cpu.nmi_pending && cpu.nmi_cycle + 1 == cpu.cycles) cpu.nmi_pending = 0;
            cpu.nmi_line = 0;
        }
        break;
    case 1:
        ppu.mask = value;
        break;
    case 3:
        ppu.oam_addr = value;
        break;
    case 4:
        ppu.oam[ppu.oam_addr++] = value;
        break;
    case 5:
        if (!ppu.w) {
            ppu.fine_x = value & 7;
            ppu.t = (uint16_t)((ppu.t & ~0x001F) | (value >> 3));
        } else {
            ppu.t = (uint16_t)((ppu.t & ~0x73E0) | ((value & 7) << 12) | ((value >> 3) << 5));
        }
        ppu.w = !ppu.w;
        break;
    case 6:
        if (!ppu.w) {
            ppu.t = (uint16_t)((ppu.t & 0x00FF) | ((value & 0x3F) << 8));
        } else {
            ppu.t = (uint16_t)((ppu.t & 0xFF00) | value);
            ppu.v = ppu.t;
            mapper_ppu_addr((uint16_t)(ppu.v & 0x3FFF));
        }
        ppu.w = !ppu.w;
        break;
    case 7:
        data_write(value);
        break;
    default:
        break;
    }
}

void ppu_oam_dma(uint8_t page) {
    nes_catch_up_instruction();
    overflow_by_now();
    const uint16_t base = (uint16_t)(page << 8);
    for (int i = 0; i < 256; i++) ppu.oam[(ppu.oam_addr + i) & 0xFF] = mem_read((uint16_t)(base + i));
    // 513 cycles from an even count, 514 from an odd one (the alignment cycle).
    // The CPU halts for them after the writing instruction, which has polled
    // for interrupts already: one arriving during the DMA is taken after the
    // next instruction (cpu_interrupts_v2, 4-irq_and_dma).
    cpu_poll_no_later_than(cpu.cycles);
    cpu.cycles = ((cpu.cycles + 1) & ~1ull) + 513;
}

// HD tile id of a pattern address through the board's current CHR windows:
// the offset in CHR ROM, or in the 8 KB CHR RAM, computed from the window's
// bank number as the board derives its pointer from it.
uint32_t ppu_hd_tile_of(uint16_t addr) {
    const unsigned window = (addr >> 10) & 7;
    uint32_t d;
    if (mapper.chr_is_ram) {
        d = (mapper.chr_bank[window] & 7u) * 1024u;
    } else {
        const uint32_t banks = cart.chr ? cart.chr_size / 1024 : 0;
        if (banks == 0) return HD_TILE_MASK;
        // For the usual power-of-two sizes a mask gives the remainder.
        const uint32_t bank = mapper.chr_bank[window];
        d = ((banks & (banks - 1)) == 0 ? bank & (banks - 1) : bank % banks) * 1024u;
    }
    d += addr & 0x3FF;
    return ((d / 16) & HD_TILE_MASK) | (d & 7) << HD_ROW_SHIFT;
}
