// Cartridge boards: NROM, MMC1 (with the 512 KB outer bank), MMC3 and a fixed default.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cart.h"

// MMC3 registers, its scanline counter and the PPU A12 watch that clocks it.
struct mapper_mmc3 {
    uint8_t select;
    uint8_t r[8];
    uint8_t mirroring;
    uint8_t ram_protect;
    uint8_t irq_latch;
    uint8_t irq_counter;
    uint8_t irq_reload;
    uint8_t irq_enabled;
    uint8_t irq_flag;
    uint8_t a12_low;
    uint8_t zero0[7];
    uint64_t a12_low_dot;
};
static_assert(sizeof(mapper_mmc3) == 32);

// MMC1 registers, the serial port's shift register and what its writes need.
struct mapper_mmc1 {
    uint8_t shift;
    uint8_t count;
    uint8_t control;
    uint8_t chr0;
    uint8_t chr1;
    uint8_t prg;
    uint8_t last_chr1;
    uint8_t zero1;
    uint64_t last_write;
};
static_assert(sizeof(mapper_mmc1) == 16);

// The board record. Stored raw in state images, and so are the board
// records in it; the 12 window pointers are derived data, written as zeros
// and rebuilt on load.
struct nes_mapper {
    mapper_mmc3 mmc3;
    mapper_mmc1 mmc1;
    const uint8_t *prg_ptr[4];  // CPU windows $8000, $A000, $C000, $E000
    uint8_t *chr_ptr[8];        // PPU windows of 1 KB
    uint16_t prg_bank[4];       // 8 KB bank per CPU window, before reduction
    uint16_t chr_bank[8];       // 1 KB bank per PPU window, before reduction
    uint8_t chr_is_ram;
    uint8_t zero2[7];
};
static_assert(sizeof(nes_mapper) == 176);
static_assert(offsetof(nes_mapper, mmc3.a12_low) == 0x10);
static_assert(offsetof(nes_mapper, mmc3.a12_low_dot) == 0x18);
static_assert(offsetof(nes_mapper, mmc1.shift) == 0x20);
static_assert(offsetof(nes_mapper, mmc1.last_write) == 0x28);
static_assert(offsetof(nes_mapper, prg_ptr) == 0x30);
static_assert(offsetof(nes_mapper, chr_ptr) == 0x50);
static_assert(offsetof(nes_mapper, prg_bank) == 0x90);
static_assert(offsetof(nes_mapper, chr_bank) == 0x98);
static_assert(offsetof(nes_mapper, chr_is_ram) == 0xA8);

extern nes_mapper mapper;

// Mirroring rows for mapper_set_mirroring.
enum { MIRROR_HORIZONTAL = 0, MIRROR_VERTICAL = 1, MIRROR_SINGLE_LOWER = 2, MIRROR_SINGLE_UPPER = 3,
       MIRROR_FOUR_SCREEN = 4 };

// The first PPU dot at which the MMC3's counter can raise its IRQ, for a
// picture processor at `dot_clock` with mask register `mask`: never while the
// IRQ is off or nothing is rendered (then only $2006/$2007 accesses clock the
// counter, and they catch the picture processor up). Each clock needs PPU
// A12 low for more than 9 dots since the last rise, so k clocks take at
// least 9 x (k - 1) dots after the first, which may come at once.
inline uint64_t mapper_next_irq(uint64_t dot_clock, uint8_t mask) {
    const mapper_mmc3 &m = mapper.mmc3;
    if (cart.mapper_id != BOARD_MMC3 || !m.irq_enabled || !(mask & 0x18)) return UINT64_MAX;
    const uint64_t clocks = (m.irq_counter == 0 || m.irq_reload) ? m.irq_latch + 1u : m.irq_counter;
    const uint64_t first = dot_clock ? dot_clock - 1 : 0;  // a fetch reports the dot before its own
    return first + 9 * (clocks - 1);
}

void mapper_init();
void mapper_reset();
void mapper_update_pointers();
void mapper_set_mirroring(int m);
uint8_t mapper_read_wram(uint16_t addr);
void mapper_write_wram(uint16_t addr, uint8_t value);
void mapper_write_rom(uint16_t addr, uint8_t value);
void mapper_ppu_addr(uint16_t addr);
// Whether the running board can change in place to `target`; writes the four
// current window banks (reduced modulo the bank count) to `banks` when given.
int mapper_convertible(int target, int *banks = nullptr);
void mapper_convert(int target);
void mapper_select_bank16(int n);
