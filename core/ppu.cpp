// Picture processor: the NTSC 2C02 run one dot at a time against the CPU's
// master clock, with the index picture, the per-line mask copies, the line-0
// scroll snapshot and (while ppu_hd_capture is set) the HD planes.
//
// Frame: 262 lines of 341 dots. Lines 0-239 visible, 240 idle, 241-260
// vertical blank, 261 pre-render. Scroll registers v/t/fine_x/w follow the
// published "loopy" model (nesdev wiki, "PPU scrolling").
#include "core/ppu.h"

#include <cstring>

#include "core/cart.h"
#include "core/cpu.h"
#include "core/mapper.h"
#include "core/mem.h"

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

inline bool rendering() { return (ppu.mask & MASK_RENDER) != 0; }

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

void increment_x() {
    if ((ppu.v & 0x001F) == 31) ppu.v = (uint16_t)((ppu.v & ~0x001F) ^ 0x0400);
    else ppu.v++;
}

// Fine Y, then coarse Y: row 29 wraps to the other vertical nametable, row 31
// (attribute rows reached by a scroll write) wraps within the same one.
void increment_y() {
    if ((ppu.v & 0x7000) != 0x7000) {
        ppu.v += 0x1000;
        return;
    }
    ppu.v &= ~0x7000;
    unsigned y = (ppu.v >> 5) & 31;
    if (y == 29) {
        y = 0;
        ppu.v ^= 0x0800;
    } else if (y == 31) {
        y = 0;
    } else {
        y++;
    }
    ppu.v = (uint16_t)((ppu.v & ~0x03E0) | (y << 5));
}

inline uint16_t nt_addr() { return (uint16_t)(0x2000 | (ppu.v & 0x0FFF)); }

inline uint16_t at_addr() {
    return (uint16_t)(0x23C0 | (ppu.v & 0x0C00) | ((ppu.v >> 4) & 0x38) | ((ppu.v >> 2) & 7));
}

inline uint16_t bg_pattern_addr() {
    return (uint16_t)(((ppu.ctrl & CTRL_BG_TABLE) << 8) + ppu.nt_latch * 16 + ((ppu.v >> 12) & 7));
}

// One background fetch phase (dots 1-256 and 321-336), then the shift.
template <bool HD>
void bg_step(int dot) {
    switch (dot & 7) {
    case 2: {
        uint16_t a = nt_addr();
        mapper_ppu_addr(a);
        ppu.nt_latch = nt_byte(a);
        break;
    }
    case 4: {
        uint16_t a = at_addr();
        mapper_ppu_addr(a);
        unsigned shift = ((ppu.v >> 4) & 4) | (ppu.v & 2);
        ppu.at_latch = (uint8_t)((nt_byte(a) >> shift) & 3);
        break;
    }
    case 6: {
        uint16_t a = bg_pattern_addr();
        mapper_ppu_addr(a);
        ppu.pat_lo = chr_read(a);
        if (HD) ppu.hd_fetch = ppu_hd_tile_of(a);
        break;
    }
    case 0: {
        uint16_t a = (uint16_t)(bg_pattern_addr() + 8);
        mapper_ppu_addr(a);
        ppu.pat_hi = chr_read(a);
        if (dot == 256) increment_y();
        increment_x();
        break;
    }
    default:
        break;
    }

    for (uint16_t &s : ppu.bg_shift) s = (uint16_t)(s << 1);
    if (HD) ppu.hd_count++;
    if ((dot & 7) == 0) {
        ppu.bg_shift[0] = (uint16_t)((ppu.bg_shift[0] & 0xFF00) | ppu.pat_lo);
        ppu.bg_shift[1] = (uint16_t)((ppu.bg_shift[1] & 0xFF00) | ppu.pat_hi);
        ppu.bg_shift[2] = (uint16_t)((ppu.bg_shift[2] & 0xFF00) | ((ppu.at_latch & 1) ? 0xFF : 0));
        ppu.bg_shift[3] = (uint16_t)((ppu.bg_shift[3] & 0xFF00) | ((ppu.at_latch & 2) ? 0xFF : 0));
        if (HD) {
            ppu.hd_shift[0] = ppu.hd_shift[1];
            ppu.hd_shift[1] = ppu.hd_fetch;
            ppu.hd_count = 0;
        }
    }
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

// Rendering off: the backdrop, or the palette entry v points at (the
// "background palette hack" of the nesdev wiki).
void backdrop_pixel(int line, int x) {
    uint8_t c = (ppu.v >= 0x3F00 && ppu.v <= 0x3FFF) ? ppu.palette[palette_index(ppu.v)] : ppu.palette[0];
    if (ppu.mask & MASK_GREY) c &= 0x30;
    int i = line * 256 + x;
    ppu.fb[i] = c;
    if (ppu_hd_capture) {
        ppu.hd_bg[i] = 0;
        ppu.hd_spr[i] = 0;
    }
}

// The pre-render line runs the sprite units without drawing.
void run_sprite_units() {
    for (int j = 0; j < ppu.spr_count; j++) {
        if (ppu.spr_x[j] > 0) {
            ppu.spr_x[j]--;
            continue;
        }
        ppu.spr_lo[j] = (uint8_t)(ppu.spr_lo[j] << 1);
        ppu.spr_hi[j] = (uint8_t)(ppu.spr_hi[j] << 1);
    }
}

// One visible pixel with rendering on, x = dot - 1.
template <bool HD>
void compose(int line, int x) {
    const uint8_t mask = ppu.mask;

    unsigned b = 0, a = 0;
    const bool bg_shown = (mask & MASK_BG) && (x >= 8 || (mask & MASK_BG_LEFT));
    if (bg_shown) {
        unsigned sh = 15u - ppu.fine_x;
        b = ((ppu.bg_shift[0] >> sh) & 1) | (((ppu.bg_shift[1] >> sh) & 1) << 1);
        a = ((ppu.bg_shift[2] >> sh) & 1) | (((ppu.bg_shift[3] >> sh) & 1) << 1);
    }

    // Sprite units in priority order; every active unit shifts, also behind
    // the first one that shows a pixel.
    unsigned s = 0;
    int unit = -1;
    unsigned unit_col = 0;
    for (int j = 0; j < ppu.spr_count; j++) {
        if (ppu.spr_x[j] > 0) {
            ppu.spr_x[j]--;
            if (HD) ppu.spr_col[j] = 0;
            continue;
        }
        unsigned value = ((ppu.spr_hi[j] >> 6) & 2) | (ppu.spr_lo[j] >> 7);
        ppu.spr_lo[j] = (uint8_t)(ppu.spr_lo[j] << 1);
        ppu.spr_hi[j] = (uint8_t)(ppu.spr_hi[j] << 1);
        unsigned col = 0;
        if (HD) col = ppu.spr_col[j]++;
        if (s == 0 && value != 0) {
            s = value;
            unit = j;
            unit_col = col;
        }
    }
    const bool spr_shown = s != 0 && (mask & MASK_SPR) && (x >= 8 || (mask & MASK_SPR_LEFT));
    const uint8_t attr = spr_shown ? ppu.spr_attr[unit] : 0;

    // Sprite 0 hit: never at x = 255 (sprite_hit_tests, "right edge").
    if (spr_shown && unit == 0 && ppu.spr0_on_line && b != 0 && x != 255 && (mask & MASK_RENDER) == MASK_RENDER)
        ppu.status |= STATUS_HIT;

    uint8_t c;
    if (spr_shown && (b == 0 || !(attr & ATTR_BEHIND))) c = ppu.palette[16 + 4 * (attr & 3) + s];
    else if (b != 0) c = ppu.palette[4 * a + b];
    else c = ppu.palette[0];
    if (mask & MASK_GREY) c &= 0x30;

    const int i = line * 256 + x;
    ppu.fb[i] = c;

    if (HD) {
        const uint32_t snap = (uint32_t)ppu.pal_snap_cur << HD_SNAP_SHIFT;
        uint32_t w = 0;
        if (bg_shown) {
            unsigned pos = ppu.fine_x + ppu.hd_count;
            w = (ppu.hd_shift[pos < 8 ? 0 : 1] & 0x1FFFF) | (pos & 7) << HD_COL_SHIFT | a << HD_PAL_SHIFT |
                b << HD_VALUE_SHIFT | HD_VALID | snap;
        }
        ppu.hd_bg[i] = w;
        w = 0;
        if (spr_shown) {
            unsigned col = (attr & ATTR_HFLIP) ? 7 - (unit_col & 7) : (unit_col & 7);
            w = ppu.hd_spr_id[unit] | col << HD_COL_SHIFT | (attr & 3u) << HD_PAL_SHIFT | s << HD_VALUE_SHIFT |
                ((attr & ATTR_BEHIND) ? (uint32_t)HD_BEHIND : 0u) | HD_VALID | snap;
        }
        ppu.hd_spr[i] = w;
    }
}

// Sprite evaluation for the next line, all at dot 257.
void evaluate_sprites(int line) {
    const int height = (ppu.ctrl & CTRL_SPR16) ? 16 : 8;
    const int limit = ppu_no_sprite_limit ? 64 : 8;
    int n = 0;
    ppu.spr0_found = 0;
    for (int i = 0; i < 64; i++) {
        int row = line - ppu.oam[i * 4];
        if (row < 0 || row >= height) continue;
        // The ninth sprite in range sets overflow, also when more are kept.
        if (n == 8) ppu.status |= STATUS_OVERFLOW;
        if (n >= limit) break;
        memcpy(&ppu.oam2[n * 4], &ppu.oam[i * 4], 4);
        if (i == 0) ppu.spr0_found = 1;
        n++;
    }
    ppu.spr_next_count = (uint8_t)n;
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

void sprite_low(int slot, int line, bool report) {
    uint16_t a = sprite_pattern_addr(slot, line);
    if (report) mapper_ppu_addr(a);
    ppu.spr_lo[slot] = sprite_pattern(slot, a);
    if (ppu_hd_capture) {
        uint8_t attr = ppu.oam2[slot * 4 + 2];
        ppu.hd_spr_id[slot] = ppu_hd_tile_of(a) | ((attr & ATTR_HFLIP) ? (uint32_t)HD_HFLIP : 0u) |
                              ((attr & ATTR_VFLIP) ? (uint32_t)HD_VFLIP : 0u);
    }
}

void sprite_high(int slot, int line, bool report) {
    uint16_t a = (uint16_t)(sprite_pattern_addr(slot, line) + 8);
    if (report) mapper_ppu_addr(a);
    ppu.spr_hi[slot] = sprite_pattern(slot, a);
    ppu.spr_attr[slot] = ppu.oam2[slot * 4 + 2];
    ppu.spr_x[slot] = ppu.oam2[slot * 4 + 3];
    ppu.spr_col[slot] = 0;
}

// Dots 257-340 with rendering on. Returns true when the odd-frame skip ended
// the frame at this dot.
bool line_tail(int line, int dot) {
    if (dot == 257) {
        ppu.v = (uint16_t)((ppu.v & 0xFBE0) | (ppu.t & 0x041F));
        memset(ppu.oam2, 0xFF, sizeof ppu.oam2);
        if (line < 240) {
            evaluate_sprites(line);
        } else {
            ppu.spr_next_count = 0;
            ppu.spr0_found = 0;
        }
        return false;
    }
    if (dot <= 320) {
        ppu.oam_addr = 0;
        if (line == LINE_PRERENDER && dot >= 280 && dot <= 304)
            ppu.v = (uint16_t)((ppu.v & 0x841F) | (ppu.t & 0x7BE0));
        const int k = dot - 257, slot = k >> 3;
        switch (k & 7) {
        case 1: mapper_ppu_addr(nt_addr()); break;
        case 3: mapper_ppu_addr(at_addr()); break;
        case 5: sprite_low(slot, line, true); break;
        case 7: sprite_high(slot, line, true); break;
        default: break;
        }
        if (dot == 320) {
            // Sprites kept beyond eight come in at once, unseen by the board.
            for (int s = 8; s < ppu.spr_next_count; s++) {
                sprite_low(s, line, false);
                sprite_high(s, line, false);
            }
            ppu.spr0_on_line = ppu.spr0_found;
            ppu.spr_count = ppu.spr_next_count;
        }
        return false;
    }
    if (dot <= 336) {
        if (ppu_hd_capture) bg_step<true>(dot);
        else bg_step<false>(dot);
        return false;
    }
    if (dot == 338 || dot == 340) {
        mapper_ppu_addr(nt_addr());
        return false;
    }
    if (dot == 339 && line == LINE_PRERENDER && ppu.odd_frame) {
        // Odd frames with rendering on are one dot shorter.
        ppu.frame_count++;
        ppu.scanline = 0;
        ppu.dot = 0;
        ppu.odd_frame = 0;
        return true;
    }
    return false;
}

void visible_dot(int line, int dot) {
    if (dot == 1) line_start(line);
    if (dot <= 256) {
        if (!rendering()) {
            backdrop_pixel(line, dot - 1);
        } else if (ppu_hd_capture) {
            compose<true>(line, dot - 1);
            bg_step<true>(dot);
        } else {
            compose<false>(line, dot - 1);
            bg_step<false>(dot);
        }
        return;
    }
    if (rendering()) line_tail(line, dot);
}

// Returns true when the frame ended early (odd-frame skip).
bool prerender_dot(int dot) {
    if (dot == 1) {
        ppu.status &= 0x1F;
        cpu.nmi_line = 0;
    }
    if (!rendering()) return false;
    if (dot <= 256) {
        run_sprite_units();
        if (ppu_hd_capture) bg_step<true>(dot);
        else bg_step<false>(dot);
        return false;
    }
    return line_tail(LINE_PRERENDER, dot);
}

void vblank_start() {
    if (!ppu.vblank_suppress) {
        ppu.status |= STATUS_VBLANK;
        if (ppu.ctrl & CTRL_NMI) nmi_edge();
        else cpu.nmi_line = 0;
    }
    ppu.vblank_suppress = 0;
}

inline void tick() {
    const int line = ppu.scanline, dot = ppu.dot;
    if (line < 240) {
        if (dot != 0) visible_dot(line, dot);
    } else if (line == LINE_PRERENDER) {
        if (dot != 0 && prerender_dot(dot)) return;
    } else if (line == 240) {
        if (dot == 0) ppu.frame_ready = 1;
    } else if (line == 241 && dot == 1) {
        vblank_start();
    }
    if (++ppu.dot > 340) {
        ppu.dot = 0;
        if (++ppu.scanline > LINE_PRERENDER) {
            ppu.scanline = 0;
            ppu.frame_count++;
            ppu.odd_frame = !ppu.odd_frame;
        }
    }
}

inline void catch_up() { ppu_run_to(cpu.cycles * 3); }

// After a $2007 access: during rendering the access bumps coarse X and Y
// together (nesdev wiki, "PPU scrolling: $2007 reads and writes").
void advance_v() {
    if (rendering() && (ppu.scanline < 240 || ppu.scanline == LINE_PRERENDER)) {
        increment_x();
        increment_y();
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
        r = ppu.palette[palette_index(a)];
        if (ppu.mask & MASK_GREY) r &= 0x30;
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
    while (ppu.dot_clock < target) {
        tick();
        ppu.dot_clock++;
    }
}

uint8_t ppu_reg_read(int reg) {
    catch_up();
    uint8_t r;
    switch (reg & 7) {
    case 2:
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
    ppu.io_latch = value;
    switch (reg & 7) {
    case 0:
        ppu.ctrl = value;
        ppu.t = (uint16_t)((ppu.t & 0xF3FF) | ((value & 3) << 10));
        if ((ppu.status & STATUS_VBLANK) && (value & CTRL_NMI)) nmi_edge();
        else cpu.nmi_line = 0;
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
    const uint16_t base = (uint16_t)(page << 8);
    for (int i = 0; i < 256; i++) ppu.oam[(ppu.oam_addr + i) & 0xFF] = mem_read((uint16_t)(base + i));
    // 513 cycles from an even count, 514 from an odd one (the alignment cycle).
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
        d = (mapper.chr_bank[window] % banks) * 1024u;
    }
    d += addr & 0x3FF;
    return ((d / 16) & HD_TILE_MASK) | (d & 7) << HD_ROW_SHIFT;
}
