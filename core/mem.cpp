// CPU bus: what a read or write at each address touches. Work RAM and PRG reads
// are served inline by the callers (core/mem.h); everything else comes here.
#include "core/mem.h"

#include "core/apu.h"
#include "core/cart.h"
#include "core/ppu.h"

// Joypad read: bit 0 is the next button, bit 6 is always set (open bus on the
// console). While the strobe is high the shifter keeps reloading, so every read
// returns button A.
static uint8_t read_pad(int port) {
    if (sys.strobe) return (uint8_t)((sys.pad[port] & 1) | 0x40);
    uint8_t bit = sys.shift[port] & 1;
    sys.shift[port] = (uint8_t)(sys.shift[port] >> 1 | 0x80);
    return (uint8_t)(bit | 0x40);
}

static void write_strobe(uint8_t value) {
    uint8_t b = value & 1;
    if (sys.strobe || b) {
        sys.shift[0] = sys.pad[0];
        sys.shift[1] = sys.pad[1];
    }
    sys.strobe = b;
}

uint8_t mem_read_slow(uint16_t addr) {
    if (addr < 0x2000) return ram[addr & 0x7FF];
    if (addr >= 0x8000) return mapper.prg_ptr[(addr >> 13) & 3][addr & 0x1FFF];
    if (addr >= 0x4020) return mapper_read_wram(addr);
    // The sandbox sees no I/O: registers read 0 and are not touched.
    if (sys.sandbox_active) return 0;
    if (addr < 0x4000) {
        // A $2007 read moves the address the board watches.
        if ((addr & 7) == 7) nes_ppu_changed();
        return ppu_reg_read(addr & 7);
    }
    switch (addr) {
    case 0x4015: return apu_read_status();
    case 0x4016: return read_pad(0);
    case 0x4017: return read_pad(1);
    default: return cpu.open_bus;
    }
}

void mem_write_slow(uint16_t addr, uint8_t value) {
    if (addr < 0x2000) {
        ram[addr & 0x7FF] = value;
        return;
    }
    cpu.open_bus = value;
    if (addr >= 0x8000) {
        mapper_write_rom(addr, value);
        return;
    }
    if (addr >= 0x4020) {
        mapper_write_wram(addr, value);
        return;
    }
    if (sys.sandbox_active) return;
    // A write may bring a chip's next event nearer: the mask and the address
    // the board watches, the DMC and the frame counter.
    if (addr < 0x4000) {
        nes_ppu_changed();
        ppu_reg_write(addr & 7, value);
    } else if (addr == 0x4014) {
        ppu_oam_dma(value);
    } else if (addr == 0x4016) {
        write_strobe(value);
    } else {
        if (addr >= 0x4010) nes_apu_changed();
        apu_write(addr, value);
    }
}

uint8_t nes_peek(uint16_t addr) {
    if (addr < 0x2000) return ram[addr & 0x7FF];
    if (addr >= 0x8000) return cart.prg ? mapper.prg_ptr[(addr >> 13) & 3][addr & 0x1FFF] : 0;
    if (addr >= 0x6000) return cart.wram[addr & 0x1FFF];
    return 0;
}
