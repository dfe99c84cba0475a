// A bare picture processor for tests and benchmarks: a CHR-RAM cartridge on
// board 0 set up by hand in the cartridge and board records, the CPU record
// cleared (it serves only as the clock and NMI latch), and the records this
// changes kept so that they can be put back.
#pragma once
#include <cstring>

#include "core/cart.h"
#include "core/cpu.h"
#include "core/mapper.h"
#include "core/ppu.h"
#include "core/sys.h"

// The CPU record cleared with the clock's catch-up state (the instruction
// start, the chips' waits, the sync mode, no sandbox), no HD capture, the
// eight-sprite limit, and the picture processor reset with vertical
// mirroring, as the board sets it for this cartridge; the cartridge and board
// records stay as they are.
inline void ppu_bare_reset() {
    memset(&cpu, 0, sizeof cpu);
    nes_instruction_start = 0;
    nes_sync_every_step = 0;
    sys.sandbox_active = 0;
    nes_chips_changed();
    ppu_hd_capture = 0;
    ppu_no_sprite_limit = 0;
    ppu_reset();
    const uint16_t vertical[4] = {0, 0x400, 0, 0x400};
    memcpy(ppu.nt_map, vertical, sizeof vertical);
}

// Blank CHR RAM in the board's eight 1 KB windows, then ppu_bare_reset.
inline void ppu_bare_setup() {
    cart.chr = nullptr;
    cart.chr_size = 0;
    cart.mapper_id = BOARD_NROM;
    cart.four_screen = 0;
    cart.vertical = 1;
    memset(cart.chr_ram, 0, sizeof cart.chr_ram);
    memset(&mapper, 0, sizeof mapper);
    mapper.chr_is_ram = 1;
    for (int i = 0; i < 8; i++) {
        mapper.chr_bank[i] = (uint16_t)i;
        mapper.chr_ptr[i] = cart.chr_ram + i * 1024;
    }
    ppu_bare_reset();
}

// The records ppu_bare_setup changes besides the picture processor's own.
struct ppu_bare_saved {
    nes_cart cart;
    nes_mapper mapper;
    nes_cpu cpu;
    uint64_t instruction_start;
    uint8_t sync_every_step, sandbox_active;
    uint8_t hd_capture, no_sprite_limit;
};

inline ppu_bare_saved ppu_bare_save() {
    return {cart, mapper, cpu, nes_instruction_start, nes_sync_every_step, sys.sandbox_active,
            ppu_hd_capture, ppu_no_sprite_limit};
}

inline void ppu_bare_restore(const ppu_bare_saved &s) {
    cart = s.cart;
    mapper = s.mapper;
    cpu = s.cpu;
    nes_instruction_start = s.instruction_start;
    nes_sync_every_step = s.sync_every_step;
    sys.sandbox_active = s.sandbox_active;
    nes_chips_changed();
    ppu_hd_capture = s.hd_capture;
    ppu_no_sprite_limit = s.no_sprite_limit;
}
