// Picture processor: dot-by-dot 2C02 with the frame buffer and HD capture planes.
#pragma once
#include <cstddef>
#include <cstdint>

// Stored part of the record: its first 5224 bytes go raw into state images.
struct nes_ppu {
    uint8_t ctrl, mask, status, oam_addr;
    uint16_t v, t;
    uint8_t fine_x, w, read_buffer, io_latch;
    uint8_t oam[256];
    uint8_t oam2[256];
    uint8_t palette[32];
    uint8_t vram[4096];
    uint16_t nt_map[4];         // vram offset of logical nametables $2000-$2C00
    int32_t scanline;           // line of the next dot, 0-261
    int32_t dot;                // next dot, 0-340
    uint8_t zero0[4];
    uint64_t dot_clock;         // dots run since power-on
    uint64_t frame_count;
    uint8_t odd_frame, frame_ready, vblank_suppress, zero1;
    uint16_t bg_shift[4];       // pattern lo, pattern hi, attribute lo, attribute hi
    uint8_t nt_latch, at_latch, pat_lo, pat_hi;
    uint8_t spr_count;
    uint8_t spr_lo[64];
    uint8_t spr_hi[64];
    uint8_t spr_attr[64];
    uint8_t spr_x[64];
    uint8_t spr0_on_line, spr_next_count, spr0_found;
    uint8_t line_mask[240];     // mask at dot 1 of each visible line
    uint16_t line0_t;
    uint8_t line0_fine_x;
    uint8_t line0_ctrl;
    uint16_t line0_chr_bank[8];

    // Not saved.
    uint8_t fb[240 * 256];      // palette index 0-63 per pixel
    uint32_t hd_bg[240 * 256];  // hd_pixel words, background plane
    uint32_t hd_spr[240 * 256]; // hd_pixel words, sprite plane
    uint32_t hd_fetch;
    uint32_t hd_shift[2];
    uint8_t hd_count;
    uint32_t hd_spr_id[64];
    uint8_t spr_col[64];
    uint8_t pal_snap[4][32];
    uint8_t pal_snap_count;
    uint8_t pal_snap_cur;
};
constexpr size_t PPU_STATE_SIZE = 5224;
static_assert(offsetof(nes_ppu, oam) == 0x000C);
static_assert(offsetof(nes_ppu, vram) == 0x022C);
static_assert(offsetof(nes_ppu, nt_map) == 0x122C);
static_assert(offsetof(nes_ppu, scanline) == 0x1234);
static_assert(offsetof(nes_ppu, dot_clock) == 0x1240);
static_assert(offsetof(nes_ppu, odd_frame) == 0x1250);
static_assert(offsetof(nes_ppu, bg_shift) == 0x1254);
static_assert(offsetof(nes_ppu, spr_count) == 0x1260);
static_assert(offsetof(nes_ppu, spr_x) == 0x1321);
static_assert(offsetof(nes_ppu, line_mask) == 0x1364);
static_assert(offsetof(nes_ppu, line0_t) == 0x1454);
static_assert(offsetof(nes_ppu, line0_chr_bank) == 0x1458);
static_assert(offsetof(nes_ppu, fb) == PPU_STATE_SIZE);

// hd_pixel word fields.
enum : uint32_t {
    HD_TILE_MASK = 0x3FFF,
    HD_ROW_SHIFT = 14, HD_COL_SHIFT = 17, HD_PAL_SHIFT = 20, HD_VALUE_SHIFT = 22,
    HD_HFLIP = 1u << 24, HD_VFLIP = 1u << 25, HD_BEHIND = 1u << 26, HD_VALID = 1u << 27,
    HD_SNAP_SHIFT = 28,
};

extern nes_ppu ppu;
extern uint8_t ppu_hd_capture;      // capture the HD planes and palette snapshots
extern uint8_t ppu_no_sprite_limit; // keep up to 64 sprites per line

// The first dot (a dot_clock value) whose run can end the frame (line 240,
// dot 0) or raise the NMI (line 241, dot 1); running the dots before it
// changes nothing the CPU sees but through the registers.
inline uint64_t ppu_next_event() {
    const int64_t line = ppu.scanline, dot = ppu.dot;
    int64_t ahead;
    if (line < 240 || (line == 240 && dot == 0)) ahead = (240 - line) * 341 - dot;
    else if (line == 240 || (line == 241 && dot <= 1)) ahead = (241 - line) * 341 + 1 - dot;
    else ahead = (262 - line) * 341 - dot + 240 * 341 - 1;  // next frame's end; an odd frame is a dot short
    return ahead > 0 ? ppu.dot_clock + (uint64_t)ahead : ppu.dot_clock;
}

void ppu_reset();
void ppu_run_to(uint64_t target);
uint8_t ppu_reg_read(int reg);
void ppu_reg_write(int reg, uint8_t value);
void ppu_oam_dma(uint8_t page);
uint32_t ppu_hd_tile_of(uint16_t addr);
